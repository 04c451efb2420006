#pragma once

// Shared fixture of the data, progress, language, services and vibration tests: a headless
// engine on the game's test tables and a fresh data folder, with every process-wide state of
// those classes reset around each test.

#include "data/DataCenter.h"
#include "data/GameData.h"
#include "eng/Engine.h"
#include "feedback/VibratorManage.h"
#include "services/AdManager.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

class DataTestEnv : public ::testing::Test {
 protected:
  void SetUp() override {
    resetGameState();
    std::string pattern = (std::filesystem::temp_directory_path() / "runner-data-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern;
    dataDir = root / "data";
    startEngine(RUNNER_TEST_ASSETS "/game");
  }

  void TearDown() override {
    resetGameState();
    engine.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  static void resetGameState() {
    DataCenter::resetForTests();
    comm::GameData::resetForTests();
    AdManager::resetForTests();
    utils::VibratorManage::resetForTests();
    eng::Random::setOverride(nullptr);
  }

  /// A new engine on `assets` and the same data folder: a restart of the game process.
  void startEngine(const std::filesystem::path& assets) {
    engine.reset();
    eng::EngineConfig config;
    config.headless = true;
    config.assetRoot = assets;
    config.dataDir = dataDir;
    engine = std::make_unique<eng::Engine>(config);
    engine->log().setCapture(true);
  }

  /// An asset root in the temporary folder holding the test settings and `files` (path → text).
  void startEngineWithAssets(const std::map<std::string, std::string>& files) {
    const std::filesystem::path assets = root / "assets";
    std::filesystem::create_directories(assets / "Data");
    std::filesystem::copy_file(RUNNER_TEST_ASSETS "/game/settings.json", assets / "settings.json",
                               std::filesystem::copy_options::overwrite_existing);
    for (const auto& [path, text] : files) writeFile(assets / path, text);
    startEngine(assets);
  }

  static void writeFile(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }

  static std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  /// The JSON lines of a service log in the data folder ("analytics.jsonl", "attribution.jsonl").
  std::vector<nlohmann::json> serviceLines(const char* name) const {
    std::vector<nlohmann::json> lines;
    std::ifstream in(dataDir / name);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
    }
    return lines;
  }

  const std::vector<std::string>& logLines() const { return engine->log().captured(); }

  size_t countLog(const std::string& line) const {
    size_t n = 0;
    for (const std::string& l : logLines()) n += l == line ? 1 : 0;
    return n;
  }

  std::filesystem::path root;
  std::filesystem::path dataDir;
  std::unique_ptr<eng::Engine> engine;
};
