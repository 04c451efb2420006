#pragma once

#include <string>

/// Turns the game's events and level-ups into the attribution service's named events.
class AttributionTracker {
 public:
  /// Sets the developer key and application identifier from the settings and starts the service.
  static void init();
  /// Event `event1` (or `event1` + "_" + `value` when `value` is not empty) with the one
  /// parameter event1 = value.
  static void onEvent(const std::string& event1, const std::string& value);
  /// "af_level_achieved_<level>" with "af_level" = level.
  static void setPlayerLevel(int level);
};
