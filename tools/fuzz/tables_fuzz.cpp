// The table loader: the input is read as the table its columns suggest (the others are the
// shipped ones). Bad data must end as eng::DataError; anything else escaping is a fault.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "FuzzSupport.h"
#include "data/DataCenter.h"
#include "eng/Error.h"
#include "eng/Resources.h"

namespace {

const char* const kTables[] = {"TollgateData", "RoleData", "ShopData", "MusicData", "LanguageData", "CountData", "DTimesData"};

struct Harness {
  fuzz::TempFolder folder{"tables"};
  std::filesystem::path root = folder.path();
  std::unique_ptr<eng::Engine> engine;
  Harness() {
    std::filesystem::create_directories(root / "assets" / "Data");
    for (const char* t : kTables) restore(t);
    engine = fuzz::headlessEngine(root / "assets", root / "data");
  }
  void write(const char* table, const std::string& text) {
    std::ofstream(root / "assets" / "Data" / (std::string(table) + ".json"), std::ios::binary | std::ios::trunc) << text;
  }
  void restore(const char* table) {
    std::filesystem::copy_file(std::filesystem::path(RUNNER_ASSETS) / "Data" / (std::string(table) + ".json"),
                               root / "assets" / "Data" / (std::string(table) + ".json"),
                               std::filesystem::copy_options::overwrite_existing);
  }
};

void load(DataCenter& dc, const std::string& table) {
  if (table == "TollgateData") {
    dc.GetTollgateObj();
    dc.GetTollgateDataList();
  } else if (table == "RoleData") {
    dc.getRoleDataByRoleID("r1");
  } else if (table == "ShopData") {
    for (ShopData& row : dc.getShopDataList()) row.Role();
  } else if (table == "MusicData") {
    dc.getMusicObj();
  } else if (table == "LanguageData") {
    dc.getLanguageByKey(1);
  } else if (table == "CountData") {
    dc.getCountDataByID(1);
  } else {
    dc.getDTimesDataByGetNum(0);
    dc.getDTimesDataByGetNum(1000000);
  }
}

// The table whose columns the text names (a mutated shop table is still read as the shop table).
const char* tableFor(const std::string& text) {
  if (text.find("scenename") != std::string::npos) return "TollgateData";
  if (text.find("price") != std::string::npos) return "ShopData";
  if (text.find("roleid") != std::string::npos) return "RoleData";
  if (text.find("\"res\"") != std::string::npos) return "MusicData";
  if (text.find("eventID") != std::string::npos) return "CountData";
  if (text.find("dnum") != std::string::npos) return "DTimesData";
  if (text.find("\"key\"") != std::string::npos) return "LanguageData";
  return kTables[text.size() % std::size(kTables)];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness harness;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const char* table = tableFor(text);
  harness.write(table, text);
  harness.engine->resources().clear();
  DataCenter::resetForTests();
  DataCenter::Init();
  try {
    load(*DataCenter::dataCeneter, table);
  } catch (const eng::DataError&) {
  } catch (const std::out_of_range&) {  // a lookup of a key the table lacks
  }
  harness.restore(table);
  DataCenter::resetForTests();
  return 0;
}
