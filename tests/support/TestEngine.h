#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "eng/Engine.h"

namespace test {

/// A fresh, empty folder under the system temp folder, removed again when the object goes.
class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("runner-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// A headless engine on an asset folder and a throw-away data folder.
struct TestEngine {
  explicit TestEngine(std::filesystem::path assets = RUNNER_TEST_ASSETS, uint64_t seed = 1) {
    eng::EngineConfig cfg;
    cfg.headless = true;
    cfg.assetRoot = std::move(assets);
    cfg.dataDir = data.path();
    cfg.seed = seed;
    engine = std::make_unique<eng::Engine>(cfg);
    engine->log().setCapture(true);
  }
  /// Advances `frames` headless frames of 1/60 s.
  void frames(int n = 1) {
    for (int i = 0; i < n; ++i) engine->frame(1.0 / 60.0);
  }
  TempDir data;
  std::unique_ptr<eng::Engine> engine;
};

}  // namespace test
