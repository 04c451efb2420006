#pragma once

#include <string>

namespace stats {

/// The game's one way of reporting to analytics; every event is mirrored to attribution.
/// Fire and forget: nothing a service does reaches the caller.
class EventTracker {
 public:
  /// Starts attribution, then analytics with the first-launch event "First_Main".
  static void init();
  /// Event number `id` from the event table; a number the table lacks is dropped silently.
  static void onEvent(int id);
  static void onEventByEventID(const std::string& eventID);
  static void onEventByLabel(int id, const std::string& attributes);
  static void onEventByEventIDByLabel(const std::string& eventID, const std::string& attributes);
  /// Level reports use the level name "level_<level>".
  static void startLevel(int level);
  static void finishLevel(int level);
  static void failLevel(int level);
  /// Purchase of `number` times `item` for `price` gold.
  static void buy(const std::string& item, int price, int number);
  /// Analytics user level, then the attribution level event.
  static void setPlayerLevel(int level);
};

}  // namespace stats
