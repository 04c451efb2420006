#pragma once

#include "eng/ProcessState.h"
#include "data/UserInfo.h"

#include <memory>
#include <string>
#include <string_view>

namespace comm {

/// Run state shared by every scene: the progress record, the current level and the counters of
/// the current level attempt.
class GameData {
 public:
  static constexpr std::string_view USERINFO_KEY = "sdk_runer_userinfo";

  /// The current level: shown by the main menu, played by the level scene, completed by the
  /// level-complete scene.
  static inline TollgateData* selecTollData = nullptr;
  /// Coins collected in the current run of the current level, revivals included.
  static inline int addGold = 0;
  /// Fail panels opened since the level scene started.
  static inline int failNum = 0;
  /// Revivals paid (gold or video) since the level scene started; prices the next one.
  static inline int goldRNum = 0;

  /// The progress record; nullptr before `InitUserInfo`.
  static userData::UserInfo* Userinfo() { return userinfo.get(); }
  /// Reads the progress file, or creates, defaults and saves a new record. A file that cannot
  /// be read as the record is moved aside and the player starts anew; one that reads but is not
  /// sound (negative gold or level, skins unknown or listed twice, a worn skin not owned) is read
  /// as the nearest sound record, saved, and its original kept aside. A sound file is read exactly
  /// as it is and nothing is written.
  static void InitUserInfo();
  /// Writes the whole record, replacing the progress file.
  static void SaveUserinfo();
  /// A reward multiplier drawn for `dnum` collected coins, weighted by the multiplier table.
  static int getTimesByGetD(int dnum);

  /// Test seam: back to the state at process start.
  static void resetForTests();

 private:
  static void keepRepaired(const std::string& original, const std::string& changes);
  static inline std::unique_ptr<userData::UserInfo> userinfo;
  static inline const bool tracked_ = [] {
    eng::ProcessState::track(selecTollData);
    eng::ProcessState::track(addGold);
    eng::ProcessState::track(failNum);
    eng::ProcessState::track(goldRNum);
    eng::ProcessState::track(userinfo, nullptr);
    return true;
  }();
};

}  // namespace comm
