// Scripts with a window: every scripted frame is shown as it is drawn (a GL driver that is never
// asked to present keeps piling up the drawing), and never waits for the display's rate.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "automation/ScriptRunner.h"
#include "eng/Engine.h"
#include "eng/Platform.h"
#include "support/TestEngine.h"

namespace {

class CountingPlatform : public eng::Platform {
 public:
  CountingPlatform(bool headless, int* presents, int* slowest) : headless_(headless), presents_(presents), slowest_(slowest) {}
  bool headless() const override { return headless_; }
  int width() const override { return 720; }
  int height() const override { return 1280; }
  void poll(eng::PlatformEvents&) override {}
  double now() const override { return 0.0; }
  void present(int targetFrameRate) override {
    ++*presents_;
    if (*slowest_ == 0 || targetFrameRate < *slowest_) *slowest_ = targetFrameRate;
  }

 private:
  bool headless_;
  int* presents_;
  int* slowest_;
};

int presentsFor(bool headless, int& slowestRate) {
  test::TempDir data, assets;
  std::filesystem::create_directories(assets.path() / "scenes");
  std::ofstream(assets.path() / "scenes" / "Empty.json") << R"({ "name": "Empty" })";
  eng::EngineConfig cfg;
  cfg.headless = headless;
  cfg.assetRoot = assets.path();
  cfg.dataDir = data.path();
  cfg.logFile = false;
  int presents = 0;
  slowestRate = 0;
  eng::Engine engine(cfg, std::make_unique<CountingPlatform>(headless, &presents, &slowestRate));
  engine.startFirstScene("Empty");
  ScriptRunner script(engine, 1.0 / 60.0, 0);
  std::istringstream in("wait 5\ntap\nwait 2\n");
  script.load(in);
  std::ostringstream err;
  EXPECT_EQ(script.run(err), 0) << err.str();
  return presents;
}

TEST(ScriptWindow, EveryScriptedFrameIsPresentedWithoutPacing) {
  int rate = 0;
  int presents = presentsFor(false, rate);
  EXPECT_EQ(presents, 7);  // the two waits; a tap only queues input for the frames that follow
  EXPECT_GT(rate, 1000) << "a script must not wait for the display's rate";
}

// The autoplay demo in a window is paced for someone watching: a frame a sixtieth of a second.
TEST(ScriptWindow, ARealTimeRateShowsWindowedFramesNoFasterThanIt) {
  test::TempDir data, assets;
  std::filesystem::create_directories(assets.path() / "scenes");
  std::ofstream(assets.path() / "scenes" / "Empty.json") << R"({ "name": "Empty" })";
  eng::EngineConfig cfg;
  cfg.assetRoot = assets.path();
  cfg.dataDir = data.path();
  cfg.logFile = false;
  int presents = 0, rate = 0;
  eng::Engine engine(cfg, std::make_unique<CountingPlatform>(false, &presents, &rate));
  engine.startFirstScene("Empty");
  ScriptRunner script(engine, 1.0 / 60.0, 0);
  script.setRealTimeRate(60);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 12; ++i) script.advance();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(presents, 12);
  EXPECT_GE(seconds, 11.5 / 60.0);
}

TEST(ScriptWindow, HeadlessScriptsPresentNothing) {
  int rate = 0;
  EXPECT_EQ(presentsFor(true, rate), 0);
}

// `until log` looks at the lines written since its last match. A long session keeps only the
// latest lines, so it neither grows nor allocates per line; a line long pushed out is not found.
TEST(ScriptLog, UntilLogSeesRecentLinesOfALongSessionOnce) {
  test::TempDir data, assets;
  std::filesystem::create_directories(assets.path() / "scenes");
  std::ofstream(assets.path() / "scenes" / "Empty.json") << R"({ "name": "Empty" })";
  eng::EngineConfig cfg;
  cfg.headless = true;
  cfg.assetRoot = assets.path();
  cfg.dataDir = data.path();
  cfg.logFile = false;
  int presents = 0, rate = 0;
  eng::Engine engine(cfg, std::make_unique<CountingPlatform>(true, &presents, &rate));
  engine.startFirstScene("Empty");
  struct Case {
    const char* script;
    bool passes;
  };
  const Case cases[] = {
      {"until log line 4999 1\n", true},
      {"until log line 4999 1\nuntil log line 4999 1\n", false},  // a match is used up
      {"until log line 4500 1\nuntil log line 4999 1\n", true},
      {"until log line 10 1\n", false},                            // long pushed out of the ring
  };
  for (const Case& c : cases) {
    ScriptRunner script(engine, 1.0 / 60.0, 0);
    for (int i = 0; i < 5000; ++i) engine.log().write("line " + std::to_string(i));
    std::istringstream in(c.script);
    script.load(in);
    std::ostringstream err;
    EXPECT_EQ(script.run(err) == 0, c.passes) << c.script << err.str();
  }
}

}  // namespace
