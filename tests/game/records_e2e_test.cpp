// Records and the ghost of the best run, driven through `runner --headless --script` as a player
// would: attempts, deaths, best progress, best time, the ghost in the next run, and a quit in the
// middle of a run.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/RunGame.h"
#include "support/ScriptedFlow.h"
#include "support/TestEngine.h"

namespace {

using nlohmann::json;

// Level 1: the flag at x 14 stands before the second relive point (x 20).
// Level 2: two low blocks at x 30 and x 45 and the flag at x 60; relive points at 0, 20 and 40.
// A run that does nothing dies at the first block; one jump at the right time gets it to the second.
struct RecordsFlowTest : test::ScriptedFlow {
  RecordsFlowTest() {
    std::ofstream(assets.root() / "map" / "twoBlocks.json") << R"({"name":"map","children":[
      {"name":"Block","children":[
        {"template":"prefabs/block","name":"Block1","position":[30,0,0]},
        {"template":"prefabs/block","name":"Block2","position":[45,0,0]}]},
      {"name":"Normal","children":[
        {"name":"Normal_floor","position":[35,-0.5,0],"components":[{"type":"BoxCollider","size":[90,1,4]}]}]},
      {"name":"Items","children":[{"template":"prefabs/finish","name":"Finish","position":[60,0,0]}]},
      {"name":"Relivepos","children":[{"name":"p0","position":[0,0.6,0]},{"name":"p1","position":[20,0.6,0]},
                                      {"name":"p2","position":[40,0.6,0]}]}]})";
    std::ofstream(assets.root() / "Data" / "TollgateData.json") << R"({"ROW":[
      {"id":1,"scenename":"finish","level":1},{"id":2,"scenename":"twoBlocks","level":2},
      {"id":3,"scenename":"finish","level":3}]})";
    progress(R"({"gold":100,"skinlist":["r1"],"skin":"r1","_leve":3})");
  }

  test::RunResult run(const std::string& script, const std::string& args) {
    return test::runGame(data, script, args + " --seed 5", assets.path());
  }
  json records() { return json::parse(test::readFile(data / "records.json")); }
  static const json& panel(const json& d, const std::string& cls) {
    if (const json* p = test::panel(d, cls)) return *p;
    static const json none;
    ADD_FAILURE() << "no panel " << cls << " in " << d.dump();
    return none;
  }
};

// A percentage as the panels show it: rounded down to a whole number.
std::string pct(double progress) { return std::to_string(static_cast<int>(progress)) + "%"; }

// From the intro panel into the run; the run's first frame follows the HUD's "showOver".
const char* kIntoRun =
    "until panel GuideBox\n"
    "press nextClick\n"
    "until log showOver\n";

// Into the run with a jump at once; a dump to `before`, then paused, the ghost switched in the
// pause panel and a dump to `after`.
std::string ghostSwitch(const std::string& before, const std::string& after) {
  return std::string(kIntoRun) +
         "hold 10\n"
         "wait 30\n"
         "dump " + before + "\n"
         "press onPause\n"
         "until panel PauseBox\n"
         "wait 30\n"
         "press onGhost\n"
         "wait 2\n"
         "dump " + after + "\n";
}

TEST_F(RecordsFlowTest, AttemptsCountStartsNotRevivalsAndTheBestRisesOnlyWhenBeaten) {
  // First run: nothing pressed; dies at the first block, revives for gold, dies there again, gives up.
  auto r = run(std::string(kIntoRun) +
                   "until panel FailBox\n"
                   "wait 20\n"
                   "dump " + dumpPath("death1.json") + "\n"
                   "press revive\n"
                   "until gone FailBox\n"
                   "until runner running\n"
                   "until panel FailBox\n"
                   "wait 20\n"
                   "dump " + dumpPath("death2.json") + "\n"
                   "press onBack\n"
                   "until scene MainScene\n",
               "--level 2");
  ASSERT_EQ(r.status, 0) << r.out;
  json death1 = dump("death1.json");
  const double first = death1["records"]["bestProgress"];
  EXPECT_GT(first, 45.0);  // the block stands at half the way
  EXPECT_LT(first, 50.0);
  EXPECT_EQ(death1["records"]["attempts"], 1);
  EXPECT_EQ(death1["records"]["deaths"], 1);
  EXPECT_EQ(panel(death1, "FailBox")["labels"]["txt_progress"], pct(first) + " \u00b7 best " + pct(first));
  EXPECT_EQ(panel(death1, "FailBox")["active"]["txt_newbest"], true);
  json death2 = dump("death2.json");
  EXPECT_EQ(death2["records"]["attempts"], 1) << "a revival is not an attempt";
  EXPECT_EQ(death2["records"]["deaths"], 2);
  EXPECT_EQ(death2["records"]["bestProgress"], first);
  EXPECT_EQ(panel(death2, "FailBox")["active"]["txt_newbest"], false);
  EXPECT_EQ(records()["levels"]["2"]["attempts"], 1);

  // Second run: one jump clears the first block; the run dies at the second, a new best.
  r = run(std::string(kIntoRun) +
              "wait 100\n"
              "hold 6\n"
              "until panel FailBox\n"
              "wait 20\n"
              "dump " + dumpPath("death3.json") + "\n"
              "press onBack\n"
              "until scene MainScene\n",
          "--level 2");
  ASSERT_EQ(r.status, 0) << r.out;
  json death3 = dump("death3.json");
  const double second = death3["records"]["bestProgress"];
  EXPECT_GT(second, 70.0);
  EXPECT_LT(second, 75.0);
  EXPECT_EQ(death3["records"]["attempts"], 2);
  EXPECT_EQ(panel(death3, "FailBox")["active"]["txt_newbest"], true);
  EXPECT_EQ(panel(death3, "FailBox")["labels"]["txt_progress"], pct(second) + " \u00b7 best " + pct(second));

  // Third run: nothing pressed again; not beaten. A revival, then the game quits in mid-run.
  r = run(std::string(kIntoRun) +
              "until panel FailBox\n"
              "wait 20\n"
              "dump " + dumpPath("death4.json") + "\n"
              "press revive\n"
              "until gone FailBox\n"
              "until runner running\n"
              "wait 10\n"
              "quit\n",
          "--level 2");
  ASSERT_EQ(r.status, 0) << r.out;
  json death4 = dump("death4.json");
  EXPECT_EQ(panel(death4, "FailBox")["labels"]["txt_progress"], pct(first) + " \u00b7 best " + pct(second));
  EXPECT_EQ(panel(death4, "FailBox")["active"]["txt_newbest"], false);
  EXPECT_EQ(death4["records"]["bestProgress"], second);

  json kept = records()["levels"]["2"];
  EXPECT_EQ(kept["attempts"], 3);
  EXPECT_EQ(kept["deaths"], 4);
  EXPECT_EQ(kept["bestProgress"], second);
  EXPECT_EQ(kept["finished"], false);
  EXPECT_TRUE(kept["bestTime"].is_null());
  EXPECT_EQ(records()["levels"].size(), 1u);
  // The progress record keeps its members and its meaning: two first revivals of a run paid for.
  json progress = json::parse(test::readFile(data / "sdk_runer_userinfo"));
  EXPECT_EQ(progress, json::parse(R"({"gold":84,"skinlist":["r1"],"skin":"r1","_leve":3})"));
}

TEST_F(RecordsFlowTest, AFinishedRunRecordsItsTimeAndBecomesTheGhostOfTheNextRun) {
  // First run: nothing pressed, to the flag.
  auto r = run(std::string(kIntoRun) +
                   "wait 20\n"
                   "dump " + dumpPath("run1.json") + "\n"
                   "until panel GameEndBox\n"
                   "wait 30\n"
                   "dump " + dumpPath("reward1.json") + "\n",
               "--level 1");
  ASSERT_EQ(r.status, 0) << r.out;
  json run1 = dump("run1.json");
  EXPECT_TRUE(run1["ghost"].is_null()) << "no ghost before a first run";
  json reward1 = dump("reward1.json");
  const json& box1 = panel(reward1, "GameEndBox");
  // The level-complete scene has made level 2 current; level 1's record is in the file.
  EXPECT_EQ(reward1["records"]["level"], 2);
  json level1 = records()["levels"]["1"];
  ASSERT_TRUE(level1["bestTime"].is_number()) << level1.dump();
  const double time1 = level1["bestTime"];
  EXPECT_GT(time1, 0.8);  // 14 units at 15 units a second
  EXPECT_LT(time1, 1.0);
  EXPECT_EQ(level1["finished"], true);
  EXPECT_EQ(level1["bestCoins"], 1);
  EXPECT_EQ(level1["bestProgress"], 100.0);
  EXPECT_EQ(level1["attempts"], 1);
  char expected[32];
  std::snprintf(expected, sizeof expected, "Time %.2f s", time1);
  EXPECT_EQ(box1["labels"]["txt_time"], expected);
  EXPECT_EQ(box1["active"]["txt_newbest"], true) << "the first finish is the best time";
  EXPECT_EQ(box1["labels"]["txt_gold"], "+1");  // the panel's grant is as it was
  ASSERT_TRUE(std::filesystem::exists(data / "ghost_1.bin"));
  EXPECT_LT(std::filesystem::file_size(data / "ghost_1.bin"), 200u);

  // Second run: a jump at once (faster in the air). The ghost is where the first run's runner
  // was at the same frame of the run, and the jump does not move it.
  r = run(std::string(kIntoRun) +
              "hold 10\n"
              "wait 20\n"
              "dump " + dumpPath("run2.json") + "\n"
              "until panel GameEndBox\n"
              "wait 30\n"
              "dump " + dumpPath("reward2.json") + "\n",
          "--level 1");
  ASSERT_EQ(r.status, 0) << r.out;
  json run2 = dump("run2.json");
  ASSERT_TRUE(run2["ghost"].is_object()) << run2.dump();
  EXPECT_NEAR(run2["ghost"]["x"].get<double>(), run1["runner"]["position"][0].get<double>(), 1.0 / 128);
  EXPECT_NEAR(run2["ghost"]["y"].get<double>(), run1["runner"]["position"][1].get<double>(), 1.0 / 128);
  EXPECT_GT(std::abs(run2["runner"]["position"][1].get<double>() - run2["ghost"]["y"].get<double>()), 0.3)
      << "the runner jumped, the ghost did not";
  EXPECT_EQ(run2["ghost"]["finished"], true);
  EXPECT_EQ(run2["ghost"]["shown"], true);
  json reward2 = dump("reward2.json");
  const double time2 = records()["levels"]["1"]["bestTime"];
  EXPECT_LT(time2, time1);
  EXPECT_EQ(panel(reward2, "GameEndBox")["active"]["txt_newbest"], true);

  // Third run: nothing pressed, slower than the best: no new best time; the faster run's ghost.
  r = run(std::string(kIntoRun) +
              "wait 20\n"
              "dump " + dumpPath("run3.json") + "\n"
              "until panel GameEndBox\n"
              "wait 30\n"
              "dump " + dumpPath("reward3.json") + "\n",
          "--level 1");
  ASSERT_EQ(r.status, 0) << r.out;
  json run3 = dump("run3.json");
  EXPECT_NEAR(run3["ghost"]["x"].get<double>(), run2["runner"]["position"][0].get<double>(), 1.0 / 128);
  EXPECT_NEAR(run3["ghost"]["y"].get<double>(), run2["runner"]["position"][1].get<double>(), 1.0 / 128);
  json reward3 = dump("reward3.json");
  EXPECT_EQ(records()["levels"]["1"]["bestTime"], time2);
  EXPECT_EQ(records()["levels"]["1"]["attempts"], 3);
  EXPECT_EQ(panel(reward3, "GameEndBox")["active"]["txt_newbest"], false);
  EXPECT_EQ(panel(reward3, "GameEndBox")["labels"]["txt_time"], panel(reward1, "GameEndBox")["labels"]["txt_time"]);

  // The level-select card shows the finished mark with the best time and the attempts.
  r = run("until scene MainScene\n"
          "press onCheck\n"
          "until panel CheckpointBox\n"
          "wait 30\n"
          "dump " + dumpPath("select.json") + "\n",
          "");
  ASSERT_EQ(r.status, 0) << r.out;
  std::snprintf(expected, sizeof expected, "\u2713 %.2f s \u00b7 3 tries", time2);
  EXPECT_EQ(panel(dump("select.json"), "CheckpointBox")["labels"]["txt_record"], expected);
}

TEST_F(RecordsFlowTest, TheGhostTouchesNothingAndIsSwitchedOffAndOnInThePausePanel) {
  auto r = run(std::string(kIntoRun) + "until panel GameEndBox\n", "--level 1");
  ASSERT_EQ(r.status, 0) << r.out;
  // With the ghost; then paused, and the ghost switched off: it goes at once, and stays off.
  r = run(ghostSwitch(dumpPath("with.json"), dumpPath("off.json")), "--level 1");
  ASSERT_EQ(r.status, 0) << r.out;
  json with = dump("with.json");
  ASSERT_TRUE(with["ghost"].is_object());
  EXPECT_EQ(with["switches"]["ghosts"], true);
  json off = dump("off.json");
  EXPECT_TRUE(off["ghost"].is_null());
  EXPECT_EQ(off["switches"]["ghosts"], false);
  EXPECT_EQ(panel(off, "PauseBox")["labels"]["txt_ghost"], "Ghost: off");
  EXPECT_EQ(test::readFile(data / "ghost_status"), "false");

  // The next run has no ghost and plays exactly as the run with one did; switched on again in the
  // pause panel, the ghost joins where the run has got to.
  r = run(ghostSwitch(dumpPath("without.json"), dumpPath("on.json")), "--level 1");
  ASSERT_EQ(r.status, 0) << r.out;
  json without = dump("without.json");
  EXPECT_TRUE(without["ghost"].is_null());
  EXPECT_EQ(without["switches"]["ghosts"], false);
  EXPECT_EQ(without["runner"], with["runner"]) << "the ghost changes nothing of the run";
  EXPECT_EQ(without["frame"], with["frame"]);
  json on = dump("on.json");
  ASSERT_TRUE(on["ghost"].is_object()) << on.dump();
  EXPECT_EQ(on["ghost"]["step"], with["ghost"]["step"]);  // the clock stands still while paused
  EXPECT_EQ(on["ghost"]["x"], with["ghost"]["x"]);
  EXPECT_EQ(panel(on, "PauseBox")["labels"]["txt_ghost"], "Ghost: on");
  EXPECT_EQ(test::readFile(data / "ghost_status"), "true");

  // An unreadable records file is kept aside and the records start afresh; the game plays on.
  std::ofstream(data / "records.json") << "{\"levels\":";
  r = run(std::string(kIntoRun) + "wait 5\ndump " + dumpPath("fresh.json") + "\n", "--level 1");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dump("fresh.json")["records"]["attempts"], 1);
  int aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(data))
    aside += e.path().filename().string().rfind("records.json.corrupt-", 0) == 0;
  EXPECT_EQ(aside, 1);
}

}  // namespace
