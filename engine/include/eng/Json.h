#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace eng {

/// The deepest nesting of arrays and objects a data file may have (the game's own files stay
/// within 12): deeper files would overflow the stack of the code that walks them.
inline constexpr int kMaxJsonDepth = 100;

/// Parses the JSON of a data file. Any fault (a syntax error, a number beyond double range such
/// as 1e999, nesting deeper than `kMaxJsonDepth`) gives nullopt and `error` says what, on one line.
std::optional<nlohmann::json> parseJson(std::string_view text, std::string& error);

}  // namespace eng
