/*
 * Sends the game's reports to analytics and copies events and player levels to AttributionTracker,
 * while level starts, finishes, failures and purchases go to analytics alone. Calls by number look
 * up a row of the event table and continue with its eventID through the method that takes the
 * text. Analytics calls run inside safeCall, so an exception there does not stop the copy to
 * attribution that follows.
 */
#include "services/EventTracker.h"

#include "data/DataCenter.h"
#include "eng/Engine.h"
#include "eng/Log.h"
#include "eng/Services.h"
#include "services/AttributionTracker.h"
#include "services/SafeCall.h"
#include "services/Settings.h"

#include <cassert>

namespace stats {

namespace {

eng::Analytics& analytics() { return eng::Engine::get().analytics(); }

std::string levelName(int level) { return "level_" + std::to_string(level); }

CountData* countRow(int id) {
  // With asserts enabled a missing table stops the program here; with NDEBUG the next line returns
  // null instead, which the callers treat like an unknown number.
  assert(DataCenter::dataCeneter);
  return DataCenter::dataCeneter ? DataCenter::dataCeneter->getCountDataByID(id) : nullptr;
}

}  // namespace

void EventTracker::init() {
  AttributionTracker::init();
  // Loaded again because AttributionTracker keeps its own copy local; a DataError from either load
  // leaves init before analytics starts.
  const Settings settings = Settings::load();
  services::safeCall("analytics: start", [&] {
    analytics().start(settings.analyticsAppKey, settings.analyticsChannel);
    analytics().firstLaunch({"First_Main"});
  });
}

void EventTracker::onEvent(int id) {
  if (const CountData* row = countRow(id)) onEventByEventID(row->eventID);
}

void EventTracker::onEventByEventID(const std::string& eventID) {
  eng::Debug::log("onEventByEventID" + eventID);
  services::safeCall("analytics: event", [&] { analytics().event(eventID); });
  AttributionTracker::onEvent(eventID, "");
}

void EventTracker::onEventByLabel(int id, const std::string& attributes) {
  if (const CountData* row = countRow(id)) onEventByEventIDByLabel(row->eventID, attributes);
}

void EventTracker::onEventByEventIDByLabel(const std::string& eventID, const std::string& attributes) {
  eng::Debug::log("onEventByEventIDByLabel" + eventID + "    " + attributes);
  services::safeCall("analytics: event", [&] { analytics().event(eventID, attributes); });
  AttributionTracker::onEvent(eventID, attributes);
}

void EventTracker::startLevel(int level) {
  services::safeCall("analytics: level start", [&] { analytics().levelStart(levelName(level)); });
}

void EventTracker::finishLevel(int level) {
  services::safeCall("analytics: level finish", [&] { analytics().levelFinish(levelName(level)); });
}

void EventTracker::failLevel(int level) {
  services::safeCall("analytics: level fail", [&] { analytics().levelFail(levelName(level)); });
}

void EventTracker::buy(const std::string& item, int price, int number) {
  // The arguments change order here: buy("hat", 50, 2) becomes purchase("hat", 2, 50.0).
  services::safeCall("analytics: purchase",
                     [&] { analytics().purchase(item, number, static_cast<double>(price)); });
}

void EventTracker::setPlayerLevel(int level) {
  services::safeCall("analytics: user level", [&] { analytics().userLevel(level); });
  AttributionTracker::setPlayerLevel(level);
}

}  // namespace stats
