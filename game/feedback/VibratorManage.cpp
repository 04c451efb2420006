/*
 * Keeps the vibration switch in memory and in the save store. init() loads it, setStauts() changes
 * both copies, and startVi() consults only the one in memory, so init() has to run first for the
 * stored choice to count.
 */
#include "feedback/VibratorManage.h"

#include "data/SaveKeeper.h"
#include "eng/Engine.h"
#include "eng/Log.h"
#include "eng/SaveStore.h"
#include "eng/Services.h"
#include "services/SafeCall.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace utils {

void VibratorManage::init() {
  eng::SaveStore& store = eng::Engine::get().save();
  if (store.exists(STATUS_KEY)) {
    const std::optional<std::string> text = store.read(STATUS_KEY);
    // With exceptions turned off, malformed text yields a discarded value; like the null used for
    // a failed read, it is no boolean and takes the quarantine path.
    const nlohmann::json value = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    if (value.is_boolean()) {
      stauts = value.get<bool>();
      return;
    }
    store.quarantine(STATUS_KEY);
    eng::Debug::log("vibration: " + std::string(STATUS_KEY) + " unreadable, moved aside; switching on");
  }
  stauts = true;
  setStauts(true);
}

void VibratorManage::setStauts(bool on) {
  stauts = on;
  comm::SaveKeeper::save(STATUS_KEY, on ? "true" : "false");
}

bool VibratorManage::getStauts() { return stauts; }

void VibratorManage::startVi(int duration) {
  if (!stauts) return;
  eng::HostActivity* activity = eng::currentActivity();
  if (!activity) return;
  services::safeCall("vibration: host", [&] { activity->setVibrator(); });
}

}  // namespace utils
