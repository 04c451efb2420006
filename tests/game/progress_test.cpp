/*
 * Pins down how the player's progress record is created, read, mended, set aside and saved, and
 * then how the record behaves in memory. The file tests share one path: put a file in the data
 * folder, call restart() to drop the statics and bring the engine and tables back, then call
 * GameData::InitUserInfo(), the step that reads or creates the record. Results are judged by the
 * bytes on disk, the log lines and the JSON lines left by the analytics and attribution services.
 * The later tests build a bare UserInfo, or call the weighted draw, and check level, skin, gold
 * and boundary rules.
 */
#include "game/DataTestEnv.h"

#include "data/DataCenter.h"
#include "data/GameData.h"
#include "data/UserInfo.h"
#include "eng/Engine.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace {

using comm::GameData;
using nlohmann::json;

// Compared byte for byte with the saved file, so member order and the lack of spaces count. The
// stored level is 1 here, while a bare UserInfo holds 0.
constexpr const char* kNewPlayerFile = R"({"gold":0,"skinlist":["r1"],"skin":"r1","_leve":1})";

class ProgressTest : public DataTestEnv {
 protected:
  // InitUserInfo() is left to the tests, so that a test can place a file before the record is
  // read.
  void SetUp() override {
    DataTestEnv::SetUp();
    DataCenter::Init();
  }

  std::filesystem::path progressFile() const { return dataDir / "sdk_runer_userinfo"; }

  // Levels come back in file order, so back() is the latest report. A line without "call" makes
  // at() throw, which fails the test.
  std::vector<int> reportedLevels() const {
    std::vector<int> levels;
    for (const json& line : serviceLines("analytics.jsonl")) {
      if (line.at("call") == "userLevel") levels.push_back(line.at("level").get<int>());
    }
    return levels;
  }

  std::vector<json> attributionEvents() const {
    std::vector<json> events;
    for (const json& line : serviceLines("attribution.jsonl")) {
      if (line.at("call") == "richEvent") events.push_back(line);
    }
    return events;
  }

  // Matches by prefix because the part after "corrupt-" is not fixed. The directory order is
  // unspecified, so callers check that there is exactly one entry before they use index 0. The
  // iterator throws if the folder does not exist.
  std::vector<std::filesystem::path> quarantined() const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir)) {
      if (entry.path().filename().string().rfind("sdk_runer_userinfo.corrupt-", 0) == 0) {
        files.push_back(entry.path());
      }
    }
    return files;
  }

  /// A restart of the process: the statics are gone, the files stay.
  void restart() {
    // Old state goes first, then the engine starts, then the tables load. The user record stays
    // unread until the test calls InitUserInfo().
    resetGameState();
    startEngine(RUNNER_TEST_ASSETS "/game");
    DataCenter::Init();
  }
};

TEST_F(ProgressTest, FirstStartCreatesSavesAndReportsLevelOneOnce) {
  // There is no record before InitUserInfo(), so anything that dereferences Userinfo() has to come
  // after it.
  ASSERT_EQ(GameData::Userinfo(), nullptr);
  GameData::InitUserInfo();
  EXPECT_EQ(readFile(progressFile()), kNewPlayerFile);
  EXPECT_EQ(reportedLevels(), std::vector<int>{1});
  const std::vector<json> events = attributionEvents();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].at("name"), "af_level_achieved_1");
  EXPECT_EQ(events[0].at("params"), (json{{"af_level", "1"}}));
  EXPECT_EQ(GameData::Userinfo()->Level(), 1);
  EXPECT_EQ(GameData::Userinfo()->skin, "r1");
}

TEST_F(ProgressTest, SecondStartReadsTheFileWritesAndReportsNothing) {
  GameData::InitUserInfo();
  GameData::Userinfo()->gold = 42;
  GameData::Userinfo()->skinlist.push_back("r2");
  GameData::Userinfo()->skin = "r2";
  // Going through the setter also reports the rise from 1 to 3. That is why the line counts for
  // the second start are taken further down and not before this call.
  GameData::Userinfo()->Level(3);
  GameData::SaveUserinfo();
  const std::string saved = readFile(progressFile());
  EXPECT_EQ(saved, R"({"gold":42,"skinlist":["r1","r2"],"skin":"r2","_leve":3})");
  const auto writeTime = std::filesystem::last_write_time(progressFile());

  restart();
  // Counted after the restart and just before InitUserInfo(), so lines written by the start itself
  // cannot be mistaken for reports from reading the record.
  const size_t analyticsLines = serviceLines("analytics.jsonl").size();
  const size_t attributionLines = serviceLines("attribution.jsonl").size();
  GameData::InitUserInfo();
  userData::UserInfo* info = GameData::Userinfo();
  EXPECT_EQ(info->gold, 42);
  EXPECT_EQ(info->skinlist, (std::vector<std::string>{"r1", "r2"}));
  EXPECT_EQ(info->skin, "r2");
  EXPECT_EQ(info->_leve, 3);
  EXPECT_EQ(readFile(progressFile()), saved);
  // Equal text would also result from writing the same record again; the unchanged write time
  // shows that no write took place.
  EXPECT_EQ(std::filesystem::last_write_time(progressFile()), writeTime);
  EXPECT_EQ(serviceLines("analytics.jsonl").size(), analyticsLines);
  EXPECT_EQ(serviceLines("attribution.jsonl").size(), attributionLines);
}

TEST_F(ProgressTest, UnreadableFileIsMovedAsideAndANewPlayerStarts) {
  // The later entries are valid JSON with a wrong type. A number is not taken from the string
  // "12", 1.5 is not cut to 1, 99999999999 is refused because it exceeds a 32-bit int, and neither
  // null nor true is converted.
  const std::vector<std::string> corrupt = {
      "",
      "not json",
      R"({"gold":0,"skinlist":["r1"],"sk)",
      "[1,2]",
      R"({"gold":"12","skinlist":["r1"],"skin":"r1","_leve":1})",
      R"({"gold":1.5})",
      R"({"gold":99999999999})",
      R"({"skinlist":"r1"})",
      R"({"skinlist":["r1",7]})",
      R"({"skin":null})",
      R"({"_leve":true})",
  };
  for (const std::string& text : corrupt) {
    // Emptying the folder removes the copy set aside for the previous text; otherwise the count of
    // one below would fail from the second round on.
    std::filesystem::remove_all(dataDir);
    writeFile(progressFile(), text);
    restart();
    GameData::InitUserInfo();
    const std::vector<std::filesystem::path> moved = quarantined();
    ASSERT_EQ(moved.size(), 1u) << text;
    EXPECT_EQ(readFile(moved[0]), text);
    EXPECT_EQ(readFile(progressFile()), kNewPlayerFile) << text;
    EXPECT_EQ(reportedLevels(), std::vector<int>{1}) << text;
    // The log may hold lines from other parts of the engine, so just those with this prefix are
    // counted. One bad file must give one line.
    size_t gameLines = 0;
    for (const std::string& line : logLines()) {
      gameLines += line.rfind("progress: sdk_runer_userinfo unreadable", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(gameLines, 1u) << text;
  }
}

// A sound record is read exactly as it is, even one that lacks members (they keep their creation
// values) or stores the level 0 (read as 1).
TEST_F(ProgressTest, ASoundRecordIsReadExactlyAsItIsAndNothingIsWritten) {
  struct Case {
    std::string text;
    int gold;
    std::vector<std::string> skinlist;
    std::string skin;
    // Compared with the raw field, because calling Level() would turn a stored 0 into 1 and hide
    // what was read.
    int leve;
  };
  // Missing members come out as gold 0, skin "r1" and level 0. The fourth record shows that the
  // worn skin falls back to "r1" and not to the first one listed, "r2", and that the list keeps
  // its order. An unknown member is no fault, and level 99 is not capped.
  const std::vector<Case> cases = {
      {R"({"gold":42,"skinlist":["r1","r2"],"skin":"r2","_leve":3})", 42, {"r1", "r2"}, "r2", 3},
      {R"({"skinlist":["r1"]})", 0, {"r1"}, "r1", 0},
      {R"({"gold":5,"skinlist":["r2"],"skin":"r2","_leve":0})", 5, {"r2"}, "r2", 0},
      {R"({"skinlist":["r2","r1"],"_leve":4,"extra":true})", 0, {"r2", "r1"}, "r1", 4},
      {R"({"gold":0,"skinlist":["r1"],"skin":"r1","_leve":99})", 0, {"r1"}, "r1", 99},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dataDir);
    writeFile(progressFile(), c.text);
    restart();
    GameData::InitUserInfo();
    userData::UserInfo* info = GameData::Userinfo();
    EXPECT_EQ(info->gold, c.gold) << c.text;
    EXPECT_EQ(info->skinlist, c.skinlist) << c.text;
    EXPECT_EQ(info->skin, c.skin) << c.text;
    EXPECT_EQ(info->_leve, c.leve) << c.text;
    // A save would show here for the short records, since a saved record carries all four members.
    EXPECT_EQ(readFile(progressFile()), c.text);
    EXPECT_TRUE(quarantined().empty());
    EXPECT_TRUE(reportedLevels().empty());
    for (const std::string& line : logLines()) EXPECT_EQ(line.rfind("progress:", 0), std::string::npos) << line;
  }
}

// A record that reads but is not sound becomes the nearest sound one: it is saved so, the original
// is kept aside, one line says what changed, and the next start reads the saved record as it is.
TEST_F(ProgressTest, AnUnsoundRecordIsReadAsTheNearestSoundOneAndTheOriginalKeptAside) {
  struct Case {
    std::string text;
    std::string sound;
    // The text expected inside the parentheses of the log line. Several repairs are joined with ",
    // " in the order gold, level, unknown skins, nothing owned, worn skin.
    std::string change;
  };
  // The skin list is mended before the worn skin is checked. With ["r2","r9"] and "r9" worn, "r9"
  // is dropped first, then found not to be owned, and "r2" is worn. With an empty list "r1" is
  // given first and can then be worn. A negative level becomes 1, but the missing level of {}
  // stays 0. In the last record the newline must be logged as a backslash and an n, which keeps
  // the message on one line.
  const std::vector<Case> cases = {
      {R"({"gold":-500,"skinlist":["r1"],"skin":"r1","_leve":3})", R"({"gold":0,"skinlist":["r1"],"skin":"r1","_leve":3})",
       "gold -500 made 0"},
      {R"({"gold":7,"skinlist":["r1"],"skin":"r1","_leve":-2})", R"({"gold":7,"skinlist":["r1"],"skin":"r1","_leve":1})",
       "level -2 made 1"},
      {R"({"gold":7,"skinlist":["r1","r9","r2"],"skin":"r2","_leve":2})",
       R"({"gold":7,"skinlist":["r1","r2"],"skin":"r2","_leve":2})", R"(unknown skin "r9" dropped)"},
      {R"({"gold":7,"skinlist":["r2","r1","r2"],"skin":"r1","_leve":2})",
       R"({"gold":7,"skinlist":["r2","r1"],"skin":"r1","_leve":2})", R"(skin "r2" listed twice)"},
      {R"({"gold":7,"skinlist":["r1"],"skin":"r2","_leve":2})", R"({"gold":7,"skinlist":["r1"],"skin":"r1","_leve":2})",
       R"(worn skin "r2" not owned: "r1" worn)"},
      {R"({"gold":7,"skinlist":["r2","r9"],"skin":"r9","_leve":2})", R"({"gold":7,"skinlist":["r2"],"skin":"r2","_leve":2})",
       R"(unknown skin "r9" dropped, worn skin "r9" not owned: "r2" worn)"},
      {R"({"gold":7,"skinlist":[],"skin":"r2","_leve":2})", R"({"gold":7,"skinlist":["r1"],"skin":"r1","_leve":2})",
       R"(no skin owned: "r1" given, worn skin "r2" not owned: "r1" worn)"},
      {"{}", R"({"gold":0,"skinlist":["r1"],"skin":"r1","_leve":0})", R"(no skin owned: "r1" given)"},
      {R"({"gold":-1,"skinlist":["r9\n"],"skin":"r9\n","_leve":-1})", R"({"gold":0,"skinlist":["r1"],"skin":"r1","_leve":1})",
       R"(gold -1 made 0, level -1 made 1, unknown skin "r9\n" dropped, no skin owned: "r1" given, worn skin "r9\n" not owned: "r1" worn)"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(dataDir);
    writeFile(progressFile(), c.text);
    restart();
    GameData::InitUserInfo();
    // Memory and disk are checked separately, since a repair made in just one of them would be
    // lost or undone at the next start.
    EXPECT_EQ(GameData::Userinfo()->toJson(), c.sound) << c.text;
    EXPECT_EQ(readFile(progressFile()), c.sound) << c.text;
    const std::vector<std::filesystem::path> aside = quarantined();
    ASSERT_EQ(aside.size(), 1u) << c.text;
    EXPECT_EQ(readFile(aside[0]), c.text);
    std::vector<std::string> said;
    // Lines from the store ("save:") are gathered too, so a second message about the same repair
    // would fail the count of one.
    for (const std::string& line : logLines())
      if (line.rfind("progress:", 0) == 0 || line.rfind("save:", 0) == 0) said.push_back(line);
    ASSERT_EQ(said.size(), 1u) << c.text;
    EXPECT_EQ(said[0], "progress: sdk_runer_userinfo read as the nearest sound record (" + c.change +
                           "); the original kept aside as " + aside[0].filename().string());
    EXPECT_TRUE(reportedLevels().empty()) << c.text;

    // A repaired record must itself pass as sound, or a second copy would be set aside here. This
    // includes the one from {}, which was saved with level 0.
    restart();
    GameData::InitUserInfo();
    EXPECT_EQ(GameData::Userinfo()->toJson(), c.sound);
    EXPECT_EQ(quarantined().size(), 1u) << c.text;
  }
}

TEST_F(ProgressTest, LevelSetterReportsOnlyARiseFromOneOrMore) {
  struct Case {
    int stored;
    int value;
    bool reported;
  };
  // A report needs a stored level of at least 1 and a higher new value. 3 to 4 reports 4; 4 to 4
  // and 4 to 2 are stored silently, and so is 0 to 5, because the stored level was below 1.
  const std::vector<Case> cases = {
      {3, 4, true}, {1, 2, true}, {4, 4, false}, {4, 2, false}, {0, 5, false}, {-1, 3, false},
  };
  for (const Case& c : cases) {
    userData::UserInfo info;
    info._leve = c.stored;
    // Reports from earlier cases stay in the same file, so the count is compared with the one just
    // before the call.
    const size_t before = reportedLevels().size();
    info.Level(c.value);
    EXPECT_EQ(info._leve, c.value);
    const std::vector<int> levels = reportedLevels();
    ASSERT_EQ(levels.size(), before + (c.reported ? 1 : 0)) << c.stored << " -> " << c.value;
    if (c.reported) {
      EXPECT_EQ(levels.back(), c.value);
    }
  }
  const std::vector<json> events = attributionEvents();
  // The two reporting cases come first in the table, so event 0 belongs to 3 to 4 and event 1 to 1
  // to 2.
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].at("name"), "af_level_achieved_4");
  EXPECT_EQ(events[0].at("params"), (json{{"af_level", "4"}}));
}

TEST_F(ProgressTest, StoredZeroReadsAsOne) {
  userData::UserInfo info;
  EXPECT_EQ(info._leve, 0);
  EXPECT_EQ(info.Level(), 1);
  // The getter writes the 1 back, so merely asking for the level changes what a later save stores.
  EXPECT_EQ(info._leve, 1);
}

TEST_F(ProgressTest, ToStringPrintsTheRawLevelBeforeNormalising) {
  userData::UserInfo info;
  info.gold = 5;
  info.skinlist = {"r1", "r2"};
  info.skin = "r2";
  EXPECT_EQ(info.ToString(), "userinfo gold:5 skinlist:{0:r1,1:r2} skin:r2_level:0 Level:1");
  // The first call printed the raw 0 and then normalised it while printing Level, so the same call
  // now shows 1 in both places.
  EXPECT_EQ(info.ToString(), "userinfo gold:5 skinlist:{0:r1,1:r2} skin:r2_level:1 Level:1");
  info.skinlist = {"r1"};
  EXPECT_EQ(info.ToString(), "userinfo gold:5 skinlist:{0:r1} skin:r2_level:1 Level:1");
}

TEST_F(ProgressTest, RowCachesFollowLevelAndSkin) {
  userData::UserInfo info;
  EXPECT_EQ(info.TollgateInfo()->level, 1);
  // Written straight to the field, past the setter, so the cached row has to be checked against
  // the current level when it is asked for.
  info._leve = 3;
  // Compares pointers: the row must be the table's own object and not a copy.
  EXPECT_EQ(info.TollgateInfo(), DataCenter::dataCeneter->GetTollgateDataByLv(3));
  info._leve = 9;
  EXPECT_EQ(info.TollgateInfo(), nullptr);
  EXPECT_EQ(info.RoleData()->roleid, "r1");
  info.skin = "r2";
  EXPECT_EQ(info.RoleData()->name, "Mint");
  info.skin = "r7";
  // An unknown skin throws, whereas a level without a row gives a null pointer; callers have to
  // handle the two differently.
  EXPECT_THROW(info.RoleData(), std::out_of_range);
}

TEST_F(ProgressTest, WeightedDrawBoundaries) {
  // dnum 5: weights 0.5, 0.3, 0.2 for 2, 3, 5; dnum 10: weights 0, 1 for 7, 9.
  const DTimesData* row = DataCenter::dataCeneter->getDTimesDataByGetNum(5);
  // The boundary draws below count on a total of exactly 1, so that scaling by it leaves the draw
  // unchanged.
  ASSERT_EQ(row->probability[0] + row->probability[1] + row->probability[2], 1.0f);
  struct Case {
    int dnum;
    float draw;  // uniform in [0, 1], scaled by the row's total weight
    int times;
  };
  // Upper bounds belong to the lower entry: 0.5 still gives 2 and the next float above it gives 3;
  // likewise 0.8 gives 3 and the next float gives 5. With weights 0 and 1, a draw of exactly 0
  // gives 7, and the smallest positive float already gives 9.
  const std::vector<Case> cases = {
      {5, 0.0f, 2},
      {5, 0.25f, 2},
      {5, 0.5f, 2},
      {5, std::nextafter(0.5f, 1.0f), 3},
      {5, 0.8f, 3},
      {5, std::nextafter(0.8f, 1.0f), 5},
      {5, 1.0f, 5},
      {10, 0.0f, 7},
      {10, std::nextafter(0.0f, 1.0f), 9},
      {10, 1.0f, 9},
      {25, 0.7f, 4},
  };
  for (const Case& c : cases) {
    eng::Random::setOverride([draw = c.draw] { return draw; });
    EXPECT_EQ(GameData::getTimesByGetD(c.dnum), c.times) << "dnum " << c.dnum << " draw " << c.draw;
  }
}

TEST_F(ProgressTest, WeightedDrawWithTheSeededGeneratorStaysInTheRow) {
  for (int i = 0; i < 200; ++i) {
    const int times = GameData::getTimesByGetD(6);
    // Checks membership and not frequency, so the result does not hang on the sequence a seed
    // produces.
    EXPECT_TRUE(times == 2 || times == 3 || times == 5) << times;
  }
}

// Earned gold is added in full but never wraps the stored number round to a negative amount.
TEST(GoldCreditTest, AddsAndStopsAtTheLargestAmount) {
  constexpr int kMax = std::numeric_limits<int>::max();
  struct Case {
    int before;
    // Wider than the stored int, so an amount such as 5 times the maximum reaches creditGold()
    // intact. For kMax - 3 plus 10 the true sum is 7 too large and the result stops at kMax.
    long long amount;
    int after;
  } cases[] = {
      {5, 10, 15},
      {0, 0, 0},
      {kMax - 3, 10, kMax},
      {kMax, 5LL * kMax, kMax},
      {7, -3, 7},  // nothing earned takes nothing away
  };
  for (const Case& c : cases) {
    userData::UserInfo u;
    u.gold = c.before;
    u.creditGold(c.amount);
    EXPECT_EQ(u.gold, c.after) << c.before << " + " << c.amount;
  }
}

}  // namespace
