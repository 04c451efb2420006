// The level source compiler: any text is refused as eng::DataError naming its line, or compiled
// into a map that is valid JSON.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "eng/Error.h"
#include "eng/Json.h"
#include "levels/LevelSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  LevelSource level;
  try {
    level = parseLevel(text, "fuzz.lvl");
  } catch (const eng::DataError& e) {
    if (std::string_view(e.what()).substr(0, 9) != "fuzz.lvl:") std::abort();  // every error names its line
    return 0;
  }
  const std::string map = compileLevel(level);
  std::string error;
  if (!eng::parseJson(map, error)) std::abort();
  finishX(level);
  return 0;
}
