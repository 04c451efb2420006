// The progress record reader: any text is refused with a reason or read into a record, and a
// record read back from what it writes is the same record.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzSupport.h"
#include "data/DataCenter.h"
#include "data/UserInfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The shipped tables, for a reader that checks skins against the skin table.
  static const fuzz::TempFolder folder("progress");
  static const std::unique_ptr<eng::Engine> engine = fuzz::headlessEngine(RUNNER_ASSETS, folder.path());
  DataCenter::Init();
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  std::unique_ptr<userData::UserInfo> record = userData::UserInfo::fromJson(text, error);
  if (!record) return 0;
  const std::string written = record->toJson();
  std::string again;
  std::unique_ptr<userData::UserInfo> back = userData::UserInfo::fromJson(written, again);
  if (!back || back->toJson() != written) std::abort();  // what the game writes, it must read as written
  return 0;
}
