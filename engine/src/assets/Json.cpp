/*
 * Turns JSON text into a document, or into a one-line error message when the text is malformed or
 * nests too deeply.
 */
#include "eng/Json.h"

namespace eng {

std::optional<nlohmann::json> parseJson(std::string_view text, std::string& error) {
  struct TooDeep {};
  auto depthCheck = [](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
    // The outermost container starts at depth 0, so exactly kMaxJsonDepth levels pass; returning
    // false would drop the value but keep parsing.
    if ((event == nlohmann::json::parse_event_t::object_start || event == nlohmann::json::parse_event_t::array_start) &&
        depth >= kMaxJsonDepth)
      throw TooDeep{};
    return true;
  };
  try {
    return nlohmann::json::parse(text, depthCheck);
  } catch (const TooDeep&) {
    error = "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
  } catch (const nlohmann::json::exception& e) {
    error = e.what();
  }
  for (char& c : error)
    if (c == '\n' || c == '\r') c = ' ';
  return std::nullopt;
}

}  // namespace eng
