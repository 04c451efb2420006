// Saves that fail: on a full disk or a read-only data folder the game keeps what it could not
// write, tells the player once, writes it as soon as the store takes it, and a run that ends with
// something unsaved says so and fails.
#include "game/DataTestEnv.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "GameComponents.h"
#include "automation/ScriptRunner.h"
#include "automation/StateDump.h"
#include "data/DataCenter.h"
#include "data/GameData.h"
#include "data/SaveKeeper.h"
#include "data/UserInfo.h"
#include "eng/Engine.h"
#include "eng/SaveStore.h"
#include "feedback/AudioManage.h"
#include "feedback/VibratorManage.h"
#include "services/AdManager.h"
#include "support/FlowAssets.h"
#include "support/RunGame.h"
#include "support/TestEngine.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using comm::SaveKeeper;

constexpr const char* kDiskFull = "No space left on device";

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The real game booted in this process on its own assets, with the save store's writes failing
// while `failing` is set, as on a full disk.
struct FailedSaveTest : DataTestEnv {
  void file(const std::string& name, const std::string& text) { writeFile(dataDir / name, text); }
  void boot(const fs::path& assets = RUNNER_ASSETS) {
    registerGameComponents();
    startEngine(assets);
    engine->save().failWrite = [this](std::string_view) { return failing ? std::string(kDiskFull) : std::string(); };
    engine->startFirstScene("LogoScene");
    run("until scene MainScene\n");
  }
  void run(const std::string& text) {
    std::istringstream in(text);
    ScriptRunner r(*engine, 1.0 / 60.0, 0);
    r.load(in);
    std::ostringstream err;
    ASSERT_EQ(r.run(err), 0) << err.str() << text;
  }
  json dump() { return json::parse(StateDump::toJson(*engine)); }
  int toasts(const std::string& text) {
    int n = 0;
    const json state = dump();
    for (const json& p : state["panels"])
      if (p["class"] == "SysTips" && p["labels"]["txt_info"] == text) ++n;
    return n;
  }
  size_t logged(const std::string& start) {
    size_t n = 0;
    for (const std::string& line : engine->log().captured()) n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  }
  std::string record() { return readFile(dataDir / "sdk_runer_userinfo"); }

  bool failing = false;
};

TEST_F(FailedSaveTest, AFailedPurchaseIsKeptToldOnceAndSavedWhenTheStoreTakesItAgain) {
  const std::string good = R"({"gold":100,"skinlist":["r1"],"skin":"r1","_leve":2})";
  file("sdk_runer_userinfo", good);
  for (const char* sw : {"music_play", "sound_status", "vibrator_status"}) file(sw, "true");
  boot();
  EXPECT_EQ(toasts(std::string(SaveKeeper::NOTICE)), 0);

  failing = true;
  run("press onShop\nuntil panel ShopBox\nwait 30\npress onBuy 2\nwait 2\n");
  json bought = dump();
  EXPECT_EQ(bought["progress"]["gold"], 70);  // the game goes on with what was earned and spent
  EXPECT_EQ(bought["progress"]["skin"], "r2");
  EXPECT_EQ(toasts("Progress could not be saved"), 1);
  EXPECT_EQ(record(), good);  // the file stays the last good one
  EXPECT_FALSE(SaveKeeper::allSaved());
  EXPECT_EQ(SaveKeeper::unsavedLine(), std::string("progress could not be saved: sdk_runer_userinfo (") + kDiskFull + ")");

  // The next failure is not told again.
  run("until gone SysTips\npress onUse 1\nwait 5\n");
  EXPECT_EQ(toasts("Progress could not be saved"), 0);
  EXPECT_EQ(record(), good);

  // The store takes writes again: the next save writes the whole latest record.
  failing = false;
  run("press onUse 2\nwait 2\n");
  EXPECT_TRUE(SaveKeeper::allSaved());
  EXPECT_EQ(record(), R"({"gold":70,"skinlist":["r1","r2"],"skin":"r2","_leve":2})");
  EXPECT_EQ(toasts("Progress could not be saved"), 0);
}

TEST_F(FailedSaveTest, ANewPlayerOnAFullDiskSeesTheToastOnTheMainMenuAndGoingAwayWritesItAll) {
  failing = true;
  boot();
  run("wait 2\n");
  EXPECT_EQ(toasts("Progress could not be saved"), 1);
  EXPECT_FALSE(fs::exists(dataDir / "sdk_runer_userinfo"));
  EXPECT_EQ(SaveKeeper::unsavedLine().rfind("progress could not be saved: ", 0), 0u);

  // Sounds go by the switch kept in memory: after the first, no save is tried for each of them.
  AudioManage::Instance()->playSound("m10");
  for (const char* key : {"sdk_runer_userinfo", "music_play", "sound_status", "vibrator_status"})
    EXPECT_NE(SaveKeeper::unsavedLine().find(key), std::string::npos) << key << SaveKeeper::unsavedLine();
  const size_t failures = logged("save: cannot write ");
  for (int i = 0; i < 5; ++i) AudioManage::Instance()->playSound("m10");
  EXPECT_EQ(logged("save: cannot write "), failures);
  EXPECT_EQ(dump()["switches"]["sound"], true);

  EXPECT_FALSE(SaveKeeper::retry());  // still full at quit: the caller says so
  // The app going away (it may be closed for good) is another try; now the store takes it.
  failing = false;
  engine->setPaused(true);
  EXPECT_TRUE(SaveKeeper::allSaved());
  EXPECT_EQ(SaveKeeper::unsavedLine(), "");
  EXPECT_EQ(record(), R"({"gold":0,"skinlist":["r1"],"skin":"r1","_leve":1})");
  EXPECT_EQ(readFile(dataDir / "sound_status"), "true");
}

// The level-complete scene credits the run's gold and saves: when that fails, its screen says so and
// the gold is kept for the next save.
TEST_F(FailedSaveTest, ALevelCompletedOnAFullDiskIsToldOnTheRewardScreen) {
  test::FlowAssets assets;
  const std::string good = R"({"gold":5,"skinlist":["r1"],"skin":"r1","_leve":1})";
  file("sdk_runer_userinfo", good);
  for (const char* sw : {"music_play", "sound_status", "vibrator_status"}) file(sw, "true");
  boot(assets.root());
  // The disk fills during the run (the attempt's record is written as it starts): the run's own
  // records are then the first save to fail, as the level scene ends, and the reward screen tells.
  run("press onStart\nuntil panel NoviceguideBox\npress nextClick\nuntil scene GameScene\nuntil panel GuideBox\n"
      "press nextClick\nuntil runner running\n");
  failing = true;
  run("until scene GameOverScene\nwait 2\n");
  EXPECT_EQ(toasts("Progress could not be saved"), 1);
  EXPECT_EQ(dump()["progress"]["gold"], 6);
  EXPECT_EQ(dump()["progress"]["_leve"], 2);
  EXPECT_EQ(record(), good);
  failing = false;
  EXPECT_TRUE(SaveKeeper::retry());
  EXPECT_EQ(record(), R"({"gold":6,"skinlist":["r1"],"skin":"r1","_leve":2})");
}

// A tmpfs of a few pages, then filled to the last byte (a real full disk) or made read-only.
// Mounting needs root (CI runs as root); elsewhere the test says why it does not run.
class SmallDisk {
 public:
  explicit SmallDisk(const fs::path& at) : at_(at) {
    fs::create_directories(at_);
    if (::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=256k") != 0) {
      why_ = std::string("cannot mount a tmpfs (") + std::strerror(errno) + "): needs root";
      return;
    }
    mounted_ = true;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  void fill() {
    std::ofstream f(at_ / ".filler", std::ios::binary);
    const std::string block(4096, 'x');
    while (f.write(block.data(), block.size()) && f.flush()) {
    }
  }
  void readOnly(bool on) {
    ASSERT_EQ(::mount("tmpfs", at_.c_str(), "tmpfs", MS_REMOUNT | (on ? MS_RDONLY : 0), "size=256k"), 0) << std::strerror(errno);
  }
  void makeRoom() {
    std::error_code ec;
    fs::remove(at_ / ".filler", ec);
  }

 private:
  fs::path at_;
  bool mounted_ = false;
  std::string why_;
};

TEST(FullDiskEndToEnd, APurchaseOnAFullDiskOrReadOnlyFolderIsToldAndTheRunEndsSayingItWasNotSaved) {
  struct Case {
    const char* what;
    bool full;
    const char* reason;
  } cases[] = {{"full disk", true, kDiskFull}, {"read-only folder", false, "Read-only file system"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir tmp;
    // The data folder is the whole disk; the script and the dump live beside it.
    const fs::path data = tmp.path() / "data";
    SmallDisk disk(data);
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string good = R"({"gold":100,"skinlist":["r1"],"skin":"r1","_leve":2})";
    std::ofstream(data / "sdk_runer_userinfo") << good;
    for (const char* sw : {"music_play", "sound_status", "vibrator_status"}) std::ofstream(data / sw) << "true";
    if (c.full) {
      disk.fill();
    } else {
      disk.readOnly(true);
    }

    const fs::path dumpFile = tmp.path() / "bought.json";
    auto r = test::runGame(data, "until scene MainScene\npress onShop\nuntil panel ShopBox\nwait 30\npress onBuy 2\n"
                                 "until panel SysTips\ndump " + dumpFile.string() + "\n");
    EXPECT_EQ(r.status, 3) << r.out;
    EXPECT_EQ(test::countLines(r.out, "runner: the debug log " + (data / "debug.log").string() + " cannot be written (" + c.reason + ")"), 1) << r.out;
    EXPECT_EQ(test::countLines(r.out, std::string("runner: progress could not be saved: sdk_runer_userinfo (") + c.reason + ")"), 1) << r.out;
    EXPECT_EQ(test::countLines(r.out, ""), 2) << r.out;
    json bought = json::parse(slurp(dumpFile));
    EXPECT_EQ(bought["progress"]["gold"], 70);
    bool told = false;
    for (const json& p : bought["panels"]) told |= p["labels"]["txt_info"] == "Progress could not be saved";
    EXPECT_TRUE(told) << bought.dump();
    EXPECT_EQ(slurp(data / "sdk_runer_userinfo"), good);
    for (const auto& e : fs::directory_iterator(data)) EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos);

    // With room again, the same purchase is saved and the run ends well.
    if (c.full) {
      disk.makeRoom();
    } else {
      disk.readOnly(false);
    }
    auto again = test::runGame(data, "until scene MainScene\npress onShop\nuntil panel ShopBox\nwait 30\npress onBuy 2\nwait 2\n");
    EXPECT_EQ(again.status, 0) << again.out;
    EXPECT_EQ(slurp(data / "sdk_runer_userinfo"), R"({"gold":70,"skinlist":["r1","r2"],"skin":"r2","_leve":2})");
  }
}

}  // namespace
