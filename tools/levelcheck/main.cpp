// levelcheck: checks every shipped level and table against the rules the game relies on.
//   levelcheck [--assets DIR] [--plans]
// Prints one line per problem (level or table, node or row, rule); exit status 0 only when clean.
// Warnings ("warning: ...", such as a level far larger than the shipped ones) do not fail it.
// With --plans it replays every stored plan instead and stores with each route the hash of the
// runner's state at every fixed step (after a change meant to alter how runs play out); one line
// per route whose hash changed, exit status 1 when a plan no longer reaches the finish.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "eng/Error.h"
#include "levels/LevelCheck.h"
#include "levels/LevelRun.h"

int main(int argc, char** argv) {
  std::filesystem::path assets = RUNNER_DEFAULT_ASSETS;
  bool plans = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--assets" && i + 1 < argc) {
      assets = argv[++i];
    } else if (a == "--plans") {
      plans = true;
    } else {
      std::fprintf(stderr, "usage: levelcheck [--assets DIR] [--plans]\n");
      return 2;
    }
  }
  try {
    if (plans) {
      ensureGameComponents();
      LevelCheck::PlanHashes h = LevelCheck::rederivePlanHashes(assets);
      for (const std::string& c : h.changed) std::printf("%s\n", c.c_str());
      for (const std::string& p : h.problems) std::printf("%s\n", p.c_str());
      std::printf("levelcheck: %d routes replayed, %zu hash%s stored anew, %zu problem%s\n", h.routes, h.changed.size(),
                  h.changed.size() == 1 ? "" : "es", h.problems.size(), h.problems.size() == 1 ? "" : "s");
      return h.problems.empty() ? 0 : 1;
    }
    std::vector<std::string> warnings;
    auto problems = LevelCheck::checkAll(assets, &warnings);
    for (const std::string& p : problems) std::printf("%s\n", p.c_str());
    for (const std::string& w : warnings) std::printf("warning: %s\n", w.c_str());
    if (problems.empty()) std::printf("levelcheck: all levels and tables are clean\n");
    return problems.empty() ? 0 : 1;
  } catch (const eng::DataError& e) {
    std::fprintf(stderr, "levelcheck: %s\n", e.what());
    return 1;
  }
}
