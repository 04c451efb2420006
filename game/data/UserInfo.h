#pragma once

#include "data/RoleData.h"
#include "data/TollgateData.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace userData {

/// The player's progress record, persisted whole as "sdk_runer_userinfo".
class UserInfo {
 public:
  int gold = 0;
  std::vector<std::string> skinlist;  ///< skins owned, in the order they were acquired
  std::string skin = "r1";            ///< skin worn
  int _leve = 0;                      ///< highest level unlocked; 0 reads as 1 through `Level`

  /// Adds earned gold, stopping at the largest amount the record holds instead of wrapping.
  void creditGold(long long amount);

  /// The highest level unlocked; a stored 0 becomes 1.
  int Level();
  /// Stores `value`; reports it as the new player level when it rises from 1 or more.
  void Level(int value);
  /// The level table row of `Level`, or nullptr when the table lacks it.
  TollgateData* TollgateInfo();
  /// The skin table row of `skin`; throws std::out_of_range when the skin table lacks it.
  ::RoleData* RoleData();

  /// A new player's starting values; reports level 1.
  void setDefault();
  std::string ToString();

  /// The progress file's text: compact JSON with "gold", "skinlist", "skin", "_leve" in order.
  std::string toJson() const;
  /// Reads a progress file's text. Members that are absent keep their creation values; a text
  /// that is not such an object yields nullptr with the reason in `error`.
  static std::unique_ptr<UserInfo> fromJson(std::string_view text, std::string& error);
  /// Brings a record read from a file to the nearest sound one: gold of at least 0, a level of
  /// at least 1 (a stored 0 stays: it reads as 1), skins that `knownSkin` refuses and repeats
  /// dropped from the list, and the worn skin owned (else the first owned one is worn; a list left
  /// empty gets the starting skin "r1"). Returns what was changed, "" for a sound record, which is
  /// left exactly as it is.
  std::string makeSound(const std::function<bool(const std::string&)>& knownSkin);

 private:
  TollgateData* tollgateInfo = nullptr;
  ::RoleData* roleData = nullptr;
};

}  // namespace userData
