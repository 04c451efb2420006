// Level records and ghost tracks: the progress percentage, the records file and the ghost file,
// read back, refused and kept aside.
#include "game/DataTestEnv.h"

#include "data/GhostSwitch.h"
#include "data/GhostTrack.h"
#include "data/LevelRecords.h"
#include "eng/Node.h"
#include "eng/Scene.h"
#include "eng/SaveStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

namespace {

using comm::GhostTrack;
using comm::LevelRecord;
using comm::LevelRecords;

TEST(ProgressPercent, FromTheStartToTheFlag) {
  struct Case {
    const char* what;
    float x, startX, flagX, percent;
  };
  // The share of the way is (x - startX) / (flagX - startX), cut down to a tenth of a percent and
  // held between 0 and 100. 459.9 of 460 is 99.97..., which rounding to nearest would show as
  // 100.0, so it must be cut to 99.9. With start 10 and flag 110, x 60 is 50 of 100 units. A way
  // of zero or negative length gives 0, which also avoids dividing by zero.
  const Case cases[] = {
      {"at the start", 0.0f, 0.0f, 460.0f, 0.0f},
      {"behind the start", -3.0f, 0.0f, 460.0f, 0.0f},
      {"half way", 230.0f, 0.0f, 460.0f, 50.0f},
      {"rounded down to one decimal", 287.99f, 0.0f, 460.0f, 62.6f},
      {"just short of the flag is not the flag", 459.9f, 0.0f, 460.0f, 99.9f},
      {"at the flag", 460.0f, 0.0f, 460.0f, 100.0f},
      {"past the flag", 470.0f, 0.0f, 460.0f, 100.0f},
      {"a start that is not at x 0", 60.0f, 10.0f, 110.0f, 50.0f},
      // A relive point beyond the flag: a runner revived there is past the way, not beyond 100.
      {"revived at a relive point past the flag", 20.0f, 0.0f, 14.0f, 100.0f},
      {"a flag behind the start measures nothing", 5.0f, 10.0f, 0.0f, 0.0f},
      {"a flag at the start measures nothing", 5.0f, 10.0f, 10.0f, 0.0f},
      {"no number", std::nanf(""), 0.0f, 10.0f, 0.0f},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(comm::progressPercent(c.x, c.startX, c.flagX), c.percent) << c.what;
}

struct RecordsTest : DataTestEnv {
  std::filesystem::path file(const std::string& name) const { return dataDir / name; }
  // Counts files named after the given file plus ".corrupt-" and a varying ending; each match adds
  // 1 through the comparison's bool.
  int corruptCopies(const std::string& name) const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dataDir))
      n += e.path().filename().string().rfind(name + ".corrupt-", 0) == 0;
    return n;
  }
  // The records held in memory are dropped before the engine starts, so later calls have to go
  // back to records.json.
  void restart() {
    LevelRecords::resetForTests();
    startEngine(RUNNER_TEST_ASSETS "/game");
  }
};

TEST_F(RecordsTest, TheFlagOfAMapIsFoundWhereverItStandsAndBeforeARelivePoint) {
  startEngine(RUNNER_TEST_ASSETS);
  engine->startFirstScene("Empty");
  eng::Scene& s = *engine->scene();
  eng::Node* map = s.createNode("map");
  eng::Node* relive = s.createNode("Relivepos", map);
  s.createNode("p0", relive)->setLocalPosition({0.0f, 0.6f, 0.0f});
  s.createNode("p1", relive)->setLocalPosition({20.0f, 0.6f, 0.0f});
  // Without a "Finish" node the result is an empty optional, so callers have to test it before
  // dereferencing.
  EXPECT_FALSE(comm::finishFlagX(*map));
  eng::Node* items = s.createNode("Items", map);
  // The flag's own x is -86 under a parent at 100, so 14 is found only if parent positions are
  // added in.
  items->setLocalPosition({100.0f, 0.0f, 0.0f});
  s.createNode("Finish", items)->setLocalPosition({-86.0f, 0.0f, 0.0f});
  ASSERT_TRUE(comm::finishFlagX(*map));
  EXPECT_FLOAT_EQ(*comm::finishFlagX(*map), 14.0f);
}

TEST_F(RecordsTest, RecordsAreWrittenWholeAndReadBackAfterARestart) {
  LevelRecords::addAttempt(3);
  // The return value says whether the best progress was beaten. The death is counted either way,
  // which is how level 3 ends with three deaths although two of the calls return false.
  EXPECT_TRUE(LevelRecords::addDeath(3, 62.5f));
  LevelRecords::addAttempt(3);
  EXPECT_FALSE(LevelRecords::addDeath(3, 40.0f));  // not beaten: the best stays
  EXPECT_FALSE(LevelRecords::addDeath(3, 62.5f));  // equalled is not beaten
  comm::FinishResult first = LevelRecords::addFinish(1, 41.52, 18);
  EXPECT_TRUE(first.newBestTime);
  // The slower run sets no time but still raises the coins from 18 to 20. The next one sets the
  // time with 3 coins, so the best time of 40.0 and the best coins of 20 come from different runs.
  EXPECT_FALSE(LevelRecords::addFinish(1, 45.0, 20).newBestTime);
  EXPECT_TRUE(LevelRecords::addFinish(1, 40.0, 3).newBestTime);

  // Finishing sets the progress to 100 but adds no attempt, hence 0 attempts for level 1. A level
  // that was not finished stores null for time and coins.
  EXPECT_EQ(readFile(file("records.json")),
            R"({"levels":{"1":{"attempts":0,"deaths":0,"bestProgress":100.0,"finished":true,"bestTime":40.0,"bestCoins":20},)"
            R"("3":{"attempts":2,"deaths":3,"bestProgress":62.5,"finished":false,"bestTime":null,"bestCoins":null}}})");
  EXPECT_FALSE(std::filesystem::exists(file("sdk_runer_userinfo")));  // the progress record is not touched

  restart();
  const LevelRecord* three = LevelRecords::find(3);
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(three->attempts, 2);
  EXPECT_EQ(three->deaths, 3);
  EXPECT_FLOAT_EQ(three->bestProgress, 62.5f);
  EXPECT_FALSE(three->finished);
  EXPECT_FALSE(three->bestTime);
  const LevelRecord* one = LevelRecords::find(1);
  ASSERT_NE(one, nullptr);
  EXPECT_TRUE(one->finished);
  EXPECT_DOUBLE_EQ(*one->bestTime, 40.0);
  EXPECT_EQ(*one->bestCoins, 20);
  // A level without a record gives null and not a blank record.
  EXPECT_EQ(LevelRecords::find(2), nullptr);
  EXPECT_EQ(comm::recordText(one), "\u2713 40.00 s \u00b7 0 tries");
  // The stored 62.5 is shown rounded down. A finished level shows its time in place of the
  // percentage, and a null record reads as zeros.
  EXPECT_EQ(comm::recordText(three), "62% \u00b7 2 tries");
  EXPECT_EQ(comm::recordText(nullptr), "0% \u00b7 0 tries");
}

TEST_F(RecordsTest, AnUnreadableRecordsFileIsKeptAsideAndTheRecordsStartAfresh) {
  // Level keys must be whole numbers from 1 up, counts must be whole and not negative, and
  // progress may not exceed 100. One bad member refuses the whole text.
  const char* bad[] = {
      "not json",
      "[1,2]",
      R"({"levels":[]})",
      R"({"levels":{"one":{}}})",
      R"({"levels":{"0":{}}})",
      R"({"levels":{"2":{"attempts":-1}}})",
      R"({"levels":{"2":{"attempts":1.5}}})",
      R"({"levels":{"2":{"bestProgress":140}}})",
      R"({"levels":{"2":{"finished":"yes"}}})",
      R"({"levels":{"2":{"bestTime":"fast"}}})",
      R"({"levels":{"2":{"bestCoins":-3}}})",
  };
  for (const char* text : bad) {
    std::map<int, LevelRecord> read;
    std::string error;
    EXPECT_FALSE(LevelRecords::fromJson(text, read, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
  }

  writeFile(file("records.json"), R"({"levels":{"2":{"attempts":"many"}}})");
  restart();
  EXPECT_EQ(LevelRecords::find(2), nullptr);
  EXPECT_EQ(corruptCopies("records.json"), 1);
  // The file was moved and not copied, so records.json is absent until the next change writes it.
  EXPECT_FALSE(std::filesystem::exists(file("records.json")));
  LevelRecords::addAttempt(2);
  // Counting starts again from zero, so the first attempt gives 1; the write that follows must not
  // set a second copy aside.
  EXPECT_EQ(LevelRecords::find(2)->attempts, 1);
  EXPECT_TRUE(std::filesystem::exists(file("records.json")));
  EXPECT_EQ(corruptCopies("records.json"), 1);

  // Members it does not know, and levels the table may no longer hold, are not faults.
  std::map<int, LevelRecord> read;
  std::string error;
  EXPECT_TRUE(LevelRecords::fromJson(R"({"levels":{"99":{"attempts":4,"later":true}},"more":1})", read, error)) << error;
  EXPECT_EQ(read.at(99).attempts, 4);
}

TEST_F(RecordsTest, NothingIsReadOrWrittenWhenRecordsAreNotKept) {
  writeFile(file("records.json"), R"({"levels":{"2":{"attempts":5}}})");
  restart();
  // Level 2 has five attempts on disk, yet with this off find() gives null and addAttempt() leaves
  // the bytes as they were.
  LevelRecords::keep = false;
  EXPECT_EQ(LevelRecords::find(2), nullptr);
  LevelRecords::addAttempt(2);
  EXPECT_EQ(readFile(file("records.json")), R"({"levels":{"2":{"attempts":5}}})");
}

GhostTrack sampleRun() {
  GhostTrack t;
  t.level = 4;
  t.finished = true;
  // Running, a jump and its landing, a tutorial slow-down, a revival back to a relive point.
  float x = 0.0f, y = 0.6f, vy = 0.0f;
  // A vy of 0 stands for being on the ground. A jump at 6 under a pull of 15 lasts about 0.8 s, or
  // 40 steps, so the jumps at 60 and 250 have landed before the slow-down at 150 and the move back
  // at 300. That move takes x from about 80 to 20 in a single step, far more than the usual 0.3.
  for (int i = 0; i < 400; ++i) {
    const float dt = (i >= 150 && i < 200) ? 0.002f : 0.02f;
    if (i == 60 || i == 250) vy = 6.0f;
    x += (vy != 0.0f ? 17.0f : 15.0f) * dt;
    if (vy != 0.0f) {
      y += vy * dt;
      vy -= 15.0f * dt;
      if (y <= 0.6f) {
        y = 0.6f;
        vy = 0.0f;
      }
    }
    if (i == 300) x = 20.0f;
    // Poses are quantised before they are stored, so a decoded track can be compared for exact
    // equality.
    t.poses.push_back(GhostTrack::quantise({x, y, 0.0f}));
  }
  return t;
}

TEST_F(RecordsTest, AGhostTrackComesBackStepForStepAtAboutAByteAStep) {
  const GhostTrack t = sampleRun();
  const std::string bytes = t.encode();
  // 400 poses must fit in fewer than 600 bytes, header included.
  EXPECT_LT(bytes.size(), t.poses.size() * 3 / 2) << "a step takes about a byte";
  GhostTrack back;
  std::string error;
  ASSERT_TRUE(GhostTrack::decode(bytes, back, error)) << error;
  EXPECT_EQ(back.level, 4);
  EXPECT_TRUE(back.finished);
  ASSERT_EQ(back.poses.size(), t.poses.size());
  for (size_t i = 0; i < t.poses.size(); ++i) ASSERT_EQ(back.poses[i], t.poses[i]) << "step " << i;
  // Ten ground steps of 15 * 0.02 bring x to 3.0 at index 9; quantising may be off by half a unit
  // at most.
  EXPECT_NEAR(GhostTrack::world(back.poses[9]).x, 3.0f, 0.5f / GhostTrack::UNIT);
  // 400 poses have 399 intervals between them, which makes 7.98 s. The slowed steps count as full
  // 0.02 s steps too.
  EXPECT_DOUBLE_EQ(back.seconds(), 399 * 0.02);

  // Cut short, with bytes after its end, or with a step it cannot hold: refused, never a crash.
  for (size_t cut : {size_t(0), size_t(3), size_t(9), size_t(13), bytes.size() / 2, bytes.size() - 1}) {
    GhostTrack partial;
    EXPECT_FALSE(GhostTrack::decode(bytes.substr(0, cut), partial, error)) << cut;
  }
  EXPECT_FALSE(GhostTrack::decode(bytes + "x", back, error));
  std::string badStep = bytes;
  badStep[bytes.size() - 1] = static_cast<char>(0x80);
  EXPECT_FALSE(GhostTrack::decode(badStep, back, error));
  std::string huge = bytes;
  // Four bytes of 0xFF give the same huge number in either byte order. Memory must not be reserved
  // for a count before it has been checked.
  huge[9] = huge[10] = huge[11] = huge[12] = static_cast<char>(0xFF);  // a count beyond any run
  EXPECT_FALSE(GhostTrack::decode(huge, back, error));
}

TEST_F(RecordsTest, TheBestRunBecomesTheGhost) {
  GhostTrack finishedSlow, finishedFast, far, near;
  finishedSlow.finished = finishedFast.finished = true;
  // Just the number of poses matters between two finished runs: 200 steps beat 300, whatever the
  // poses hold.
  finishedSlow.poses.resize(300);
  finishedFast.poses.resize(200);
  // This run ends at 30 after reaching 80, so it beats the other's 50 only when the furthest point
  // is compared and not the last.
  far.poses = {GhostTrack::quantise({0, 0, 0}), GhostTrack::quantise({80, 0, 0}), GhostTrack::quantise({30, 0, 0})};
  near.poses = {GhostTrack::quantise({0, 0, 0}), GhostTrack::quantise({50, 0, 0})};
  struct Case {
    const char* what;
    const GhostTrack& run;
    const GhostTrack* best;
    bool beats;
  };
  const Case cases[] = {
      {"any run when there is no ghost", near, nullptr, true},
      {"a faster finish", finishedFast, &finishedSlow, true},
      {"a slower finish", finishedSlow, &finishedFast, false},
      {"a finish over a run that did not finish", finishedSlow, &far, true},
      {"a run that got further (its furthest point counts)", far, &near, true},
      {"a run that got less far", near, &far, false},
      {"no unfinished run over a finished one", far, &finishedSlow, false},
  };
  for (const Case& c : cases) EXPECT_EQ(GhostTrack::beats(c.run, c.best), c.beats) << c.what;
}

TEST_F(RecordsTest, AnUnreadableGhostIsKeptAsideAndTheSwitchDefaultsToOn) {
  GhostTrack t = sampleRun();
  ASSERT_TRUE(t.save());
  ASSERT_TRUE(GhostTrack::load(4));
  // A level without a ghost file simply gives nothing.
  EXPECT_FALSE(GhostTrack::load(5));
  // The copy decodes well but names level 4 inside, so loading it as level 5 must refuse it and
  // set it aside.
  std::filesystem::copy_file(file("ghost_4.bin"), file("ghost_5.bin"));  // another level's ghost
  writeFile(file("ghost_6.bin"), "RGH1 and then nothing sensible");
  restart();
  EXPECT_FALSE(GhostTrack::load(5));
  EXPECT_FALSE(GhostTrack::load(6));
  EXPECT_EQ(corruptCopies("ghost_5.bin"), 1);
  EXPECT_EQ(corruptCopies("ghost_6.bin"), 1);
  // Setting the two bad files aside must leave the good one in place and loadable.
  EXPECT_TRUE(GhostTrack::load(4));

  EXPECT_TRUE(comm::GhostSwitch::getStatus());
  EXPECT_FALSE(std::filesystem::exists(file("ghost_status")));  // nothing written until it is turned
  comm::GhostSwitch::setStatus(false);
  EXPECT_EQ(readFile(file("ghost_status")), "false");
  restart();
  EXPECT_FALSE(comm::GhostSwitch::getStatus());
  // A text that is neither "true" nor "false" brings back the default, on, even though the switch
  // was off before, and the file is set aside.
  writeFile(file("ghost_status"), "maybe");
  restart();
  EXPECT_TRUE(comm::GhostSwitch::getStatus());
  EXPECT_EQ(corruptCopies("ghost_status"), 1);
}

}  // namespace
