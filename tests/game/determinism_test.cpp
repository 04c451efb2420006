// The same scripted input gives a bit-identical run: through a real level, with a death and a
// revival in it.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "GameComponents.h"
#include "automation/ScriptRunner.h"
#include "data/DataCenter.h"
#include "data/GameData.h"
#include "eng/Engine.h"
#include "eng/Physics.h"
#include "feedback/VibratorManage.h"
#include "runner/RoleManager.h"
#include "services/AdManager.h"
#include "support/TestEngine.h"

namespace {

uint64_t mix(uint64_t h, const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}

struct Outcome {
  uint64_t hash = 1469598103934665603ull;
  int deaths = 0;
  uint64_t frames = 0;
};

Outcome playOnce() {
  DataCenter::resetForTests();
  comm::GameData::resetForTests();
  AdManager::resetForTests();
  utils::VibratorManage::resetForTests();
  registerGameComponents();
  test::TempDir data;
  eng::EngineConfig cfg;
  cfg.assetRoot = RUNNER_ASSETS;
  cfg.dataDir = data.path();
  cfg.seed = 3;
  cfg.logFile = false;
  Outcome out;
  {
    // Gold for the revival: wherever the first death happens, a gold revival is on offer.
    std::ofstream(data.path() / "sdk_runer_userinfo") << R"({"gold":100,"skinlist":["r1"],"skin":"r1","_leve":1})";
    eng::Engine engine(cfg);
    engine.startFirstScene("LogoScene");
    ScriptRunner script(engine, 1.0 / 60.0, 0);
    // Level 1 without a touch until the first death (a level always needs a jump), a gold
    // revival, then jumps and a held jump.
    std::istringstream text(
        "until scene MainScene\npress onStart\nuntil panel NoviceguideBox\npress nextClick\n"
        "until scene GameScene\nuntil panel GuideBox\npress nextClick\nuntil runner running\n"
        "until panel FailBox 4000\nwait 30\npress revive\nuntil runner running\n"
        "wait 15\ntap\nwait 10\ntap\nwait 30\nhold 25\nwait 90\n");
    script.load(text);
    std::ostringstream err;
    EXPECT_EQ(script.run(err), 0) << err.str();
    RoleManager* r = RoleManager::Instance();
    EXPECT_NE(r, nullptr);
    if (r) {
      eng::Vec3 p = r->node()->position();
      eng::Vec3 v = r->dumpVelocity();
      out.hash = mix(out.hash, &p, sizeof p);
      out.hash = mix(out.hash, &v, sizeof v);
      if (eng::Node* cam = r->cam.get()) {
        eng::Vec3 c = cam->position();
        out.hash = mix(out.hash, &c, sizeof c);
      }
    }
    out.deaths = comm::GameData::failNum;
    out.frames = engine.time().frameCount;
    out.hash = mix(out.hash, &out.frames, sizeof out.frames);
  }
  DataCenter::resetForTests();
  comm::GameData::resetForTests();
  AdManager::resetForTests();
  return out;
}

TEST(DeterminismTest, AScriptedRunWithADeathAndARevivalRepeatsBitForBit) {
  Outcome a = playOnce();
  Outcome b = playOnce();
  EXPECT_GE(a.deaths, 1);
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_EQ(a.hash, b.hash);
}

}  // namespace
