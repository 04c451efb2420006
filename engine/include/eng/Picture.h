#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace eng {

/// A decoded picture: RGBA8 rows, top row first. Owned by the resource cache.
struct Picture {
  std::string path;  ///< resource path it was loaded from
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;
  mutable unsigned texture = 0;  ///< GL texture name, created and owned by the renderer
};

}  // namespace eng
