#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/FlowAssets.h"
#include "support/RunGame.h"
#include "support/TestEngine.h"

namespace test {

/// The panel of behaviour class `cls` in a state dump, or nullptr when none is open.
inline const nlohmann::json* panel(const nlohmann::json& dump, const std::string& cls) {
  for (const auto& p : dump["panels"])
    if (p["class"] == cls) return &p;
  return nullptr;
}

/// The real `runner` on the fixture levels (FlowAssets), with a data folder of its own and the
/// dumps its scripts write beside it.
struct ScriptedFlow : ::testing::Test {
  FlowAssets assets;
  TempDir tmp;
  std::filesystem::path data = tmp.path() / "data";

  /// Starts the game from this progress record.
  void progress(const std::string& text) {
    std::filesystem::create_directories(data);
    std::ofstream(data / "sdk_runer_userinfo") << text;
  }
  /// A dump a script wrote under `name` (see dumpPath).
  nlohmann::json dump(const char* name) { return nlohmann::json::parse(readFile(tmp.path() / name)); }
  std::string dumpPath(const char* name) { return (tmp.path() / name).string(); }
};

}  // namespace test
