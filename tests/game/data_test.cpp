/*
 * Runs the data tables through DataCenter, from JSON text to cached rows, and pins both the values
 * it returns and the one-line errors it raises. Tables load on first request rather than in Init,
 * so a test can swap the asset files with startEngineWithAssets and then ask for the table. The
 * loader is one static instance that remembers what it has loaded and, for some tables, that a
 * load failed; loadError therefore resets it before each attempt. Small fixture tables serve the
 * lookup tests, while the later fixtures read the shipped tables or replace one of them.
 */
#include "game/DataTestEnv.h"

#include "data/DataCenter.h"
#include "eng/Error.h"
#include "eng/Resources.h"
#include "levels/LevelCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The instance fetched here stays usable after startEngineWithAssets, but only tables not yet
// requested come from the new files. A test must therefore swap the assets before its first call
// to the getter concerned.
class DataCenterTest : public DataTestEnv {
 protected:
  void SetUp() override {
    DataTestEnv::SetUp();
    DataCenter::Init();
    dc = DataCenter::dataCeneter;
  }

  DataCenter* dc = nullptr;
};

// The unquoting is two plain text passes: the first drops a quote directly before "[", the second
// a quote directly after "]". Neither knows JSON strings, and neither repeats on its own output.
// So ""[ loses one quote and keeps the other, while ]""[ becomes ]"[ after the first pass and ][
// after the second.
TEST(DataCenterUnquote, RemovesQuotesBeforeOpeningAndAfterClosingBrackets) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {R"({"times":"[2,3,5]"})", R"({"times":[2,3,5]})"},
      {R"({"times":[2,3,5]})", R"({"times":[2,3,5]})"},
      {R"({"name":"plain"})", R"({"name":"plain"})"},
      {R"(""[)", R"("[)"},            // only the quote touching the bracket goes
      {R"(]"")", R"(]")"},
      {R"("[a]" "]")", R"([a] "])"},  // purely textual: also inside ordinary strings
      {R"(]""[)", R"(][)"},            // the second pass sees what the first one left
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DataCenter::unquoteArrays(c.text), c.expected) << c.text;
  }
}

// The highest fixture level is 3 and its row has id 13, so a lookup that used the id instead of
// the level would fail here. A level without a row gives null, not an exception.
TEST_F(DataCenterTest, LevelTableLookupsAndRowProperties) {
  EXPECT_EQ(dc->GetTollgateDataByLv(4), nullptr);
  TollgateData* last = dc->GetTollgateDataByLv(3);
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->id, 13);
  EXPECT_EQ(last->ToString(), "id:13 scenename:level3 Level:3");
  // Held by reference so that the address check below can tell a string kept in the row from one
  // built anew on each call.
  const std::string& url = last->Url();
  EXPECT_EQ(url, "map/level3");
  EXPECT_EQ(&last->Url(), &url);

  std::vector<TollgateData>& rows = dc->GetTollgateDataList();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].level, 1);
  // The lookup map points into this vector, so adding, removing or reordering rows through the
  // returned reference could leave those pointers dangling or on the wrong row.
  EXPECT_EQ(&rows[2], last);  // the map and the list share the rows
  EXPECT_EQ(dc->GetTollgateObj().size(), 3u);
}

// Missing keys are handled in two ways: skins and messages throw std::out_of_range, while events
// return null like levels do. Callers of the event lookup must therefore test the pointer, and
// callers of the other two must be sure of the key.
TEST_F(DataCenterTest, KeyedLookupsAndMissingKeys) {
  EXPECT_EQ(dc->getRoleDataByRoleID("r2")->name, "Mint");
  EXPECT_THROW(dc->getRoleDataByRoleID("r9"), std::out_of_range);
  EXPECT_EQ(dc->getCountDataByID(3)->eventID, "Skin_Buy");
  EXPECT_EQ(dc->getCountDataByID(2), nullptr);
  EXPECT_EQ(dc->getLanguageByKey(2), "Not enough gold");
  EXPECT_THROW(dc->getLanguageByKey(3), std::out_of_range);
  MusicData* coin = dc->getMusicObj().at("m8");
  EXPECT_EQ(coin->Url(), "music/coin");

  std::vector<ShopData>& shop = dc->getShopDataList();
  ASSERT_EQ(shop.size(), 2u);
  EXPECT_EQ(shop[0].roleid, "r2");  // file order
  // Compares addresses, not contents: a shop row resolves its skin to the very row that the skin
  // table hands out.
  EXPECT_EQ(shop[0].Role(), dc->getRoleDataByRoleID("r2"));
}

// A second Init must be harmless, since callers may hold row pointers. The same instance and the
// same row address show that neither the loader nor its level table was rebuilt.
TEST_F(DataCenterTest, InitTwiceKeepsInstanceAndCaches) {
  TollgateData* row = dc->GetTollgateDataByLv(1);
  DataCenter::Init();
  EXPECT_EQ(DataCenter::dataCeneter, dc);
  EXPECT_EQ(DataCenter::dataCeneter->GetTollgateDataByLv(1), row);
}

TEST_F(DataCenterTest, QuotedAndBareArraysReadTheSame) {
  const std::vector<DTimesData>& rows = dc->getDTimesDataList();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].times, (std::vector<int>{2, 3, 5}));       // written as a string
  EXPECT_EQ(rows[1].times, (std::vector<int>{7, 9}));          // written as an array
  EXPECT_EQ(rows[2].probability, (std::vector<float>{1.0f}));  // a quoted float array
  // The first load logs the unquoted text.
  const std::string unquoted =
      DataCenter::unquoteArrays(*engine->resources().loadText("Data/DTimesData"));
  // The list fetched at the start of the test caused this one entry. The count must still be 1
  // after the next call, which shows that a repeated request is answered from the cache without
  // reading the file again.
  EXPECT_EQ(countLog(unquoted), 1u);
  dc->getDTimesDataList();
  EXPECT_EQ(countLog(unquoted), 1u);
}

// The row chosen is the last one whose start is not above the count: 9 lies between 5 and 10 and
// gets row 1, and 20 or more gets row 3 with no upper limit. A count of 4 matches no range, so it
// gets the last row, not the first.
TEST_F(DataCenterTest, MultiplierRangeLookup) {
  // Rows start at 5, 10 and 20; counts below the first row fall to the last row.
  const std::vector<std::pair<int, int>> cases = {
      {5, 1}, {9, 1}, {10, 2}, {19, 2}, {20, 3}, {100000, 3}, {4, 3}, {0, 3}, {-1, 3},
  };
  for (const auto& [dnum, id] : cases) {
    EXPECT_EQ(dc->getDTimesDataByGetNum(dnum)->id, id) << "dnum " << dnum;
  }
}

// The single row is both first and last. Counts of 30 and 31 reach it through its range, and -5, 0
// and 29 through the fallback to the last row.
TEST_F(DataCenterTest, OneRowMultiplierTableAnswersEveryCount) {
  startEngineWithAssets(
      {{"Data/DTimesData.json", R"({"ROW":[{"id":7,"dnum":30,"times":[2],"probability":[1]}]})"}});
  for (int dnum : {-5, 0, 29, 30, 31, 5000}) EXPECT_EQ(dc->getDTimesDataByGetNum(dnum)->id, 7);
}

// One replaced asset file, with its path relative to the asset root, and the error that loading it
// must give. The "*" form suits messages that end in the JSON parser's own wording.
struct BadTable {
  std::string file;
  std::string text;
  std::string expected;  // the exact message, or its start when it ends with "*"
};

// Requests the table named in the path, which triggers its load. Matching by substring lets
// "Data/TollgateData.txt.bak" select the level table too, so the case of an absent file works. A
// table without a line here would never be loaded, and loadError would report that nothing was
// thrown.
void loadTableOf(DataCenter& dc, const std::string& file) {
  if (file.find("TollgateData") != std::string::npos) dc.GetTollgateObj();
  if (file.find("RoleData") != std::string::npos) dc.getRoleDataByRoleID("r1");
  if (file.find("ShopData") != std::string::npos) dc.getShopDataList();
  if (file.find("MusicData") != std::string::npos) dc.getMusicObj();
  if (file.find("LanguageData") != std::string::npos) dc.getLanguageByKey(1);
  if (file.find("CountData") != std::string::npos) dc.getCountDataByID(1);
  if (file.find("DTimesData") != std::string::npos) dc.getDTimesDataList();
}

// The line a fresh loader refuses the table of `file` with, or "(nothing thrown)".
std::string loadError(const std::string& file) {
  // A used loader would hide the error, because it answers from its cache and does not retry every
  // failed load. The instance is read again from the static member after Init, not from a pointer
  // kept earlier.
  DataCenter::resetForTests();
  DataCenter::Init();
  try {
    loadTableOf(*DataCenter::dataCeneter, file);
  } catch (const eng::DataError& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

TEST_F(DataCenterTest, BadTablesRaiseOneLineNamingTableRowAndColumn) {
  const std::string role = R"({"roleid":"r1","name":"A","icon":"i","anim":"a","particle":"p","trail":"t"})";
  // Rows and array elements are numbered from 1 in the messages. The id 4294967296 is 2^32, which
  // would wrap to 0 in 32 bits if it were not refused. The message "[bracket first" is sound JSON
  // as written, but unquoting strips its opening quote and leaves invalid JSON, so no table text
  // may begin with "[". The path a/../../b is refused because it climbs above its starting folder.
  const std::vector<BadTable> cases = {
      {"Data/TollgateData.txt.bak", "{}", "Data/TollgateData: no such table"},
      {"Data/TollgateData.json", "{\"ROW\": [", "Data/TollgateData: not valid JSON: *"},
      {"Data/TollgateData.json", "[]", "Data/TollgateData: expected an object with a \"ROW\" array"},
      {"Data/TollgateData.json", "{\"row\": []}", "Data/TollgateData: member \"ROW\" missing"},
      {"Data/TollgateData.json", "{\"ROW\": {}}", "Data/TollgateData: member \"ROW\": expected an array"},
      {"Data/TollgateData.json",
       R"({"ROW":[{"id":1,"scenename":"a","level":1},{"id":2,"scenename":"b","level":2},
                  {"id":3,"scenename":"c","level":"3"}]})",
       "Data/TollgateData: row 3: column \"level\": expected an integer"},
      {"Data/TollgateData.json", R"({"ROW":[{"id":1,"scenename":"a","level":1.5}]})",
       "Data/TollgateData: row 1: column \"level\": expected an integer"},
      {"Data/TollgateData.json", R"({"ROW":[{"id":4294967296,"scenename":"a","level":1}]})",
       "Data/TollgateData: row 1: column \"id\": integer out of range"},
      {"Data/TollgateData.json", R"({"ROW":[{"id":1,"scenename":"../../etc","level":1}]})",
       "Data/TollgateData: row 1: column \"scenename\": unsafe resource path \"../../etc\""},
      {"Data/TollgateData.json", R"({"ROW":[7]})", "Data/TollgateData: row 1: expected an object"},
      {"Data/RoleData.json", R"({"ROW":[{"roleid":"r1","name":"A","icon":"i","anim":"a","particle":"p"}]})",
       "Data/RoleData: row 1: column \"trail\": missing"},
      {"Data/RoleData.json", R"({"ROW":[{"roleid":"r1","name":"A","icon":"/abs","anim":"a","particle":"p","trail":"t"}]})",
       "Data/RoleData: row 1: column \"icon\": unsafe resource path \"/abs\""},
      {"Data/RoleData.json", "{\"ROW\":[" + role + "," + role + "]}",
       "Data/RoleData: row 2: column \"roleid\": duplicate key \"r1\""},
      {"Data/MusicData.json", R"({"ROW":[{"id":"m1","res":"a/../../b","scene":"s","type":1}]})",
       "Data/MusicData: row 1: column \"res\": unsafe resource path \"a/../../b\""},
      {"Data/MusicData.json", R"({"ROW":[{"id":1,"res":"m1","scene":"s","type":1}]})",
       "Data/MusicData: row 1: column \"id\": expected a string"},
      {"Data/ShopData.json", R"({"ROW":[{"id":1,"roleid":"r1"}]})",
       "Data/ShopData: row 1: column \"price\": missing"},
      {"Data/CountData.json",
       R"({"ROW":[{"id":1,"eventID":"A","only":0},{"id":1,"eventID":"B","only":0}]})",
       "Data/CountData: row 2: column \"id\": duplicate key 1"},
      {"Data/LanguageData.json", R"({"ROW":[{"key":1,"value":"[bracket first","details":""}]})",
       "Data/LanguageData: not valid JSON: *"},
      {"Data/DTimesData.json", R"({"ROW":[{"id":1,"dnum":0,"times":[2,3],"probability":[1]}]})",
       "Data/DTimesData: row 1: column \"probability\": expected as many elements as \"times\""},
      {"Data/DTimesData.json", R"({"ROW":[{"id":1,"dnum":0,"times":[],"probability":[]}]})",
       "Data/DTimesData: row 1: column \"times\": expected at least one element"},
      {"Data/DTimesData.json", R"({"ROW":[{"id":1,"dnum":0,"times":[2,"x"],"probability":[1,1]}]})",
       "Data/DTimesData: row 1: column \"times\": element 2: expected an integer"},
      {"Data/DTimesData.json", R"({"ROW":[{"id":1,"dnum":0,"times":"2,3","probability":[1,1]}]})",
       "Data/DTimesData: row 1: column \"times\": expected an array"},
  };
  for (const BadTable& c : cases) {
    startEngineWithAssets({{c.file, c.text}});
    const std::string message = loadError(c.file);
    const std::string& expected = c.expected;
    // The star itself is cut off and only the text before it compared. A message shorter than that
    // prefix still fails, since substr then returns the whole message.
    if (expected.back() == '*') {
      EXPECT_EQ(message.substr(0, expected.size() - 1), expected.substr(0, expected.size() - 1)) << c.text;
    } else {
      EXPECT_EQ(message, expected) << c.text;
    }
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  }
}

// Rows enter the map one by one: the first "r1" is stored, the second raises the duplicate error,
// and "r3" is never reached. The table then counts as loaded, so the next calls find "A" and
// report "r3" as a missing key instead of raising the data error again.
TEST_F(DataCenterTest, FailedKeyedLoadKeepsPartialMapAndIsNotRetried) {
  startEngineWithAssets({{"Data/RoleData.json", R"({"ROW":[
      {"roleid":"r1","name":"A","icon":"i","anim":"a","particle":"p","trail":"t"},
      {"roleid":"r1","name":"B","icon":"i","anim":"a","particle":"p","trail":"t"},
      {"roleid":"r3","name":"C","icon":"i","anim":"a","particle":"p","trail":"t"}]})"}});
  EXPECT_THROW(dc->getRoleDataByRoleID("r1"), eng::DataError);
  EXPECT_EQ(dc->getRoleDataByRoleID("r1")->name, "A");
  EXPECT_THROW(dc->getRoleDataByRoleID("r3"), std::out_of_range);
}

// The row lacks its level. The first lookup raises the error and later lookups see an empty map
// and return null, but the list getter still throws rather than hand out an empty list.
TEST_F(DataCenterTest, FailedLevelTableParseLeavesNoList) {
  startEngineWithAssets({{"Data/TollgateData.json", R"({"ROW":[{"id":1,"scenename":"a"}]})"}});
  EXPECT_THROW(dc->GetTollgateDataByLv(1), eng::DataError);
  EXPECT_EQ(dc->GetTollgateDataByLv(1), nullptr);
  EXPECT_THROW(dc->GetTollgateDataList(), eng::DataError);
}

// Unlike the keyed tables, this one stays unloaded after a failure, so both getters raise the
// error. The text holds no quoted arrays, so unquoting leaves it unchanged and the log can be
// searched for it directly.
TEST_F(DataCenterTest, FailedArrayTableLoadIsTriedAgain) {
  const std::string text = R"({"ROW":[{"id":1,"dnum":0,"times":[2],"probability":[]}]})";
  startEngineWithAssets({{"Data/DTimesData.json", text}});
  EXPECT_THROW(dc->getDTimesDataList(), eng::DataError);
  EXPECT_THROW(dc->getDTimesDataByGetNum(3), eng::DataError);
  EXPECT_EQ(countLog(text), 2u);  // read (and logged) on each attempt
}

// An empty table loads without complaint, but the range lookup then has no last row to fall back
// on and must raise a data error.
TEST_F(DataCenterTest, EmptyMultiplierTableIsADataError) {
  startEngineWithAssets({{"Data/DTimesData.json", R"({"ROW":[]})"}});
  EXPECT_TRUE(dc->getDTimesDataList().empty());
  EXPECT_THROW(dc->getDTimesDataByGetNum(0), eng::DataError);
}

}  // namespace

namespace {

// Moves the engine from the fixture tables to the shipped assets before Init, so that every table
// requested through dc is the shipped one.
class ShippedTablesTest : public DataTestEnv {
 protected:
  void SetUp() override {
    DataTestEnv::SetUp();
    startEngine(RUNNER_ASSETS);
    DataCenter::Init();
    dc = DataCenter::dataCeneter;
  }

  DataCenter* dc = nullptr;
};

TEST_F(ShippedTablesTest, TablesLoadAndHoldTogether) {
  // Levels chain from 1 without gaps.
  const std::vector<TollgateData>& levels = dc->GetTollgateDataList();
  ASSERT_GE(levels.size(), 12u);
  // With N rows, finding each level from 1 to N also rules out duplicates: rows 1, 2, 2 would have
  // no level 3.
  for (size_t i = 0; i < levels.size(); ++i) {
    EXPECT_NE(dc->GetTollgateDataByLv(static_cast<int>(i) + 1), nullptr) << "level " << i + 1;
  }
  // Every shop row sells a skin of the skin table; the default skin exists and is free.
  EXPECT_NO_THROW(dc->getRoleDataByRoleID("r1"));
  for (ShopData& row : dc->getShopDataList()) {
    EXPECT_NO_THROW(row.Role()) << row.roleid;
    if (row.roleid == "r1") {
      EXPECT_EQ(row.price, 0);
    }
  }
  // Every sound the game plays has a row and a clip.
  for (const char* id : {"m1", "m4", "m5", "m6", "m7", "m8", "m9", "m10"}) {
    const auto& music = dc->getMusicObj();
    // Stops the test here on a missing row, because the at() call below would otherwise throw.
    ASSERT_EQ(music.count(id), 1u) << id;
    EXPECT_TRUE(engine->resources().resolve(music.at(id)->Url(), {".wav", ".ogg"})) << id;
  }
  for (int id = 1; id <= 15; ++id) EXPECT_NE(dc->getCountDataByID(id), nullptr) << "event " << id;
  for (int key : {1, 2, 4}) EXPECT_NO_THROW(dc->getLanguageByKey(key)) << "message " << key;
  // The level number takes the place of {0}, so losing the placeholder would leave a caption
  // without its level.
  EXPECT_EQ(dc->getLanguageByKey(1), "Level {0}");
  EXPECT_FALSE(dc->getDTimesDataList().empty());
}

}  // namespace

namespace {

// Values no sane table holds: the loader refuses each with one line, and levelcheck, running the
// same rules on the shipped tables with that one table replaced, reports the same line.
class TableRulesTest : public DataTestEnv {};

TEST_F(TableRulesTest, OutOfRangeValuesAreRefusedAlikeByTheLoaderAndLevelcheck) {
  struct Case {
    const char* file;
    std::string text;
    const char* expected;
  };
  const std::string r = R"("icon":"icons/r1","anim":"roles/r1","particle":"effects/r1","trail":"trails/r1")";
  // Each table breaks one rule that its type check alone would let pass, apart from the quoted
  // price. The quoted "[0]" is first unquoted to an array, then refused because its element is
  // below 1. Levels 1, 2, 4 fail at row 3, where 3 was due. Starts of 10 then 5 are refused
  // because the range lookup depends on ascending rows, and weights of 0 and 0 leave nothing to
  // draw from.
  const std::vector<Case> cases = {
      {"Data/ShopData.json", R"({"ROW":[{"id":1,"roleid":"r2","price":-500}]})",
       "Data/ShopData: row 1: column \"price\": must be at least 0 (is -500)"},
      {"Data/ShopData.json", R"({"ROW":[{"id":1,"roleid":"r2","price":"50"}]})",
       "Data/ShopData: row 1: column \"price\": expected an integer"},
      {"Data/ShopData.json", R"({"ROW":[{"id":1,"roleid":"r2","price":5},{"id":2,"roleid":"r99","price":5}]})",
       "Data/ShopData: row 2: column \"roleid\": \"r99\" is not a roleid of Data/RoleData"},
      {"Data/DTimesData.json", R"({"ROW":[{"id":1,"dnum":0,"times":[2,-3],"probability":[1,1]}]})",
       "Data/DTimesData: row 1: column \"times\": element 2: must be at least 1 (is -3)"},
      {"Data/DTimesData.json", R"({"ROW":[{"id":1,"dnum":0,"times":"[0]","probability":"[1]"}]})",
       "Data/DTimesData: row 1: column \"times\": element 1: must be at least 1 (is 0)"},
      {"Data/DTimesData.json", R"({"ROW":[{"id":1,"dnum":0,"times":[2,3],"probability":[-0.5,1]}]})",
       "Data/DTimesData: row 1: column \"probability\": element 1: must be at least 0 (is -0.5)"},
      {"Data/DTimesData.json", R"({"ROW":[{"id":1,"dnum":0,"times":[2,3],"probability":[0,0]}]})",
       "Data/DTimesData: row 1: column \"probability\": the elements add up to 0: nothing can be drawn"},
      {"Data/DTimesData.json", R"({"ROW":[{"id":1,"dnum":0,"times":[2],"probability":[1e300]}]})",
       "Data/DTimesData: row 1: column \"probability\": element 1: must be at most 1000000 (is 1e+300)"},
      {"Data/DTimesData.json",
       R"({"ROW":[{"id":1,"dnum":10,"times":[2],"probability":[1]},{"id":2,"dnum":5,"times":[3],"probability":[1]}]})",
       "Data/DTimesData: row 2: column \"dnum\": rows must be in ascending order (5 comes after 10)"},
      {"Data/TollgateData.json",
       R"({"ROW":[{"id":1,"scenename":"level1","level":1},{"id":2,"scenename":"level2","level":2},)"
       R"({"id":4,"scenename":"level4","level":4}]})",
       "Data/TollgateData: row 3: column \"level\": the levels must run 1..N without gaps: level 3 is missing"},
      {"Data/TollgateData.json", R"({"ROW":[{"id":1,"scenename":"level1","level":0}]})",
       "Data/TollgateData: row 1: column \"level\": must be at least 1 (is 0)"},
      {"Data/RoleData.json", "{\"ROW\":[{\"roleid\":\"r2\",\"name\":\"B\"," + r + "}]}",
       "Data/RoleData: column \"roleid\": no row holds \"r1\" (the skin every new player owns)"},
      {"Data/LanguageData.json", R"({"ROW":[{"key":1,"value":"Level {0}","details":""},{"key":4,"value":"Gold","details":""}]})",
       "Data/LanguageData: column \"key\": no row holds 2 (a message the game shows)"},
  };
  for (const Case& c : cases) {
    // The shipped tables, with this one replaced.
    std::map<std::string, std::string> files;
    // The other tables must be present and sound, because some rules cross tables: a shop row's
    // roleid is looked up in the skin table.
    for (const char* t : {"TollgateData", "RoleData", "ShopData", "MusicData", "LanguageData", "CountData", "DTimesData"})
      files[std::string("Data/") + t + ".json"] = readFile(std::string(RUNNER_ASSETS) + "/Data/" + t + ".json");
    // Has to follow the loop, which would otherwise overwrite the faulty text with the shipped
    // table.
    files[c.file] = c.text;
    startEngineWithAssets(files);
    const std::string message = loadError(c.file);
    EXPECT_EQ(message, c.expected) << c.text;
    const std::vector<std::string> problems = LevelCheck::checkTables(root / "assets");
    // Searches the list instead of comparing all of it, since one bad table can cause further
    // problems elsewhere: a skin table holding only "r2" may leave shop rows without their skin.
    EXPECT_NE(std::find(problems.begin(), problems.end(), c.expected), problems.end()) << c.text;
  }
}

// Init alone would prove nothing, as each table is checked when first requested. The skin table
// has no call of its own here; it comes in through the shop rows, whose roleids are checked
// against it.
TEST_F(TableRulesTest, ShippedTablesKeepEveryRule) {
  startEngine(RUNNER_ASSETS);
  DataCenter::Init();
  DataCenter& dc = *DataCenter::dataCeneter;
  EXPECT_NO_THROW(dc.GetTollgateObj());
  EXPECT_NO_THROW(dc.getShopDataList());
  EXPECT_NO_THROW(dc.getDTimesDataList());
  EXPECT_NO_THROW(dc.getMusicObj());
  EXPECT_NO_THROW(dc.getLanguageByKey(1));
  EXPECT_NO_THROW(dc.getCountDataByID(1));
}

}  // namespace
