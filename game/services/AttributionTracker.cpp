/*
 * Passes the start-up settings, events and levels to the engine's attribution service inside
 * safeCall, which turns an exception thrown there into a log line, while a DataError from loading
 * the settings still leaves init.
 */
#include "services/AttributionTracker.h"

#include "eng/Engine.h"
#include "eng/Services.h"
#include "services/SafeCall.h"
#include "services/Settings.h"

#include <map>

void AttributionTracker::init() {
  const Settings settings = Settings::load();
  services::safeCall("attribution: start", [&] {
    eng::Attribution& sdk = eng::Engine::get().attribution();
    sdk.setDeveloperKey(settings.attributionDevKey);
    sdk.setAppId(settings.packageId);
    sdk.start(settings.attributionDevKey, settings.attributionCallbackObject);
  });
}

void AttributionTracker::onEvent(const std::string& event1, const std::string& value) {
  services::safeCall("attribution: event", [&] {
    const std::map<std::string, std::string> params{{event1, value}};
    // With "jump" and "3" the name is "jump_3" and the parameter jump=3; an empty value keeps the
    // bare name but still sends the parameter.
    const std::string name = value.empty() ? event1 : event1 + "_" + value;
    eng::Engine::get().attribution().richEvent(name, params);
  });
}

void AttributionTracker::setPlayerLevel(int level) {
  services::safeCall("attribution: level", [&] {
    const std::string text = std::to_string(level);
    eng::Engine::get().attribution().richEvent("af_level_achieved_" + text, {{"af_level", text}});
  });
}
