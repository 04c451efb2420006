#pragma once

#include "data/UserInfo.h"

#include <memory>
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
  /// be read as the record is moved aside and the player starts anew.
  static void InitUserInfo();
  /// Writes the whole record, replacing the progress file.
  static void SaveUserinfo();
  /// Writes a file of the data folder whole through the save store (the progress record, the
  /// level records, the ghosts); false when it could not be written.
  static bool SaveFile(std::string_view key, std::string_view text);
  /// A reward multiplier drawn for `dnum` collected coins, weighted by the multiplier table.
  static int getTimesByGetD(int dnum);

  /// Test seam: back to the state at process start.
  static void resetForTests();

 private:
  static inline std::unique_ptr<userData::UserInfo> userinfo;
};

}  // namespace comm
