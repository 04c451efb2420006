/*
 * Checks the vibration switch, which is stored as the text "true" or "false" in the data folder
 * and decides whether startVi reaches the host. Init loads it and repairs a missing or unreadable
 * value, and setStauts writes each change back at once.
 */
#include "game/DataTestEnv.h"

#include "eng/Engine.h"
#include "eng/Services.h"
#include "feedback/VibratorManage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using utils::VibratorManage;

class VibrationTest : public DataTestEnv {
 protected:
  std::filesystem::path switchFile() const { return dataDir / "vibrator_status"; }
};

TEST_F(VibrationTest, InitReadsOrDefaultsTheStoredSwitch) {
  struct Case {
    const char* stored;  // nullptr: no file
    bool status;
    const char* fileAfter;
    bool movedAside;
  };
  // Text other than "true" or "false", an empty file included, is moved aside and replaced by
  // "true". A missing file gets the same default with nothing to move.
  const std::vector<Case> cases = {
      {nullptr, true, "true", false},
      {"true", true, "true", false},
      {"false", false, "false", false},
      {"maybe", true, "true", true},
      {"", true, "true", true},
  };
  for (const Case& c : cases) {
    // Clears files moved aside by an earlier case, which would otherwise count as this one's.
    std::filesystem::remove_all(dataDir);
    if (c.stored) writeFile(switchFile(), c.stored);
    // Puts the switch back on in memory; the "false" case would otherwise still show before the
    // next init.
    resetGameState();
    startEngine(RUNNER_TEST_ASSETS "/game");
    EXPECT_TRUE(VibratorManage::getStauts());  // on until init has read the store
    VibratorManage::init();
    EXPECT_EQ(VibratorManage::getStauts(), c.status) << (c.stored ? c.stored : "(none)");
    EXPECT_EQ(readFile(switchFile()), c.fileAfter);
    bool moved = false;
    for (const auto& entry : std::filesystem::directory_iterator(dataDir)) {
      moved |= entry.path().filename().string().rfind("vibrator_status.corrupt-", 0) == 0;
    }
    EXPECT_EQ(moved, c.movedAside);
  }
}

TEST_F(VibrationTest, SetStautsStoresTheSwitch) {
  VibratorManage::init();
  VibratorManage::setStauts(false);
  EXPECT_FALSE(VibratorManage::getStauts());
  EXPECT_EQ(readFile(switchFile()), "false");
  VibratorManage::setStauts(true);
  EXPECT_EQ(readFile(switchFile()), "true");
}

TEST_F(VibrationTest, StartViReachesTheHostOnlyWhileOn) {
  VibratorManage::init();
  VibratorManage::startVi(20);
  VibratorManage::startVi(2000);
  EXPECT_EQ(engine->host().vibrations(), 2);
  VibratorManage::setStauts(false);
  VibratorManage::startVi(20);
  EXPECT_EQ(engine->host().vibrations(), 2);
}

TEST_F(VibrationTest, StartViWithoutAnActivityDoesNothing) {
  // With the engine gone there is no current activity to vibrate.
  engine.reset();
  ASSERT_EQ(eng::currentActivity(), nullptr);
  VibratorManage::startVi(20);  // must not crash
}

}  // namespace
