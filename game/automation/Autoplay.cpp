#include "automation/Autoplay.h"

#include <memory>

#include "automation/ScriptRunner.h"
#include "automation/StateDump.h"
#include "data/DataCenter.h"
#include "data/GameData.h"
#include "eng/Engine.h"
#include "eng/Scene.h"

int runAutoplay(eng::Engine& engine, double frameSeconds, uint64_t maxFrames, std::ostream& out) {
  ScriptRunner runner(engine, frameSeconds, maxFrames);
  for (int i = 0; i < 1200 && !runner.stopped(); ++i) {
    eng::Scene* s = engine.scene();
    if (s && s->name() == "MainScene" && s->started()) break;
    runner.advance();
  }
  out << StateDump::toJson(engine) << "\n";
  return 0;
}

void requestLevelShortcut(eng::Engine& engine, int level) {
  auto previous = engine.onSceneStarted;
  auto done = std::make_shared<bool>(false);
  engine.onSceneStarted = [&engine, level, previous, done](const std::string& name) {
    if (previous) previous(name);
    if (*done || name != "MainScene") return;
    *done = true;
    if (TollgateData* row = DataCenter::dataCeneter->GetTollgateDataByLv(level)) {
      comm::GameData::selecTollData = row;
      engine.loadScene("GameScene");
    }
  };
}
