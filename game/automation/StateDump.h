#pragma once

#include <string>

namespace eng {
class Engine;
}

/// The state a script can dump: scene, time, progress, run counters, switches, runner, camera,
/// live panels, music, sounds and vibrations (one JSON object).
struct StateDump {
  static std::string toJson(eng::Engine& engine);
  /// Whether a live panel (or toast) of behaviour class `cls` exists.
  static bool panelExists(eng::Engine& engine, const std::string& cls);
  /// The runner's animation state name, or nullptr outside the level scene.
  static const std::string* runnerState();
  static bool saveScreenshot(eng::Engine& engine, const std::string& file);
};
