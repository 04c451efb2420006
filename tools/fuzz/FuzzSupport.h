#pragma once

// Shared pieces of the fuzz harnesses: a throw-away folder and a headless engine on it.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "eng/Engine.h"

namespace fuzz {

/// A fresh folder under the system temp folder for the life of the harness process, removed when
/// the process ends normally (libFuzzer exits at the end of its time).
class TempFolder {
 public:
  explicit TempFolder(const char* name) {
    std::string pattern = (std::filesystem::temp_directory_path() / (std::string("runner-fuzz-") + name + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

/// A headless engine on `assets` whose debug log is kept in memory, not written.
inline std::unique_ptr<eng::Engine> headlessEngine(const std::filesystem::path& assets, const std::filesystem::path& data) {
  eng::EngineConfig cfg;
  cfg.headless = true;
  cfg.assetRoot = assets;
  cfg.dataDir = data;
  cfg.logFile = false;
  auto engine = std::make_unique<eng::Engine>(cfg);
  engine->log().setCapture(false);
  return engine;
}

}  // namespace fuzz
