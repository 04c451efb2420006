// levelcheck: checks every shipped level and table against the rules the game relies on.
//   levelcheck [--assets DIR]
// Prints one line per problem (level or table, node or row, rule); exit status 0 only when clean.
#include <cstdio>
#include <filesystem>
#include <string>

#include "eng/Error.h"
#include "levels/LevelCheck.h"

int main(int argc, char** argv) {
  std::filesystem::path assets = RUNNER_DEFAULT_ASSETS;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--assets" && i + 1 < argc) {
      assets = argv[++i];
    } else {
      std::fprintf(stderr, "usage: levelcheck [--assets DIR]\n");
      return 2;
    }
  }
  try {
    auto problems = LevelCheck::checkAll(assets);
    for (const std::string& p : problems) std::printf("%s\n", p.c_str());
    if (problems.empty()) std::printf("levelcheck: all levels and tables are clean\n");
    return problems.empty() ? 0 : 1;
  } catch (const eng::DataError& e) {
    std::fprintf(stderr, "levelcheck: %s\n", e.what());
    return 1;
  }
}
