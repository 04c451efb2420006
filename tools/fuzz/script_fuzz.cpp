// The automation script parser and runner, on an empty headless game: any script runs to its end
// or fails with one "script:LINE: reason" line. Scripts naming a path with '/' are skipped, so
// that `dump` writes only into the harness's own folder.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "FuzzSupport.h"
#include "automation/ScriptRunner.h"

namespace {

struct Harness {
  fuzz::TempFolder folder{"script"};
  std::filesystem::path root = folder.path();
  std::unique_ptr<eng::Engine> engine;
  Harness() {
    std::filesystem::create_directories(root / "assets" / "scenes");
    std::ofstream(root / "assets" / "scenes" / "Empty.json") << R"({ "name": "Empty" })";
    engine = fuzz::headlessEngine(root / "assets", root / "data");
    engine->startFirstScene("Empty");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness harness;
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('/') != std::string::npos || text.find('\\') != std::string::npos) return 0;
  ScriptRunner script(*harness.engine, 1.0 / 60.0, 30);
  script.setOutputFolder(harness.root);
  std::istringstream in(text);
  script.load(in);
  std::ostringstream err;
  const int rc = script.run(err);
  const std::string out = err.str();
  if (rc == 0 ? !out.empty() : out.rfind("script:", 0) != 0 || out.find('\n') != out.size() - 1) std::abort();
  return 0;
}
