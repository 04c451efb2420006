#pragma once

#include "eng/ProcessState.h"
#include <string_view>

namespace utils {

/// The persistent vibration switch and the vibration request to the host activity.
class VibratorManage {
 public:
  static constexpr std::string_view STATUS_KEY = "vibrator_status";

  /// Vibration switch; on from program start until `init` has read the store.
  static inline bool stauts = true;
  static inline const bool tracked_ = (eng::ProcessState::track(stauts), true);

  /// Reads the stored switch; when none is stored (or it is unreadable) switches on and stores it.
  static void init();
  static void setStauts(bool on);
  static bool getStauts();
  /// Asks the host activity for one vibration while the switch is on. The host decides the
  /// length: `duration` is not passed on.
  static void startVi(int duration);

  /// Test seam: back to the state at program start.
  static void resetForTests() { stauts = true; }
};

}  // namespace utils
