#pragma once

#include <memory>
#include <string>

#include "eng/Window.h"

namespace bench {

/// The offscreen 1280x720 window the drawing benchmarks play in, without vsync; nullptr and `why`
/// when there is none.
inline std::unique_ptr<eng::Platform> offscreenPlatform(std::string& why) {
  eng::WindowConfig wc;
  wc.offscreen = true;
  wc.width = 1280;
  wc.height = 720;
  wc.vsync = false;
  return eng::createSdlPlatform(wc, why);
}

}  // namespace bench
