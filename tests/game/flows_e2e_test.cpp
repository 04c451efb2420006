// The whole road, driven through `runner --headless --script` as a player would: menus, tutorial,
// level, death and revival, finish, reward, level select, shop and switches.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

#include "support/FlowAssets.h"
#include "support/RunGame.h"
#include "support/ScriptedFlow.h"
#include "support/TestEngine.h"

namespace {

using nlohmann::json;
using test::panel;

// Each test writes a script, runs the game on it and then compares three sources: dumps of the
// live state at chosen moments, the saved record and the analytics log. A value seen in a dump is
// not necessarily saved yet, which is why gold and level are often checked in both.
struct FlowTest : test::ScriptedFlow {
  // The data directory belongs to the test, not to the run, so a second call in one test sees what
  // the first one saved.
  test::RunResult run(const std::string& script, const std::string& args = "", bool windowed = false) {
    return test::runGame(data, script, args, assets.path(), windowed);
  }
  // The progress as saved on disk, read after the game has ended.
  json record() { return json::parse(test::readFile(data / "sdk_runer_userinfo")); }
  // One JSON object per line. Tests count the lines containing a given piece of text, so a piece
  // may be a whole record or just one label.
  std::string analytics() { return test::readFile(data / "analytics.jsonl"); }
};

// Gets from the intro panel into a running level.
const char* kIntoRun =
    "until panel GuideBox\n"
    "press nextClick\n"
    "until runner running\n";

// After the first death: a revival video is asked for on the fail panel and is being shown.
const char* kVideoOnTheFailPanel =
    "until panel FailBox\n"
    "wait 20\n"
    "ad ready on\n"
    "press onAd\n"
    "wait 2\n";

TEST_F(FlowTest, FirstStartThroughTheTutorialAndLevelOneToLevelTwo) {
  // No progress is written first, so the game starts as new and must pass the tutorial. The dumps
  // are taken before the video, after it and in the next level, so that each credit can be told
  // apart.
  auto r = run(std::string("until scene MainScene\n"
                           "press onStart\n"
                           "until panel NoviceguideBox\n"
                           "press nextClick\n"
                           "until scene GameScene\n") +
                   kIntoRun +
                   "until scene GameOverScene\n"
                   "until panel GameEndBox\n"
                   "wait 30\n"
                   "dump " + dumpPath("reward.json") + "\n"
                   "press onAd\n"
                   "wait 2\n"
                   "ad watch\n"
                   "wait 2\n"
                   "dump " + dumpPath("paid.json") + "\n"
                   "press onNext\n"
                   "until scene GameScene\n"
                   "dump " + dumpPath("level2.json") + "\n",
               "--seed 7");
  // The game's output is attached because a stuck or failed script shows up here first, before any
  // dump is read.
  ASSERT_EQ(r.status, 0) << r.out;

  json reward = dump("reward.json");
  const json* box = panel(reward, "GameEndBox");
  ASSERT_NE(box, nullptr) << reward.dump();
  EXPECT_EQ((*box)["labels"]["txt_gold"], "+1");
  std::string times = (*box)["labels"]["txt_times"];
  ASSERT_TRUE(times == "x2" || times == "x3") << times;  // the row for 0..9 coins
  // Takes the digit after the x, so "x3" gives 3. The check above guarantees that this character
  // exists, and the later expectations work for either factor.
  int m = times[1] - '0';
  EXPECT_EQ(reward["progress"]["gold"], 1);  // the run's coin, credited at the level's end
  EXPECT_EQ(reward["progress"]["_leve"], 2);

  json paid = dump("paid.json");
  // The coin was already credited, so the video adds only the difference: with x3 the gold goes
  // from 1 to 3, not to 4.
  EXPECT_EQ(paid["progress"]["gold"], m);
  EXPECT_EQ((*panel(paid, "GameEndBox"))["labels"]["txt_gold"], "+" + std::to_string(m));
  // The button is dead after paying, so the reward cannot be multiplied twice.
  EXPECT_EQ((*panel(paid, "GameEndBox"))["buttons"]["btn_ad"]["interactable"], false);

  json level2 = dump("level2.json");
  EXPECT_EQ(level2["run"]["level"], 2);
  // The coins of the finished run must not carry over, or they would be credited again at the end
  // of level two.
  EXPECT_EQ(level2["run"]["addGold"], 0);
  EXPECT_EQ(record()["gold"], m);
  EXPECT_EQ(record()["_leve"], 2);

  std::string a = analytics();
  EXPECT_EQ(test::countLines(a, R"({"call":"levelStart","level":"level_1"})"), 1);
  EXPECT_EQ(test::countLines(a, R"({"call":"levelFinish","level":"level_1"})"), 1);
  EXPECT_EQ(test::countLines(a, R"({"call":"userLevel","level":2})"), 1);
  // The labels are built from the factor: with x3 they are AD_1_3 and get_3_3.
  EXPECT_EQ(test::countLines(a, "\"label\":\"AD_1_" + std::to_string(m) + "\""), 1);
  EXPECT_EQ(test::countLines(a, "\"label\":\"get_" + std::to_string(m) + "_" + std::to_string(m) + "\""), 1);
  EXPECT_EQ(test::countLines(a, R"({"call":"levelStart","level":"level_2"})"), 1);
}

TEST_F(FlowTest, GoldRevivalsCostMoreEachTimeThenVideoRevivalAndGivingUp) {
  // Enough gold for both paid revivals, so the price and not a shortage decides the outcome.
  progress(R"({"gold":100,"skinlist":["r1"],"skin":"r1","_leve":7})");
  // Four deaths: two revivals for gold, one for a watched video, then a closed and a failed video
  // before giving up. Waiting for the panel to be gone matters, since otherwise the next wait for
  // FailBox would be met by the one still closing. The ad stays ready once switched on, so the
  // fourth death does not ask for it again.
  auto r = run(std::string(kIntoRun) +
                   "until panel FailBox\n"
                   "wait 20\n"
                   "dump " + dumpPath("fail1.json") + "\n"
                   "press revive\n"
                   "press revive\n"  // a second press while the panel closes grants nothing
                   "until gone FailBox\n"
                   "until runner running\n"
                   "until panel FailBox\n"
                   "wait 20\n"
                   "dump " + dumpPath("fail2.json") + "\n"
                   "press revive\n"
                   "until gone FailBox\n"
                   "until panel FailBox\n"
                   "wait 20\n"
                   "ad ready on\n"
                   "press onAd\n"
                   "wait 2\n"
                   "ad watch\n"
                   "until gone FailBox\n"
                   "until panel FailBox\n"
                   "wait 20\n"
                   "press onAd\n"
                   "wait 2\n"
                   "ad close\n"
                   "until log 看复活广告返回：False\n"
                   "press onAd\n"
                   "wait 2\n"
                   "ad fail\n"
                   "wait 10\n"
                   "dump " + dumpPath("fail4.json") + "\n"
                   "press onBack\n"
                   "until scene MainScene\n",
               "--level 2");
  ASSERT_EQ(r.status, 0) << r.out;

  json f1 = dump("fail1.json");
  const json* p1 = panel(f1, "FailBox");
  ASSERT_NE(p1, nullptr);
  // The first revival costs 8 and the second 9, so the price rises with the revivals already made
  // in this run.
  EXPECT_EQ((*p1)["labels"]["txt_gold"], "x8");
  EXPECT_EQ((*p1)["labels"]["text_usergold"], "Bank: 100");
  EXPECT_EQ((*p1)["active"]["spr_ad"], true);
  // This sprite marks the free revival, which is not on offer here.
  EXPECT_EQ((*p1)["active"]["spr_rest"], false);
  EXPECT_EQ((*panel(dump("fail2.json"), "FailBox"))["labels"]["txt_gold"], "x9");

  json f4 = dump("fail4.json");
  // Two revivals for gold and one by video: the counter includes both kinds, while the closed and
  // failed videos add nothing.
  EXPECT_EQ(f4["run"]["goldRNum"], 3);
  EXPECT_EQ(f4["run"]["failNum"], 4);
  // 100 - 8 - 9 = 83. Had the doubled press been charged, the gold would be lower.
  EXPECT_EQ(f4["progress"]["gold"], 100 - 8 - 9);
  EXPECT_NE(panel(f4, "FailBox"), nullptr);  // a closed or failed video leaves the panel open

  EXPECT_EQ(record()["gold"], 83);  // saved by each gold revival; giving up saves nothing
  std::string a = analytics();
  // The last number runs from 1 to 3, as the revival counter does, and each label may occur only
  // once.
  EXPECT_EQ(test::countLines(a, R"("label":"2_1_1")"), 1);
  EXPECT_EQ(test::countLines(a, R"("label":"2_1_2")"), 1);
  EXPECT_EQ(test::countLines(a, R"("label":"2_1_3")"), 1);
  // One failure per death; giving up after the fourth does not report another.
  EXPECT_EQ(test::countLines(a, R"({"call":"levelFail","level":"level_2"})"), 4);
}

TEST_F(FlowTest, DeathInTheFirstStretchRevivesForFree) {
  progress(R"({"gold":5,"skinlist":["r1"],"skin":"r1","_leve":7})");
  // The ad button is pressed without making an ad ready and without watching one, so the script
  // gets on only if the revival is granted directly.
  auto r = run(std::string(kIntoRun) +
                   "until panel FailBox\n"
                   "wait 20\n"
                   "dump " + dumpPath("fail.json") + "\n"
                   "press onAd\n"
                   "until gone FailBox\n"
                   "until runner running\n"
                   "dump " + dumpPath("after.json") + "\n",
               "--level 3");
  ASSERT_EQ(r.status, 0) << r.out;
  json fail = dump("fail.json");
  const json* p = panel(fail, "FailBox");
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((*p)["active"]["spr_rest"], true);
  // Usable although no ad is ready, because here the button needs none.
  EXPECT_EQ((*p)["buttons"]["btn_ad"]["interactable"], true);
  json after = dump("after.json");
  // A free revival is not counted, so it does not raise the price of a later one.
  EXPECT_EQ(after["run"]["goldRNum"], 0);
  EXPECT_EQ(after["progress"]["gold"], 5);
  EXPECT_LT(after["runner"]["position"][0].get<float>(), 1.0f);  // back at the first relive point
  EXPECT_EQ(test::countLines(test::readFile(data / "debug.log"), "直接复活"), 1);
}

TEST_F(FlowTest, LevelSelectSkipsTheTutorialFromLevelSix) {
  progress(R"({"gold":0,"skinlist":["r1"],"skin":"r1","_leve":7})");
  // Clicking level 6 must lead straight to the game scene. The second run clicks level 2 and must
  // meet the tutorial panel instead.
  auto r = run("until scene MainScene\n"
               "press onCheck\n"
               "until panel CheckpointBox\n"
               "wait 30\n"
               "dump " + dumpPath("select.json") + "\n"
               "press onItemClick 6\n"
               "until scene GameScene\n"
               "dump " + dumpPath("six.json") + "\n");
  ASSERT_EQ(r.status, 0) << r.out;
  json six = dump("six.json");
  EXPECT_EQ(six["run"]["level"], 6);
  // Counted before the second run, which passes through the main scene again with the same data
  // directory.
  EXPECT_EQ(test::countLines(test::readFile(data / "debug.log"), "mainbox ondestroy"), 1);

  auto r2 = run("until scene MainScene\n"
                "press onCheck\n"
                "until panel CheckpointBox\n"
                "wait 30\n"
                "press onItemClick 2\n"
                "until panel NoviceguideBox\n"
                "dump " + dumpPath("two.json") + "\n");
  ASSERT_EQ(r2.status, 0) << r2.out;
  // The chosen level is already set while the tutorial is open, before the game scene loads.
  EXPECT_EQ(dump("two.json")["run"]["level"], 2);
}

TEST_F(FlowTest, ShopBuysWithExactGoldRefusesWhenShortAndWears) {
  // Exactly the price of the second skin, so the purchase must accept equality and leave 0, which
  // is too little for the third.
  progress(R"({"gold":30,"skinlist":["r1"],"skin":"r1","_leve":1})");
  auto r = run("until scene MainScene\n"
               "press onShop\n"
               "until panel ShopBox\n"
               "wait 30\n"
               "press onBuy 2\n"
               "wait 2\n"
               "dump " + dumpPath("bought.json") + "\n"
               "press onBuy 3\n"
               "until panel SysTips\n"
               "dump " + dumpPath("short.json") + "\n"
               "press onUse 1\n"
               "wait 2\n"
               "dump " + dumpPath("worn.json") + "\n");
  ASSERT_EQ(r.status, 0) << r.out;
  json bought = dump("bought.json");
  EXPECT_EQ(bought["progress"]["gold"], 0);
  // Buying also puts the skin on, which is why the script then has to press use to get back to r1.
  EXPECT_EQ(bought["progress"]["skin"], "r2");
  EXPECT_EQ(bought["progress"]["skinlist"], json::array({"r1", "r2"}));
  json shortOf = dump("short.json");
  // The refused purchase must leave the list at r1 and r2.
  EXPECT_EQ(shortOf["progress"]["skinlist"].size(), 2u);
  EXPECT_EQ((*panel(shortOf, "SysTips"))["labels"]["txt_info"], "Not enough gold");
  // The wearing was the last change and no scene was left after it, so the record shows that it
  // did not wait for a later save.
  EXPECT_EQ(record()["skin"], "r1");  // each change is saved at once
  EXPECT_EQ(record()["skinlist"], json::array({"r1", "r2"}));
  std::string a = analytics();
  // The price is written as a decimal number, so the expected line needs 30.0 and not 30.
  EXPECT_EQ(test::countLines(a, R"({"call":"purchase","item":"r2","amount":1,"price":30.0})"), 1);
}

TEST_F(FlowTest, MusicAndSoundSwitchTogetherAndVibrationAlone) {
  auto r = run("until scene MainScene\n"
               "wait 30\n"
               "press onMusic\n"
               "wait 2\n"
               "dump " + dumpPath("off.json") + "\n"
               "press onShock\n"
               "wait 2\n"
               "dump " + dumpPath("vib.json") + "\n");
  ASSERT_EQ(r.status, 0) << r.out;
  json off = dump("off.json");
  // The dump gives null when no music is playing, so this checks the sound itself and the switches
  // below check the setting.
  EXPECT_EQ(off["music"], nullptr);
  EXPECT_EQ(off["switches"]["music"], false);
  EXPECT_EQ(off["switches"]["sound"], false);
  EXPECT_EQ((*panel(off, "MainBox"))["active"]["btn_mclose"], true);
  // The store keeps each switch as a file of its own, named after the key and holding plain text.
  EXPECT_EQ(test::readFile(data / "music_play"), "false");
  EXPECT_EQ(test::readFile(data / "sound_status"), "false");
  EXPECT_EQ(test::readFile(data / "vibrator_status"), "false");
  EXPECT_EQ(dump("vib.json")["switches"]["vibration"], false);

  // A new start on the same data directory, with no button pressed, so the silence can come only
  // from the stored switch.
  auto again = run("until scene MainScene\nwait 5\ndump " + dumpPath("again.json") + "\n");
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(dump("again.json")["music"], nullptr);  // the switch survives a restart
}

TEST_F(FlowTest, NextAfterTheLastLevelReplaysIt) {
  progress(R"({"gold":0,"skinlist":["r1"],"skin":"r1","_leve":7})");
  // Plays level 7 to its end and goes on without the video, so only the plain reward is credited.
  auto r = run(std::string(kIntoRun) +
                   "until panel GameEndBox\n"
                   "wait 30\n"
                   "press onNext\n"
                   "until scene GameScene\n"
                   "dump " + dumpPath("again.json") + "\n",
               "--level 7");
  ASSERT_EQ(r.status, 0) << r.out;
  // There is no level 8 to move to, so both the run and the saved level stay at 7.
  EXPECT_EQ(dump("again.json")["run"]["level"], 7);
  EXPECT_EQ(record()["_leve"], 7);
  // From 0 to 1: the run's coin is credited once and already saved when the replay begins.
  EXPECT_EQ(record()["gold"], 1);
}

// A video that ends after the panel has already granted a revival, or after the player gave up,
// grants nothing more.
TEST_F(FlowTest, AVideoEndingAfterAGoldRevivalOrGivingUpGrantsNothing) {
  progress(R"({"gold":100,"skinlist":["r1"],"skin":"r1","_leve":7})");
  // Both halves leave a video open, settle the panel another way and only then let the video end.
  // The waits afterwards give a late reward time to show up before the dump.
  auto r = run(std::string(kIntoRun) + kVideoOnTheFailPanel +
                   "press revive\n"
                   "wait 2\n"
                   "ad watch\n"
                   "until gone FailBox\n"
                   "wait 30\n"
                   "dump " + dumpPath("revived.json") + "\n"
                   "until panel FailBox\n"
                   "wait 20\n"
                   "press onAd\n"
                   "wait 2\n"
                   "press onBack\n"
                   "wait 2\n"
                   "ad watch\n"
                   "until scene MainScene\n"
                   "wait 2\n"
                   "dump " + dumpPath("home.json") + "\n",
               "--level 2");
  ASSERT_EQ(r.status, 0) << r.out;
  json revived = dump("revived.json");
  // A second grant by the late video would make this 2.
  EXPECT_EQ(revived["run"]["goldRNum"], 1);
  // 100 - 8: only the gold revival was paid for.
  EXPECT_EQ(revived["progress"]["gold"], 92);
  EXPECT_EQ(panel(revived, "FailBox"), nullptr);  // one revival, no second panel or run
  json home = dump("home.json");
  EXPECT_EQ(home["scene"], "MainScene");
  // Giving up with a video open costs nothing and does not bring the run back.
  EXPECT_EQ(home["progress"]["gold"], 92);
  EXPECT_EQ(record()["gold"], 92);
  std::string a = analytics();
  EXPECT_EQ(test::countLines(a, R"("label":"2_1_1")"), 1);
  // The closing quote is left out on purpose, so that a label with any ending after the prefix
  // would be found.
  EXPECT_EQ(test::countLines(a, R"("label":"6_)"), 0);  // no video revival was counted
}

// With a window the ad "video" plays itself out for a player; under a script it waits for the
// script, so that closing it early works whatever the timing.
TEST_F(FlowTest, AScriptedWindowLeavesTheAdVideoToTheScript) {
  progress(R"({"gold":100,"skinlist":["r1"],"skin":"r1","_leve":7})");
  // The log line with False is what proves the point: had the video played itself out during the
  // long wait, there would have been nothing left to close early.
  auto r = run(std::string(kIntoRun) + kVideoOnTheFailPanel +
                   "wait 420\n"  // longer than a video plays by itself
                   "ad close\n"
                   "until log 看复活广告返回：False\n"
                   "dump " + dumpPath("closed.json") + "\n",
               "--level 2 --log-stderr", true);
  // Checked before the exit status, so a machine that cannot open a window skips the test instead
  // of failing it.
  if (r.out.find("no window") != std::string::npos) GTEST_SKIP() << "no offscreen window here";
  // Logging to stderr can make the output long, so only the last 2000 characters are shown.
  // Shorter output starts at 0, which keeps the unsigned subtraction from wrapping.
  ASSERT_EQ(r.status, 0) << r.out.substr(r.out.size() > 2000 ? r.out.size() - 2000 : 0);
  json closed = dump("closed.json");
  EXPECT_NE(panel(closed, "FailBox"), nullptr);  // closed early: no revival, the panel stays
  EXPECT_EQ(closed["run"]["goldRNum"], 0);
}

}  // namespace
