#pragma once

#include <string_view>

namespace comm {

/// The "ghosts off" switch: stored as "ghost_status" (true or false) beside the other switches.
/// Ghosts are on until the player turns them off; nothing is written before that.
class GhostSwitch {
 public:
  static constexpr std::string_view STATUS_KEY = "ghost_status";
  static bool getStatus();
  static void setStatus(bool on);
};

}  // namespace comm
