/*
 * Reads and writes the ghost setting as the plain text "true" or "false". A value still held by
 * SaveKeeper goes before the file, and a missing or unreadable file means ghosts are on.
 */
#include "data/GhostSwitch.h"

#include "data/SaveKeeper.h"
#include "eng/Engine.h"
#include "eng/Log.h"
#include "eng/SaveStore.h"

#include <optional>
#include <string>

namespace comm {

bool GhostSwitch::getStatus() {
  if (const std::string* kept = SaveKeeper::kept(STATUS_KEY)) return *kept != "false";
  eng::SaveStore& store = eng::Engine::get().save();
  if (!store.exists(STATUS_KEY)) return true;
  if (std::optional<std::string> text = store.read(STATUS_KEY)) {
    std::string_view v(*text);
    while (!v.empty() && (v.back() == '\n' || v.back() == '\r' || v.back() == ' ')) v.remove_suffix(1);
    // Trailing line breaks and spaces are gone by now, so "false\n" counts as false; other text
    // falls through to the quarantine.
    if (v == "true") return true;
    if (v == "false") return false;
  }
  store.quarantine(STATUS_KEY);
  eng::Debug::log("ghost: " + std::string(STATUS_KEY) + " unreadable, moved aside; ghosts on");
  return true;
}

void GhostSwitch::setStatus(bool on) { SaveKeeper::save(STATUS_KEY, on ? "true" : "false"); }

}  // namespace comm
