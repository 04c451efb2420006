#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "support/TestEngine.h"

namespace test {

/// The game's own assets with a small level table of short fixture maps: level 1 and 4 to 7 end at
/// a finish flag after one coin, level 2 dies at a block in the second stretch, level 3 dies at a
/// block in the first stretch. Everything but the level table and maps is linked to the real assets.
class FlowAssets {
 public:
  FlowAssets() {
    namespace fs = std::filesystem;
    root_ = dir_.path() / "assets";
    fs::create_directories(root_ / "Data");
    fs::create_directories(root_ / "map");
    for (const auto& e : fs::directory_iterator(RUNNER_ASSETS)) {
      std::string name = e.path().filename().string();
      if (name == "Data" || name == "map") continue;
      fs::create_directory_symlink(e.path(), root_ / name);
    }
    for (const auto& e : fs::directory_iterator(fs::path(RUNNER_ASSETS) / "Data"))
      if (e.path().filename() != "TollgateData.json") fs::create_symlink(e.path(), root_ / "Data" / e.path().filename());
    write("Data/TollgateData.json", R"({"ROW":[
      {"id":1,"scenename":"finish","level":1},{"id":2,"scenename":"dieSecond","level":2},
      {"id":3,"scenename":"dieFirst","level":3},{"id":4,"scenename":"finish","level":4},
      {"id":5,"scenename":"finish","level":5},{"id":6,"scenename":"finish","level":6},
      {"id":7,"scenename":"finish","level":7}]})");
    write("map/finish.json", map(R"({"template":"prefabs/finish","name":"Finish","position":[14,0,0]},
      {"template":"prefabs/coin","name":"Coin1","position":[5,0.8,0]})", "[0,0.6,0]", "[20,0.6,0]", ""));
    write("map/dieSecond.json", map("", "[-10,0.6,0]", "[0,0.6,0]", block()));
    write("map/dieFirst.json", map("", "[0,0.6,0]", "[30,0.6,0]", block()));
  }
  const std::filesystem::path& root() const { return root_; }
  std::string path() const { return root_.string(); }

 private:
  static std::string block() { return R"({"template":"prefabs/block","name":"Block1","position":[8,0,0]})"; }
  static std::string map(const std::string& items, const std::string& p0, const std::string& p1, const std::string& blocks) {
    return R"({"name":"map","children":[
      {"name":"Block","children":[)" + blocks + R"(]},
      {"name":"Normal","children":[
        {"name":"Normal_floor","position":[2.5,-0.5,0],"components":[{"type":"BoxCollider","size":[25,1,4]}]},
        {"name":"Normal_floor2","position":[27.5,-0.5,0],"components":[{"type":"BoxCollider","size":[25,1,4]}]}]},
      {"name":"Items","children":[)" + items + R"(]},
      {"name":"Relivepos","children":[{"name":"p0","position":)" + p0 + R"(},{"name":"p1","position":)" + p1 + R"(}]}]})";
  }
  void write(const std::string& rel, const std::string& text) { std::ofstream(root_ / rel) << text; }
  TempDir dir_;
  std::filesystem::path root_;
};

}  // namespace test
