/*
 * Exercises eng::SaveStore, which keeps each key as a file of that name in one folder and serves
 * it from memory once it has been read, written or found absent. A write goes to a temporary file
 * that is then renamed over the key, and quarantine renames a bad file aside within the folder.
 * The tests look at the folder directly through small helpers, so that the store's memory cannot
 * hide what is on disk, and open a second store on the same folder to stand for a restart.
 * Failures are judged by the return value together with the lines captured by the engine's log.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "eng/Engine.h"
#include "eng/SaveStore.h"
#include "support/TestEngine.h"

namespace {

namespace fs = std::filesystem;

// Reads past the store. A missing file gives the same empty string as an empty one.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Overwrites in place, without the store's temporary file and rename, to play the part of someone
// else changing the folder.
void spit(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // Directory iteration has no fixed order; sorting makes the lists comparable and lets a test
  // pick an entry by index.
  std::sort(out.begin(), out.end());
  return out;
}

// A type of its own, so catching it proves that the exception came from the hook and passed
// through write() unchanged.
struct SimulatedCrash : std::runtime_error {
  SimulatedCrash() : std::runtime_error("crash") {}
};

// The engine is there for its log; the store under test works on its own folder.
struct SaveStoreTest : ::testing::Test {
  // Order matters here: members are built from top to bottom, and the store needs the path of dir.
  test::TestEngine eng;
  test::TempDir dir;
  eng::SaveStore store{dir.path()};
  const std::vector<std::string>& logged() { return eng.engine->log().captured(); }
};

TEST_F(SaveStoreTest, WrittenRecordIsTheFileAndSurvivesARestart) {
  const std::string record = R"({"gold":0,"skinlist":["r1"],"skin":"r1","_leve":1})";
  // This lookup also makes the store note the key as absent, which the write must overrule.
  EXPECT_FALSE(store.exists("sdk_runer_userinfo"));
  ASSERT_TRUE(store.write("sdk_runer_userinfo", record));
  EXPECT_TRUE(store.exists("sdk_runer_userinfo"));
  EXPECT_EQ(slurp(dir.path() / "sdk_runer_userinfo"), record);
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"sdk_runer_userinfo"});  // no temporary left

  // A new store has nothing in memory, so its answers must come from the file.
  eng::SaveStore restarted(dir.path());
  EXPECT_TRUE(restarted.exists("sdk_runer_userinfo"));
  EXPECT_EQ(restarted.read("sdk_runer_userinfo"), record);
  EXPECT_EQ(restarted.read("music_play"), std::nullopt);
}

TEST_F(SaveStoreTest, ServesKeysFromMemoryOnceReadOrWritten) {
  // One key enters memory by reading and the other by writing; both must then ignore the disk.
  spit(dir.path() / "sound_status", "true");
  EXPECT_EQ(store.read("sound_status"), "true");
  ASSERT_TRUE(store.write("music_play", "false"));
  // Changes behind the store's back are not seen: the files were the truth at start only.
  spit(dir.path() / "sound_status", "false");
  spit(dir.path() / "music_play", "true");
  fs::remove(dir.path() / "sound_status");
  EXPECT_TRUE(store.exists("sound_status"));
  EXPECT_EQ(store.read("sound_status"), "true");
  EXPECT_EQ(store.read("music_play"), "false");
  // A key seen absent stays absent until written.
  EXPECT_FALSE(store.exists("vibrator_status"));
  spit(dir.path() / "vibrator_status", "true");
  EXPECT_FALSE(store.exists("vibrator_status"));
  ASSERT_TRUE(store.write("vibrator_status", "false"));
  EXPECT_EQ(store.read("vibrator_status"), "false");
}

TEST_F(SaveStoreTest, CrashBetweenTemporaryWriteAndRenameKeepsTheOldRecordWhole) {
  ASSERT_TRUE(store.write("sdk_runer_userinfo", "old record"));
  // The hook runs when the temporary file is complete but the key still has its old content.
  // Throwing there abandons the write at its most delicate point.
  store.beforeRename = [] { throw SimulatedCrash(); };
  EXPECT_THROW(store.write("sdk_runer_userinfo", "new record that never lands"), SimulatedCrash);

  EXPECT_EQ(slurp(dir.path() / "sdk_runer_userinfo"), "old record");
  std::vector<std::string> names = namesIn(dir.path());
  // The old record and the leftover. The plain key sorts before the longer name that begins with
  // it, so the leftover is names[1].
  ASSERT_EQ(names.size(), 2u);
  // rfind with position 0 can match at the very start alone, which makes it a test for a prefix.
  EXPECT_EQ(names[1].rfind("sdk_runer_userinfo.tmp-", 0), 0u) << names[1];

  // After the restart the leftover is ignored, and the next save clears it away.
  eng::SaveStore restarted(dir.path());
  EXPECT_EQ(restarted.read("sdk_runer_userinfo"), "old record");
  ASSERT_TRUE(restarted.write("sdk_runer_userinfo", "newer record"));
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"sdk_runer_userinfo"});
  EXPECT_EQ(slurp(dir.path() / "sdk_runer_userinfo"), "newer record");
}

TEST_F(SaveStoreTest, FailedWriteReturnsFalseLogsOneLineAndLeavesNoTemporary) {
  struct Case {
    const char* what;
    // Called inside the loop, so each case prepares its folder just before the store is opened.
    std::function<fs::path()> setUp;  // returns the folder of the store
  };
  std::vector<Case> cases{
      {"missing folder", [&] { return dir.path() / "missing"; }},
      {"key taken by a folder",
       [&] {
         // A folder stands where the file should go, so the final rename has to fail, after the
         // temporary file could already have been made.
         fs::create_directories(dir.path() / "blocked" / "sdk_runer_userinfo" / "inside");
         return dir.path() / "blocked";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path folder = c.setUp();
    eng::SaveStore s(folder);
    eng.engine->log().clearCaptured();
    // Starts as true so that a write that throws, and so never assigns it, fails the next check
    // too.
    bool ok = true;
    EXPECT_NO_THROW(ok = s.write("sdk_runer_userinfo", "x"));
    EXPECT_FALSE(ok);
    ASSERT_EQ(logged().size(), 1u);
    const std::string prefix = "save: cannot write " + (folder / "sdk_runer_userinfo").string() + ": ";
    EXPECT_EQ(logged()[0].rfind(prefix, 0), 0u) << logged()[0];
    EXPECT_GT(logged()[0].size(), prefix.size());  // a reason follows
    // Listing the missing folder would throw; there is nothing to look through in that case.
    if (fs::exists(folder)) {
      for (const auto& n : namesIn(folder)) EXPECT_EQ(n.find(".tmp-"), std::string::npos) << n;
    }
  }
}

TEST_F(SaveStoreTest, RefusesKeysThatAreNotPlainFileNames) {
  fs::create_directories(dir.path() / "sub");
  // Lies next to the store's folder, with a name derived from it so that parallel runs do not
  // collide.
  spit(dir.path().parent_path() / (dir.path().filename().string() + "-outside"), "secret");
  // Two dots are refused even in the middle of a name, as in "a..b", where they climb nowhere.
  for (const std::string key : {"", ".", "..", "../x", "sub/x", "/etc/passwd", "a\\b", "a..b"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(eng::SaveStore::validKey(key));
    EXPECT_FALSE(store.write(key, "x"));
    EXPECT_FALSE(store.exists(key));
    EXPECT_EQ(store.read(key), std::nullopt);
    EXPECT_EQ(store.quarantine(key), std::nullopt);
    EXPECT_TRUE(store.pathOf(key).empty());
  }
  // Here the target really exists, so an empty answer means the key was refused and not merely
  // missing.
  EXPECT_EQ(store.read("../" + dir.path().filename().string() + "-outside"), std::nullopt);
  fs::remove(dir.path().parent_path() / (dir.path().filename().string() + "-outside"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "sub"));
  EXPECT_TRUE(eng::SaveStore::validKey("sdk_runer_userinfo"));
}

TEST_F(SaveStoreTest, QuarantineMovesTheFileAsideUnderAUtcStampAndForgetsTheKey) {
  ASSERT_TRUE(store.write("sdk_runer_userinfo", "{not json"));
  std::optional<fs::path> moved = store.quarantine("sdk_runer_userinfo");
  ASSERT_TRUE(moved.has_value());
  // Staying in the same folder keeps the bad file next to the saves.
  EXPECT_EQ(moved->parent_path(), dir.path());
  EXPECT_TRUE(std::regex_match(moved->filename().string(),
                               std::regex(R"(sdk_runer_userinfo\.corrupt-\d{8}T\d{6}Z)")))
      << moved->filename();
  EXPECT_EQ(slurp(*moved), "{not json");
  // Quarantine must clear the memory as well as the disk, or the bad record would still be served.
  EXPECT_FALSE(store.exists("sdk_runer_userinfo"));
  EXPECT_EQ(store.read("sdk_runer_userinfo"), std::nullopt);

  // A second bad file within the same second keeps the first one.
  ASSERT_TRUE(store.write("sdk_runer_userinfo", "also bad"));
  std::optional<fs::path> second = store.quarantine("sdk_runer_userinfo");
  ASSERT_TRUE(second.has_value());
  // The stamp counts whole seconds, so two moves in one second need names that differ in some
  // other way.
  EXPECT_NE(*second, *moved);
  EXPECT_EQ(slurp(*moved), "{not json");
  EXPECT_EQ(slurp(*second), "also bad");
  EXPECT_EQ(store.quarantine("sdk_runer_userinfo"), std::nullopt);  // nothing left to move
}

// Something else in a key's place (a link to a file outside the folder, a folder, a pipe that no
// one writes): never read through, never blocking, one line; the game then moves it aside.
TEST_F(SaveStoreTest, AnEntryThatIsNotARegularFileIsRefusedAndNeverFollowed) {
  const fs::path outside = dir.path().parent_path() / (dir.path().filename().string() + "-outside");
  spit(outside, R"({"gold":999,"skinlist":["r1"],"skin":"r1","_leve":9})");
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"link to a file outside", [&](const fs::path& p) { fs::create_symlink(outside, p); }},
      {"dangling link", [&](const fs::path& p) { fs::create_symlink(dir.path() / "nothing", p); }},
      {"folder", [](const fs::path& p) { fs::create_directories(p); }},
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir folder;
    const fs::path key = folder.path() / "sdk_runer_userinfo";
    c.make(key);
    eng::SaveStore s(folder.path());
    eng.engine->log().clearCaptured();
    // True for the dangling link as well, so the check looks at the entry itself and not at what
    // it points to.
    EXPECT_TRUE(s.exists("sdk_runer_userinfo"));  // there, so the reader moves it aside
    EXPECT_EQ(s.read("sdk_runer_userinfo"), std::nullopt);
    ASSERT_EQ(logged().size(), 1u);
    EXPECT_EQ(logged()[0], "save: cannot read " + key.string() + ": not a regular file");
    ASSERT_TRUE(s.quarantine("sdk_runer_userinfo").has_value());
    // symlink_status does not follow links; a plain exists() would call a dangling link absent
    // even if it were still there.
    EXPECT_FALSE(fs::exists(fs::symlink_status(key)));
    ASSERT_TRUE(s.write("sdk_runer_userinfo", "new"));
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(key)));
  }
  // Checked after the reads, moves and writes of all cases, so none of them reached the file
  // through the link.
  EXPECT_EQ(slurp(outside), R"({"gold":999,"skinlist":["r1"],"skin":"r1","_leve":9})");
  fs::remove(outside);
}

}  // namespace
