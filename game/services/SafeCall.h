#pragma once

#include "eng/Log.h"

#include <exception>
#include <string>
#include <string_view>

namespace services {

/// Runs a call into an outside service (or a callback it triggers) so that nothing it throws
/// reaches the frame loop; a failure becomes one debug line.
template <class F>
void safeCall(std::string_view what, F&& f) noexcept {
  try {
    f();
  } catch (const std::exception& e) {
    eng::Debug::log(std::string(what) + " failed: " + e.what());
  } catch (...) {
    eng::Debug::log(std::string(what) + " failed");
  }
}

}  // namespace services
