// The pause panel, the keyboard and gamepad roads through the panels, and how money reads on
// them, driven through `runner --headless --script` as a player would.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/FlowAssets.h"
#include "support/RunGame.h"
#include "support/ScriptedFlow.h"
#include "support/TestEngine.h"

namespace {

using nlohmann::json;
using test::panel;

// Each test writes a record with progress(), runs one script through run(), then reads the dumps
// back by file name once the run has ended.
struct PauseFlow : test::ScriptedFlow {
  // An empty dir means the fixture's own data folder, which every test here uses, so the record
  // from progress() is the one the game loads and analytics.jsonl can be read from the same place.
  test::RunResult run(const std::string& script, std::filesystem::path dir = {}) {
    return test::runGame(dir.empty() ? data : dir, script, "", assets.path());
  }
  // Gives the path to write into a script's dump command; dump() later takes the same bare name to
  // read that file.
  std::string at(const char* name) { return dumpPath(name); }
};

// Level 6 of the fixture table: no tutorial panel, a short floor to a finish flag.
const char* kIntoLevel6 =
    "until scene MainScene\n"
    "press onStart\n"
    "until scene GameScene\n"
    "until panel GuideBox\n"
    "press nextClick\n"
    "until runner running\n"
    "wait 10\n";
// _leve 6 makes onStart lead into level 6, and the 30 gold is what the Home test expects to find
// unchanged on the menu.
const char* kLevel6 = R"({"gold":30,"skinlist":["r1"],"skin":"r1","_leve":6})";

// Plays the level twice from the same record, once with a pause and once without, and compares the
// runner at matching points. Both scripts share kIntoLevel6 and end on the same wait of 15 frames;
// change one wait without the other and the last comparison no longer means anything.
TEST_F(PauseFlow, ThePauseButtonHoldsTheRunAndResumeGoesOnStepForStep) {
  progress(kLevel6);
  auto paused = run(std::string(kIntoLevel6) + "dump " + at("before.json") +
                    "\npress onPause\nwait 100\ntap\nwait 5\ndump " + at("held.json") +
                    "\npress onResume\nuntil gone PauseBox\ndump " + at("resumed.json") + "\nwait 15\ndump " +
                    at("after.json") + "\n");
  ASSERT_EQ(paused.status, 0) << paused.out;
  // The second run must start from the same state as the first, so whatever the first left behind
  // goes and the record is written again. The dumps of the first run are read only after this, so
  // they have to live outside the data folder.
  std::filesystem::remove_all(data);
  progress(kLevel6);
  auto straight = run(std::string(kIntoLevel6) + "dump " + at("s_before.json") + "\nwait 15\ndump " +
                      at("s_after.json") + "\n");
  ASSERT_EQ(straight.status, 0) << straight.out;

  json before = dump("before.json"), held = dump("held.json"), resumed = dump("resumed.json");
  EXPECT_FALSE(before["paused"]);
  EXPECT_TRUE(held["paused"]);
  EXPECT_TRUE(held["musicPaused"]);
  EXPECT_EQ(held["music"], "m4") << "the music is held, not stopped";
  ASSERT_NE(panel(held, "PauseBox"), nullptr) << held.dump();
  // Neither the 105 stopped frames nor the tap on the panel moved the runner.
  EXPECT_EQ(held["runner"], before["runner"]);
  // This dump is taken as soon as PauseBox is gone, so the runner may not have taken a step by
  // then.
  EXPECT_EQ(resumed["runner"], before["runner"]);
  // The pause shows in its own flag; the reported time scale stays as it was.
  EXPECT_EQ(held["timeScale"], before["timeScale"]);
  EXPECT_FALSE(resumed["paused"]);
  EXPECT_FALSE(resumed["musicPaused"]);
  // From there the run is the one that never stopped.
  EXPECT_EQ(dump("s_before.json")["runner"], before["runner"]);
  // Both sides are 15 frames past an equal state, and the whole runner objects must match exactly,
  // with no tolerance.
  EXPECT_EQ(dump("after.json")["runner"], dump("s_after.json")["runner"]);
}

TEST_F(PauseFlow, HomeLeavesTheLevelWithNothingSavedGrantedOrReported) {
  progress(kLevel6);
  // Taken before the run, so the later comparison covers the whole text of the record and not just
  // the gold.
  const std::string recordBefore = test::readFile(data / "sdk_runer_userinfo");
  auto r = run(std::string(kIntoLevel6) + "key escape\nuntil panel PauseBox\nwait 20\npress onHome\n"
                                          "until scene MainScene\nwait 2\ndump " + at("menu.json") + "\n");
  ASSERT_EQ(r.status, 0) << r.out;
  json menu = dump("menu.json");
  EXPECT_FALSE(menu["paused"]) << "the menu never starts with the clock stopped";
  EXPECT_EQ(menu["progress"]["gold"], 30);
  EXPECT_EQ(test::readFile(data / "sdk_runer_userinfo"), recordBefore);
  const std::string analytics = test::readFile(data / "analytics.jsonl");
  // Drops what was logged before the level began. With no levelStart in the log, find gives npos
  // and substr throws, which also fails the test.
  const std::string afterStart = analytics.substr(analytics.find("levelStart"));
  EXPECT_EQ(afterStart.find("levelFail"), std::string::npos) << analytics;
  EXPECT_EQ(afterStart.find("levelFinish"), std::string::npos) << analytics;
  EXPECT_EQ(test::countLines(afterStart, "\"call\":\"event\""), 1) << "only the menu's own event: " << afterStart;
}

TEST_F(PauseFlow, EscapeAndTheGamepadPauseOnlyALiveRun) {
  progress(kLevel6);
  // The same run sees Escape refused on GuideBox, then Enter closing that panel, then the gamepad
  // pausing and resuming once the runner is running.
  auto r = run("until scene MainScene\npress onStart\nuntil panel GuideBox\nkey escape\nwait 5\ndump " +
               at("intro.json") + "\nkey enter\nuntil runner running\nwait 5\npad start\nwait 2\ndump " +
               at("paused.json") + "\npad b\nuntil gone PauseBox\ndump " + at("again.json") + "\n");
  ASSERT_EQ(r.status, 0) << r.out;
  json intro = dump("intro.json");
  EXPECT_FALSE(intro["paused"]) << "no run is live on the intro panel";
  EXPECT_EQ(panel(intro, "PauseBox"), nullptr);
  json paused = dump("paused.json");
  EXPECT_TRUE(paused["paused"]);
  EXPECT_NE(panel(paused, "PauseBox"), nullptr);
  EXPECT_FALSE(dump("again.json")["paused"]) << "B on the pause panel is Resume";
}

// No progress() call here, unlike the other tests, as this one needs the tutorial panel.
TEST_F(PauseFlow, TheKeyboardGoesFromTheMenuThroughTheTutorialIntoARunAndHome) {
  // Level 1: the tutorial panel comes first. Enter shows the focus on PLAY and presses it; Space
  // closes "Tap to continue" and "Tap to start"; arrows reach Home on the pause panel.
  auto r = run("until scene MainScene\nwait 30\nkey enter\nwait 1\ndump " + at("menu.json") +
               "\nkey enter\nuntil panel NoviceguideBox\nwait 20\nkey space\nuntil scene GameScene\n"
               "until panel GuideBox\nwait 20\nkey space\nuntil runner running\nwait 3\nkey escape\n"
               "until panel PauseBox\nwait 20\nkey down\nwait 1\nkey down\nwait 1\ndump " + at("pause.json") +
               "\nkey enter\nuntil scene MainScene\n");
  ASSERT_EQ(r.status, 0) << r.out;
  // Dumped between the two Enter presses: the first only brings up the focus, the second presses
  // the button.
  EXPECT_EQ(dump("menu.json")["focus"], "btn_start");
  // Two presses of Down must end on Home, so this depends on the order of the buttons on the panel
  // and on where its focus starts.
  EXPECT_EQ(dump("pause.json")["focus"], "btn_home");
}

TEST_F(PauseFlow, TheFailPanelAnswersArrowsEnterAndBack) {
  // Level 3 dies in its first stretch: the free revival is offered.
  progress(R"({"gold":0,"skinlist":["r1"],"skin":"r1","_leve":3})");
  // After the revival the script waits for FailBox to go and the runner to run before waiting for
  // FailBox again; otherwise the panel still open from the first death would satisfy that wait.
  // Escape on the second one must lead to the menu.
  auto r = run("until scene MainScene\npress onCheck\nuntil panel CheckpointBox\nwait 2\npress onItemClick 3\n"
               "until panel NoviceguideBox\nkey space\nuntil panel GuideBox\nkey space\nuntil panel FailBox\n"
               "wait 30\nkey down\nwait 1\nkey down\nwait 1\ndump " + at("fail.json") +
               "\nkey enter\nuntil gone FailBox\nuntil runner running\nuntil panel FailBox\nwait 30\n"
               "key escape\nuntil scene MainScene\n");
  ASSERT_EQ(r.status, 0) << r.out;
  // Two presses of Down land on the button that gives the free revival, and the next Enter acts on
  // it.
  EXPECT_EQ(dump("fail.json")["focus"], "btn_ad");
  const std::string analytics = test::readFile(data / "analytics.jsonl");
  EXPECT_NE(analytics.find(R"("id":"Relive_Free")"), std::string::npos) << "Enter on the free revival: " << analytics;
}

}  // namespace

namespace {

TEST_F(PauseFlow, ARevivalTheBankCannotPayLooksDimmedAndStillExplainsItself) {
  struct Case {
    int gold;
    bool dimmed;
  };
  // The cases sit on both sides of the price: 7 gold is one short and looks dimmed, 8 is just
  // enough and does not.
  for (const Case& c : {Case{0, true}, Case{7, true}, Case{8, false}}) {
    SCOPED_TRACE(c.gold);
    // Clears what the previous case left, so each one starts with exactly its own gold.
    std::filesystem::remove_all(data);
    progress(R"({"gold":)" + std::to_string(c.gold) + R"(,"skinlist":["r1"],"skin":"r1","_leve":3})");
    auto r = run("until scene MainScene\npress onCheck\nuntil panel CheckpointBox\nwait 2\npress onItemClick 3\n"
                 "until panel NoviceguideBox\npress nextClick\nuntil panel GuideBox\npress nextClick\n"
                 "until panel FailBox\nwait 30\ndump " + at("fail.json") + "\npress revive\nwait 2\ndump " +
                 at("pressed.json") + "\n");
    ASSERT_EQ(r.status, 0) << r.out;
    json fail = dump("fail.json");
    const json* box = panel(fail, "FailBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ((*box)["labels"]["text_usergold"], "Bank: " + std::to_string(c.gold));
    EXPECT_EQ((*box)["buttons"]["btn_gold"]["dimmed"], c.dimmed);
    EXPECT_TRUE((*box)["buttons"]["btn_gold"]["interactable"]) << "dimmed is a look, not a lock";
    json pressed = dump("pressed.json");
    // The one flag decides both checks: with 7 gold the press must bring up SysTips, with 8 it
    // must not.
    EXPECT_EQ(panel(pressed, "SysTips") != nullptr, c.dimmed) << "the not-enough-gold toast answers the press";
    // Read from the dump taken while FailBox is open, so the HUD has to be still there beneath it.
    const json* hud = panel(fail, "GameUIBox");
    ASSERT_NE(hud, nullptr);
    EXPECT_EQ((*hud)["labels"]["caption"], "This run");
  }
}

}  // namespace
