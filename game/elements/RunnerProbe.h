#pragma once

#include <functional>

#include "eng/Math.h"

/// Where the level's runner stands, for elements that wait for it to pass a marker.
struct RunnerProbe {
  /// The runner's world position; false when the level has no runner.
  static bool position(eng::Vec3& out);
  /// Test seam: replaces the runner lookup (an empty function restores it).
  static void setOverride(std::function<bool(eng::Vec3&)> source);
};
