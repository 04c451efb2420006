/*
 * Turns the JSON asset into a Settings object or throws a DataError that says what is wrong. The
 * loader checks the text and its outer shape, then fetches the fields one by one through a helper,
 * so the first bad one ends the load. Members it does not ask for are ignored.
 */
#include "services/Settings.h"

#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Resources.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace {

constexpr const char* kPath = "settings";

// Messages name the member only: the values are secrets.
std::string member(const nlohmann::json& doc, const char* name) {
  auto it = doc.find(name);
  if (it == doc.end()) throw eng::DataError(std::string(kPath) + ": member \"" + name + "\" missing");
  // The type test has to come first: get_ref throws the library's own type error on a value that
  // is not a string.
  if (!it->is_string() || it->get_ref<const std::string&>().empty()) {
    throw eng::DataError(std::string(kPath) + ": member \"" + name + "\": expected a non-empty string");
  }
  return it->get<std::string>();
}

}  // namespace

Settings Settings::load() {
  std::optional<std::string> text = eng::Engine::get().resources().loadText(kPath);
  if (!text) throw eng::DataError(std::string(kPath) + ": no such file");
  // The false turns parse exceptions off, so broken text yields a discarded value that the next
  // check catches.
  const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) {
    throw eng::DataError(std::string(kPath) + ": expected a JSON object");
  }
  Settings s;
  s.adAppKey = member(doc, "adAppKey");
  s.analyticsAppKey = member(doc, "analyticsAppKey");
  s.analyticsChannel = member(doc, "analyticsChannel");
  s.attributionDevKey = member(doc, "attributionDevKey");
  s.packageId = member(doc, "packageId");
  s.attributionCallbackObject = member(doc, "attributionCallbackObject");
  return s;
}
