// The template loader: any text is parsed and built into a scene, or refused as eng::DataError.
// Only the engine's own components are known here, so no game behaviour runs.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzSupport.h"
#include "eng/Error.h"
#include "eng/Json.h"
#include "eng/Scene.h"
#include "eng/Template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const fuzz::TempFolder folder("template");
  static const std::unique_ptr<eng::Engine> engine = fuzz::headlessEngine(RUNNER_ASSETS, folder.path());
  std::string error;
  std::optional<nlohmann::json> doc = eng::parseJson(std::string_view(reinterpret_cast<const char*>(data), size), error);
  if (!doc || !doc->is_object()) return 0;
  eng::Template t("fuzz/case", std::make_unique<nlohmann::json>(std::move(*doc)));
  eng::Scene scene("fuzz");
  try {
    t.instantiate(scene, nullptr);
    t.nodeCount();
  } catch (const eng::DataError&) {
  }
  scene.destroyAll();
  return 0;
}
