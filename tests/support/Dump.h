#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace test {

/// The panel of behaviour class `cls` in a state dump, or nullptr when none is open.
inline const nlohmann::json* panel(const nlohmann::json& dump, const std::string& cls) {
  for (const auto& p : dump["panels"])
    if (p["class"] == cls) return &p;
  return nullptr;
}

}  // namespace test
