// Boots the real game binary headless, as a new player and again as a returning one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "eng/Picture.h"
#include "eng/Resources.h"
#include "support/FlowAssets.h"
#include "support/RunGame.h"
#include "support/TestEngine.h"

namespace {

TEST(BootEndToEnd, FirstStartCreatesTheRecordAndReportsLevelOneOnce) {
  test::TempDir tmp;
  auto data = tmp.path() / "data";
  auto r = test::runGame(data, "until scene MainScene\ndump " + (tmp.path() / "a.json").string() + "\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(test::readFile(data / "sdk_runer_userinfo"), R"({"gold":0,"skinlist":["r1"],"skin":"r1","_leve":1})");
  EXPECT_EQ(test::readFile(data / "vibrator_status"), "true");

  std::string analytics = test::readFile(data / "analytics.jsonl");
  EXPECT_EQ(test::countLines(analytics, R"({"call":"start"})"), 1);
  EXPECT_EQ(test::countLines(analytics, R"({"call":"firstLaunch","ids":["First_Main"]})"), 1);
  EXPECT_EQ(test::countLines(analytics, R"({"call":"userLevel","level":1})"), 1);
  std::string attribution = test::readFile(data / "attribution.jsonl");
  EXPECT_EQ(test::countLines(attribution, R"({"call":"start"})"), 1);
  EXPECT_EQ(test::countLines(attribution, R"("name":"af_level_achieved_1")"), 1);
  // Keys and settings never reach the logs.
  EXPECT_EQ(analytics.find("Key"), std::string::npos);

  std::string dump = test::readFile(tmp.path() / "a.json");
  EXPECT_NE(dump.find(R"("scene":"MainScene")"), std::string::npos) << dump;
  EXPECT_NE(dump.find(R"("progress":{"gold":0,"skinlist":["r1"],"skin":"r1","_leve":1})"), std::string::npos) << dump;

  // Second start: the record is read, nothing is written and no level is reported.
  auto before = std::filesystem::last_write_time(data / "sdk_runer_userinfo");
  auto r2 = test::runGame(data, "until scene MainScene\n");
  ASSERT_EQ(r2.status, 0) << r2.out;
  EXPECT_EQ(std::filesystem::last_write_time(data / "sdk_runer_userinfo"), before);
  EXPECT_EQ(test::countLines(test::readFile(data / "analytics.jsonl"), R"("userLevel")"), 1);
  EXPECT_EQ(test::countLines(test::readFile(data / "attribution.jsonl"), "af_level_achieved"), 1);
}

// A progress file can name a level the table lacks (a build with more levels wrote it, or it was
// edited): the game starts on the nearest level below it, and the file keeps its value.
TEST(BootEndToEnd, AStoredLevelThatTheTableLacksShowsTheNearestLevelBelow) {
  struct Case {
    int stored;
    int shown;
  } cases[] = {{99, 12}, {13, 12}, {5, 5}};
  for (const Case& c : cases) {
    test::TempDir tmp;
    auto data = tmp.path() / "data";
    std::filesystem::create_directories(data);
    const std::string record = R"({"gold":40,"skinlist":["r1"],"skin":"r1","_leve":)" + std::to_string(c.stored) + "}";
    { std::ofstream(data / "sdk_runer_userinfo") << record; }
    auto dumpFile = tmp.path() / "a.json";
    auto r = test::runGame(data, "until scene MainScene\nwait 2\ndump " + dumpFile.string() + "\n");
    ASSERT_EQ(r.status, 0) << c.stored << r.out;
    std::string dump = test::readFile(dumpFile);
    EXPECT_NE(dump.find(R"("run":{"level":)" + std::to_string(c.shown) + ","), std::string::npos) << c.stored << dump;
    EXPECT_NE(dump.find(R"(Level )" + std::to_string(c.shown) + R"(")"), std::string::npos) << c.stored << dump;
    EXPECT_EQ(test::readFile(data / "sdk_runer_userinfo"), record) << c.stored;
  }
}

// A record that reads but is not sound (an unknown skin worn, a negative level): the menu is
// built whole from the nearest sound record, which is saved, and the original is kept aside.
TEST(BootEndToEnd, AnUnsoundRecordStartsFromTheNearestSoundOneAndKeepsTheOriginalAside) {
  struct Case {
    std::string record;
    std::string sound;
    int shown;
  } cases[] = {
      {R"({"gold":40,"skinlist":["r1","r9"],"skin":"r9","_leve":2})", R"({"gold":40,"skinlist":["r1"],"skin":"r1","_leve":2})", 2},
      {R"({"gold":40,"skinlist":["r1"],"skin":"r1","_leve":-2})", R"({"gold":40,"skinlist":["r1"],"skin":"r1","_leve":1})", 1},
  };
  for (const Case& c : cases) {
    test::TempDir tmp;
    auto data = tmp.path() / "data";
    std::filesystem::create_directories(data);
    { std::ofstream(data / "sdk_runer_userinfo") << c.record; }
    auto dumpFile = tmp.path() / "a.json";
    auto r = test::runGame(data, "until scene MainScene\nwait 2\ndump " + dumpFile.string() + "\n");
    ASSERT_EQ(r.status, 0) << r.out;
    std::string dump = test::readFile(dumpFile);
    EXPECT_NE(dump.find(R"("skin":"r1")"), std::string::npos) << dump;
    EXPECT_NE(dump.find(R"("music":"m1")"), std::string::npos) << dump;  // the menu's start ran to its end
    EXPECT_NE(dump.find("Level " + std::to_string(c.shown) + "\""), std::string::npos) << dump;
    EXPECT_EQ(test::readFile(data / "sdk_runer_userinfo"), c.sound);
    int aside = 0;
    for (const auto& e : std::filesystem::directory_iterator(data)) {
      if (e.path().filename().string().rfind("sdk_runer_userinfo.corrupt-", 0) != 0) continue;
      ++aside;
      EXPECT_EQ(test::readFile(e.path()), c.record);
    }
    EXPECT_EQ(aside, 1);
    EXPECT_EQ(test::countLines(test::readFile(data / "debug.log"), "progress: sdk_runer_userinfo read as the nearest sound record"), 1);
  }
}

// Links in the data folder that lead out of it are never followed: the game neither reads the
// record nor appends to the service logs through them, and says so in the debug log.
TEST(BootEndToEnd, LinksInTheDataFolderAreNeverFollowed) {
  namespace fs = std::filesystem;
  test::TempDir tmp;
  const fs::path data = tmp.path() / "data";
  const fs::path outside = tmp.path() / "outside";
  fs::create_directories(data);
  fs::create_directories(outside);
  const std::string record = R"({"gold":999,"skinlist":["r1"],"skin":"r1","_leve":9})";
  for (const char* name : {"sdk_runer_userinfo", "analytics.jsonl", "attribution.jsonl", "sound_status"}) {
    std::ofstream(outside / name) << (std::string(name) == "sdk_runer_userinfo" ? record : std::string("mine\n"));
    fs::create_symlink(outside / name, data / name);
  }
  auto dumpFile = tmp.path() / "a.json";
  auto r = test::runGame(data, "until scene MainScene\nwait 2\npress onMusic\nwait 2\ndump " + dumpFile.string() + "\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(test::readFile(dumpFile).find(R"("progress":{"gold":0,"skinlist":["r1"],"skin":"r1","_leve":1})"), std::string::npos);
  EXPECT_EQ(test::readFile(outside / "sdk_runer_userinfo"), record);
  for (const char* name : {"analytics.jsonl", "attribution.jsonl", "sound_status"}) EXPECT_EQ(test::readFile(outside / name), "mine\n") << name;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / "sdk_runer_userinfo")));
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(data / "sound_status")));
  const std::string log = test::readFile(data / "debug.log");
  EXPECT_EQ(test::countLines(log, "save: cannot read " + (data / "sdk_runer_userinfo").string() + ": not a regular file"), 1) << log;
  EXPECT_EQ(test::countLines(log, "services: " + (data / "analytics.jsonl").string() + " is not a regular file"), 1) << log;
  EXPECT_EQ(test::countLines(log, "services: " + (data / "attribution.jsonl").string() + " is not a regular file"), 1) << log;
}

// A message that a screen shows and the text table lacks ends the game at boot, as bad data, before
// the main menu starts: no caption without its level, no fail panel showing no gold.
TEST(BootEndToEnd, AMissingMessageEndsTheGameBeforeAnyScreen) {
  namespace fs = std::filesystem;
  test::TempDir tmp;
  const fs::path assets = tmp.path() / "assets";
  fs::create_directories(assets / "Data");
  for (const auto& e : fs::directory_iterator(RUNNER_ASSETS))
    if (e.path().filename() != "Data") fs::create_directory_symlink(e.path(), assets / e.path().filename());
  for (const auto& e : fs::directory_iterator(fs::path(RUNNER_ASSETS) / "Data"))
    if (e.path().filename() != "LanguageData.json") fs::create_symlink(e.path(), assets / "Data" / e.path().filename());
  const std::string rows[] = {R"({"key":1,"value":"Level {0}","details":""})", R"({"key":2,"value":"Not enough gold","details":""})",
                              R"({"key":4,"value":"Gold: {0}","details":""})"};
  const int keys[] = {1, 2, 4};
  for (int missing = 0; missing < 3; ++missing) {
    std::string table = R"({"ROW":[)";
    for (int i = 0, n = 0; i < 3; ++i)
      if (i != missing) table += (n++ ? "," : "") + rows[i];
    { std::ofstream(assets / "Data" / "LanguageData.json") << table << "]}"; }
    const fs::path data = tmp.path() / ("data" + std::to_string(missing));
    auto r = test::runGame(data, "until scene MainScene\n", "", assets.string());
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_EQ(r.out, "runner: bad data: Data/LanguageData: column \"key\": no row holds " + std::to_string(keys[missing]) +
                         " (a message the game shows)\n");
    const std::string log = test::readFile(data / "debug.log");
    EXPECT_EQ(test::countLines(log, "Main_Show"), 0) << log;  // the main menu never started
  }
}

TEST(BootEndToEnd, BadCommandsAndBadDataGetOneClearLine) {
  test::TempDir tmp;
  struct Case {
    std::string script;
    int status;
    std::string expected;
  } cases[] = {
      {"wait 2\nfrobnicate\n", 1, "script:2: unknown command 'frobnicate'"},
      {"# comment\n\nclick nothing_here\n", 1, "script:3: no active, interactable button named nothing_here"},
      {"until scene Nowhere 5\n", 1, "script:1: timed out after 5 frames"},
      {"wait nans\n", 1, "script:1: bad duration 'nans'"},
      {"wait infs\n", 1, "script:1: bad duration 'infs'"},
      {"wait 1e12s\n", 1, "script:1: duration '1e12s' is too long"},
  };
  for (const auto& c : cases) {
    auto r = test::runGame(tmp.path() / "d", c.script);
    EXPECT_EQ(r.status, c.status) << c.script << r.out;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
  }
  // A bad option, an empty value (not taken for the default) and a script that is a folder.
  const std::string folderScript = "--script '" + tmp.path().string() + "'";
  for (const std::string& args : {std::string("--seed x"), std::string("--data-dir ''"), std::string("--script ''"), folderScript}) {
    auto bad = test::runGame(tmp.path() / "d", "wait 1\n", args);
    EXPECT_EQ(bad.status, 2) << args << bad.out;
  }
  // A data folder that cannot be made: nothing runs with progress that would be lost.
  { std::ofstream(tmp.path() / "afile") << "x"; }
  auto noFolder = test::runGame(tmp.path() / "d", "wait 1\n", "--data-dir '" + (tmp.path() / "afile" / "x").string() + "'");
  EXPECT_EQ(noFolder.status, 1) << noFolder.out;
  EXPECT_NE(noFolder.out.find("the data folder cannot be made"), std::string::npos) << noFolder.out;
  EXPECT_EQ(test::countLines(noFolder.out, ""), 1) << noFolder.out;

  // A broken table ends the program with one line naming it.
  auto assets = tmp.path() / "assets";
  std::filesystem::copy(RUNNER_ASSETS, assets, std::filesystem::copy_options::recursive);
  { std::ofstream(assets / "Data/TollgateData.json") << R"({"ROW":[{"id":1,"scenename":"level1","level":"one"}]})"; }
  auto broken = test::runGame(tmp.path() / "d2", "until scene MainScene\n", "", assets.string());
  EXPECT_EQ(broken.status, 1) << broken.out;
  EXPECT_NE(broken.out.find("TollgateData"), std::string::npos) << broken.out;
  EXPECT_EQ(test::countLines(broken.out, ""), 1) << broken.out;
}

// `--fps` puts the frame-time overlay on every scene: white text over the upper-left corner of the
// main menu, which is not there without it.
TEST(BootEndToEnd, TheFpsOptionDrawsTheFrameTimeOverlay) {
  test::TempDir tmp;
  for (const char* option : {"", "--fps"}) {
    auto data = tmp.path() / (std::string("data") + option);
    auto r = test::runGame(data, "until scene MainScene\nwait 30\nscreenshot " +
                                     (tmp.path() / (std::string("menu") + option + ".png")).string() + "\nwait 1\n",
                           option, RUNNER_ASSETS, true);
    ASSERT_EQ(r.status, 0) << option << r.out;
  }
  eng::Resources pictures(tmp.path());
  const eng::Picture* plain = pictures.loadPicture("menu");
  const eng::Picture* overlay = pictures.loadPicture("menu--fps");
  ASSERT_TRUE(plain && overlay);
  ASSERT_EQ(plain->width, overlay->width);
  // The label is as high as a tenth of the screen, from the upper-left corner.
  int turnedWhite = 0;
  for (int y = 0; y < plain->height / 10; ++y)
    for (int x = 0; x < plain->width / 2; ++x) {
      size_t i = (static_cast<size_t>(y) * static_cast<size_t>(plain->width) + static_cast<size_t>(x)) * 4;
      auto white = [&](const eng::Picture* p) { return p->rgba[i] > 235 && p->rgba[i + 1] > 235 && p->rgba[i + 2] > 235; };
      if (white(overlay) && !white(plain)) ++turnedWhite;
    }
  EXPECT_GT(turnedWhite, 2000);
}

}  // namespace

namespace {

// An asset root whose entries link to the fixture assets, but for one file written here.
std::filesystem::path assetsWith(const std::filesystem::path& base, const std::filesystem::path& at, const std::string& rel,
                                 const std::string& text) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(rel).parent_path();
  fs::create_directories(at / folder);
  for (const auto& e : fs::directory_iterator(base))
    if (e.path().filename() != folder.begin()->string()) fs::create_symlink(fs::canonical(e.path()), at / e.path().filename());
  for (const auto& e : fs::directory_iterator(base / folder))
    if (e.path().filename() != fs::path(rel).filename()) fs::create_symlink(fs::canonical(e.path()), at / folder / e.path().filename());
  std::ofstream(at / rel, std::ios::binary) << text;
  return at;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace

// Numbers beyond double or float range, and map numbers far outside any level, end the game with
// one line naming the file, wherever they are: a table, a map, a scene, a prefab.
TEST(BootEndToEnd, HostileNumbersAreBadDataNamingTheFile) {
  test::TempDir tmp;
  test::FlowAssets flow;
  const std::string map = test::readFile(flow.root() / "map/finish.json");
  const std::string shop = test::readFile(std::string(RUNNER_ASSETS) + "/Data/ShopData.json");
  const std::string scene = test::readFile(std::string(RUNNER_ASSETS) + "/scenes/GameScene.json");
  const std::string coin = test::readFile(std::string(RUNNER_ASSETS) + "/prefabs/coin.json");
  struct Case {
    const char* file;
    std::string text;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"map/finish.json", replaced(map, "[5,0.8,0]", "[1e999,0.8,0]"), "runner: bad data: map/finish.json: malformed JSON"},
      {"map/finish.json", replaced(map, "[5,0.8,0]", "[1e30,0.8,0]"),
       "runner: bad data: map/finish: Items/Coin1: position [1e+30, 0.8, 0] is out of range (each within +-100000)"},
      {"map/finish.json", replaced(map, "[25,1,4]", "[25,1e30,4]"),
       "runner: bad data: map/finish: Normal/Normal_floor: box size [25, 1e+30, 4] is out of range"},
      {"map/finish.json", replaced(map, "[25,1,4]", "[25,-1,4]"), "Normal/Normal_floor: box size [25, -1, 4] is out of range"},
      {"map/finish.json", replaced(map, "[25,1,4]", "[25,1e39,4]"), "runner: bad data: map/finish.json: node 'map/Normal/Normal_floor': component 'BoxCollider': field 'size': number out of range"},
      // A line break in a node name stays on the one line.
      {"map/finish.json", replaced(replaced(map, "[5,0.8,0]", "[1e30,0.8,0]"), "\"Coin1\"", "\"Co\\nin1\""),
       "runner: bad data: map/finish: Items/Co\\nin1: position"},
      {"Data/ShopData.json", replaced(shop, "\"price\": 30", "\"price\": 1e999"), "runner: bad data: Data/ShopData: not valid JSON"},
      {"scenes/GameScene.json", replaced(scene, "\"name\"", "\"big\": 1e999, \"name\""), "runner: bad data: scenes/GameScene.json: malformed JSON"},
      {"prefabs/coin.json", replaced(coin, "\"name\"", "\"big\": -1e999, \"name\""), "runner: bad data: prefabs/coin.json: malformed JSON"},
  };
  const std::string script =
      "until scene MainScene\npress onShop\nwait 30\npress hideBox\nuntil gone ShopBox\npress onStart\n"
      "until panel NoviceguideBox\npress nextClick\nuntil scene GameScene\nwait 30\n";
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = std::to_string(++n);
    auto assets = assetsWith(flow.root(), tmp.path() / ("assets" + name), c.file, c.text);
    auto r = test::runGame(tmp.path() / ("data" + name), script, "", assets.string());
    EXPECT_EQ(r.status, 1) << c.file << ": " << r.out;
    EXPECT_NE(r.out.find(c.expected), std::string::npos) << r.out;
    EXPECT_EQ(r.out.rfind("runner: bad data: ", 0), 0u) << r.out;
    EXPECT_EQ(test::countLines(r.out, ""), 1) << r.out;
  }
}
