#pragma once

#include <exception>
#include <string>

#include <nlohmann/json.hpp>

#include "eng/Component.h"
#include "eng/Error.h"
#include "eng/Log.h"

namespace eng {

/// Runs one behaviour hook so that it cannot take the frame loop down: bad data ends the program
/// (the caller reports it; a JSON error that a loader let through counts as bad data too),
/// anything else is logged as "error: Class.hook: what" and the game keeps running.
template <class F>
void guardHook(const Component* c, const char* hook, F&& f) {
  try {
    f();
  } catch (const DataError&) {
    throw;
  } catch (const nlohmann::json::exception& e) {
    std::string cls(c->className());
    throw DataError((cls.empty() ? std::string("behaviour") : cls) + "." + hook + ": " + e.what());
  } catch (const std::exception& e) {
    std::string cls(c->className());
    Debug::log(std::string("error: ") + (cls.empty() ? "behaviour" : cls) + "." + hook + ": " + e.what());
  }
}

}  // namespace eng
