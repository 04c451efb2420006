// Where the game looks for its assets and keeps the player's data.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "support/RunGame.h"
#include "support/TestEngine.h"
#include "automation/AppPaths.h"

namespace fs = std::filesystem;

namespace {

void makeAssetRoot(const fs::path& dir) {
  fs::create_directories(dir / "Data");
  std::ofstream(dir / "Data" / "TollgateData.json") << R"({"ROW":[]})";
}

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << text;
}

}  // namespace

// An installed tree (bin/ beside share/NAME), a checkout's build folder and the checkout where the
// build was made: the first one, in that order, that holds the level table wins.
TEST(AppPaths, TheAssetRootIsFoundBesideTheExecutableFirst) {
  test::TempDir tmp;
  const fs::path prefix = tmp.path() / "moved/usr";
  const fs::path checkout = tmp.path() / "src";
  AppPaths::AssetSearch search;
  search.exeDir = prefix / "bin";
  search.besideExe = {"../share/game", "../../assets"};
  search.fixed = {checkout / "assets"};
  ASSERT_EQ(search.candidates(),
            (std::vector<fs::path>{prefix / "share/game", tmp.path() / "moved/assets", checkout / "assets"}));

  struct Case {
    const char* what;
    std::vector<fs::path> roots;  // the asset roots that exist
    fs::path expected;
  } cases[] = {
      {"only the checkout where it was built", {checkout / "assets"}, checkout / "assets"},
      {"the checkout seen from its build folder", {tmp.path() / "moved/assets", checkout / "assets"}, tmp.path() / "moved/assets"},
      {"installed (or relocated with its tree)", {prefix / "share/game", tmp.path() / "moved/assets", checkout / "assets"},
       prefix / "share/game"},
      {"none", {}, fs::path()},
  };
  for (const Case& c : cases) {
    fs::remove_all(tmp.path() / "moved");
    fs::remove_all(checkout);
    for (const fs::path& r : c.roots) makeAssetRoot(r);
    EXPECT_EQ(search.find(), c.expected) << c.what;
  }

  // A folder without the level table (an empty share/game, a stray assets/ folder) is passed over.
  fs::remove_all(tmp.path() / "moved");
  makeAssetRoot(checkout / "assets");
  fs::create_directories(prefix / "share/game/Data");
  write(tmp.path() / "moved/assets/Data", "not a folder");
  EXPECT_EQ(search.find(), checkout / "assets");
  // A place named twice (the build folder inside the checkout it was built from) is tried once.
  search.besideExe.push_back("../../../src/assets");
  EXPECT_EQ(search.candidates().size(), 3u);
  // Where the executable's folder is unknown only the fixed places are tried.
  search.exeDir.clear();
  EXPECT_EQ(search.candidates(), (std::vector<fs::path>{checkout / "assets"}));
}

TEST(AppPaths, TheExecutableFolderIsTheRunningBinarysOwn) {
  // This test binary (beside the game in the build folder), whatever argv[0] says.
  fs::path dir = AppPaths::executableDir("nonsense");
  ASSERT_FALSE(dir.empty());
  EXPECT_TRUE(fs::exists(dir / fs::path(RUNNER_BINARY).filename())) << dir;
}

TEST(AppPaths, TheDataFolderFollowsTheXdgRules) {
  struct Case {
    std::string xdg, home;
    fs::path expected;
  } cases[] = {
      {"/x/data", "/home/p", "/x/data/game"},
      {"", "/home/p", "/home/p/.local/share/game"},
      {"relative/data", "/home/p", "/home/p/.local/share/game"},  // a relative XDG_DATA_HOME is ignored
      {"", "", "game-data"},
  };
  for (const Case& c : cases) EXPECT_EQ(AppPaths::dataFolder("game", c.xdg, c.home), c.expected) << c.xdg << "|" << c.home;
}

// The data folder of the game's earlier name moves to the new one once, with everything in it.
TEST(AppPaths, TheOldDataFolderMovesOnceWithoutLosingAnything) {
  test::TempDir tmp;
  const fs::path old = tmp.path() / "share/runner";
  const fs::path now = tmp.path() / "share/game";
  write(old / "sdk_runer_userinfo", R"({"gold":7})");
  write(old / "music_play", "false");
  write(old / "debug.log", "line\n");

  EXPECT_TRUE(AppPaths::wouldMove(old, now));
  AppPaths::Settled s = AppPaths::settleDataFolder(old, now);
  EXPECT_EQ(s.folder, now);
  EXPECT_NE(s.note.find("moved from"), std::string::npos) << s.note;
  EXPECT_FALSE(fs::exists(old));
  EXPECT_EQ(test::readFile(now / "sdk_runer_userinfo"), R"({"gold":7})");
  EXPECT_EQ(test::readFile(now / "music_play"), "false");
  EXPECT_EQ(test::readFile(now / "debug.log"), "line\n");

  // An old build run since then made a new old folder: the new one is already there and wins.
  write(old / "sdk_runer_userinfo", R"({"gold":1})");
  EXPECT_FALSE(AppPaths::wouldMove(old, now));
  s = AppPaths::settleDataFolder(old, now);
  EXPECT_EQ(s.folder, now);
  EXPECT_EQ(s.note, "");
  EXPECT_EQ(test::readFile(now / "sdk_runer_userinfo"), R"({"gold":7})");
  EXPECT_EQ(test::readFile(old / "sdk_runer_userinfo"), R"({"gold":1})");
}

TEST(AppPaths, AFolderThatIsNotTheGamesStaysWhereItIs) {
  test::TempDir tmp;
  const fs::path now = tmp.path() / "game";
  // Another program's "runner" folder, a file of that name, nothing at all.
  write(tmp.path() / "other/runner/config.toml", "x = 1");
  write(tmp.path() / "file/runner", "x");
  for (const fs::path& old : {tmp.path() / "other/runner", tmp.path() / "file/runner", tmp.path() / "none/runner"}) {
    EXPECT_FALSE(AppPaths::wouldMove(old, now)) << old;
    AppPaths::Settled s = AppPaths::settleDataFolder(old, now);
    EXPECT_EQ(s.folder, now) << old;
    EXPECT_EQ(s.note, "") << old;
    EXPECT_FALSE(fs::exists(now)) << old;
  }
  EXPECT_TRUE(fs::exists(tmp.path() / "other/runner/config.toml"));
}

// When the move fails the game keeps playing from the old folder: the progress stays in use.
TEST(AppPaths, AMoveThatFailsKeepsTheOldFolderInUse) {
  test::TempDir tmp;
  const fs::path old = tmp.path() / "runner";
  write(old / "sdk_runer_userinfo", R"({"gold":7})");
  write(tmp.path() / "blocker", "a file where the new folder's parent should be");
  const fs::path now = tmp.path() / "blocker/game";
  AppPaths::Settled s = AppPaths::settleDataFolder(old, now);
  EXPECT_EQ(s.folder, old);
  EXPECT_NE(s.note.find("stays at"), std::string::npos) << s.note;
  EXPECT_EQ(test::readFile(old / "sdk_runer_userinfo"), R"({"gold":7})");
}

// The command itself: --version, --help with this run's folders, and a copy laid out as an
// installed tree that finds its assets and moves the old data folder without being told.
TEST(AppPathsEndToEnd, TheCommandFindsItsOwnAssetsAndDataFolder) {
  test::TempDir tmp;
  auto version = test::runCommand("'" + std::string(RUNNER_BINARY) + "' --version");
  EXPECT_EQ(version.status, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex(R"(hoprun \d+\.\d+\.\d+( \(git [^)]+\))?\n)"))) << version.out;

  const fs::path prefix = tmp.path() / "root/usr";
  fs::create_directories(prefix / "bin");
  fs::create_directories(prefix / "share");
  fs::copy_file(RUNNER_BINARY, prefix / "bin/hoprun");
  fs::create_directory_symlink(fs::canonical(RUNNER_ASSETS), prefix / "share/hoprun");
  const fs::path xdg = tmp.path() / "xdg";
  const std::string record = R"({"gold":123,"skinlist":["r1"],"skin":"r1","_leve":2})";
  write(xdg / "runner/sdk_runer_userinfo", record);
  const std::string env = "XDG_DATA_HOME='" + xdg.string() + "' ";
  const std::string installed = "'" + (prefix / "bin/hoprun").string() + "'";

  auto help = test::runCommand(env + installed + " --help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: hoprun [OPTION]...\n"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("data folder  " + (xdg / "hoprun").string() + "\n"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("moves here at the next start"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("asset root   " + (prefix / "share/hoprun").string() + "\n"), std::string::npos) << help.out;
  for (const char* option : {"--headless", "--data-dir DIR", "--assets DIR", "--script FILE", "--seed N", "--max-frames N",
                             "--log-stderr", "--autoplay", "--level N", "--fps", "--version", "-h, --help"}) {
    EXPECT_NE(help.out.find(std::string("\n  ") + option), std::string::npos) << option << "\n" << help.out;
  }
  EXPECT_TRUE(fs::exists(xdg / "runner/sdk_runer_userinfo")) << "--help moved the data";

  const fs::path script = tmp.path() / "boot.script";
  write(script, "until scene MainScene\ndump " + (tmp.path() / "dump.json").string() + "\n");
  auto run = test::runCommand(env + installed + " --headless --script '" + script.string() + "' 2>&1");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_FALSE(fs::exists(xdg / "runner"));
  EXPECT_EQ(test::readFile(xdg / "hoprun/sdk_runer_userinfo"), record);
  EXPECT_NE(test::readFile(xdg / "hoprun/debug.log").find("data folder moved from"), std::string::npos);
  EXPECT_NE(test::readFile(tmp.path() / "dump.json").find(R"("gold":123)"), std::string::npos);

}
