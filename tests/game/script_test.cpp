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

// An engine on an empty scene whose platform counts the frames it is asked to present.
struct EmptyGame {
  explicit EmptyGame(bool headless) {
    std::filesystem::create_directories(assets.path() / "scenes");
    std::ofstream(assets.path() / "scenes" / "Empty.json") << R"({ "name": "Empty" })";
    eng::EngineConfig cfg;
    cfg.headless = headless;
    cfg.assetRoot = assets.path();
    cfg.dataDir = data.path();
    cfg.logFile = false;
    engine = std::make_unique<eng::Engine>(cfg, std::make_unique<CountingPlatform>(headless, &presents, &slowestRate));
    engine->startFirstScene("Empty");
  }
  /// Runs a script; true when it ran to its end.
  bool run(const std::string& text) {
    ScriptRunner script(*engine, 1.0 / 60.0, 0);
    std::istringstream in(text);
    script.load(in);
    std::ostringstream err;
    bool ok = script.run(err) == 0;
    if (!ok) failure = err.str();
    return ok;
  }
  test::TempDir data, assets;
  int presents = 0, slowestRate = 0;
  std::unique_ptr<eng::Engine> engine;
  std::string failure;
};

TEST(ScriptWindow, EveryScriptedFrameIsPresentedWithoutPacing) {
  EmptyGame game(false);
  ASSERT_TRUE(game.run("wait 5\ntap\nwait 2\n")) << game.failure;
  EXPECT_EQ(game.presents, 7);  // the two waits; a tap only queues input for the frames that follow
  EXPECT_GT(game.slowestRate, 1000) << "a script must not wait for the display's rate";
}

// The autoplay demo in a window is paced for someone watching: a frame a sixtieth of a second.
TEST(ScriptWindow, ARealTimeRateShowsWindowedFramesNoFasterThanIt) {
  EmptyGame game(false);
  ScriptRunner script(*game.engine, 1.0 / 60.0, 0);
  script.setRealTimeRate(60);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 12; ++i) script.advance();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(game.presents, 12);
  EXPECT_GE(seconds, 11.5 / 60.0);
}

// A line of white space of any kind is blank, as an empty line is.
TEST(ScriptParse, LinesOfOnlyWhiteSpaceAreBlank) {
  EmptyGame game(true);
  EXPECT_TRUE(game.run("\v\nwait 1\n\f \r\n\t\v\n")) << game.failure;
}

// A harness gives the runner a folder of its own: a relative dump lands there, not where it runs.
TEST(ScriptOutput, RelativeDumpsGoToTheOutputFolder) {
  EmptyGame game(true);
  test::TempDir out;
  ScriptRunner script(*game.engine, 1.0 / 60.0, 0);
  script.setOutputFolder(out.path());
  std::istringstream in("wait 1\ndump state.json\n");
  script.load(in);
  std::ostringstream err;
  ASSERT_EQ(script.run(err), 0) << err.str();
  EXPECT_TRUE(std::filesystem::exists(out.path() / "state.json"));
  EXPECT_FALSE(std::filesystem::exists("state.json"));
}

TEST(ScriptWindow, HeadlessScriptsPresentNothing) {
  EmptyGame game(true);
  ASSERT_TRUE(game.run("wait 5\ntap\nwait 2\n")) << game.failure;
  EXPECT_EQ(game.presents, 0);
}

// `until log` looks at the lines written since its last match. A long session keeps only the
// latest lines, so it neither grows nor allocates per line; a line long pushed out is not found.
TEST(ScriptLog, UntilLogSeesRecentLinesOfALongSessionOnce) {
  EmptyGame game(true);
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
    // Each script's runner listens from its start: the lines are written once it is there.
    ScriptRunner script(*game.engine, 1.0 / 60.0, 0);
    for (int i = 0; i < 5000; ++i) game.engine->log().write("line " + std::to_string(i));
    std::istringstream in(c.script);
    script.load(in);
    std::ostringstream err;
    EXPECT_EQ(script.run(err) == 0, c.passes) << c.script << err.str();
  }
  // A runner that watches no log (a level run's) refuses to wait on one rather than time out,
  // and leaves the log's listener alone.
  int heard = 0;
  game.engine->log().setListener([&](std::string_view) { ++heard; });
  {
    ScriptRunner blind(*game.engine, 1.0 / 60.0, 0, false);
    game.engine->log().write("line 1");
    std::istringstream in("until log line 1 5\n");
    blind.load(in);
    std::ostringstream err;
    EXPECT_EQ(blind.run(err), 1);
    EXPECT_NE(err.str().find("keeps no log"), std::string::npos) << err.str();
  }
  game.engine->log().write("line 2");
  EXPECT_EQ(heard, 2);
  game.engine->log().setListener(nullptr);
}

}  // namespace
