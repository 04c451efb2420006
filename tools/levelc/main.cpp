// levelc: compiles the level sources (assets/levels/*.lvl) into map templates (assets/map/*.json).
//   levelc [--assets DIR] [--out DIR] [--check] [LEVEL.lvl ...]
// With --check nothing is written: the exit status is 1 when a compiled map differs from its source.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "eng/Error.h"
#include "levels/LevelSource.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps line endings as stored, so main can compare a map byte for byte. A file that
// cannot be opened reads as an empty string, the same as an empty file.
std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  fs::path assets = RUNNER_DEFAULT_ASSETS;
  fs::path outDir;
  bool check = false;
  std::vector<fs::path> sources;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // An option that needs a value but comes last fails this test and falls through to the
    // unknown-option branch, so `levelc --out` exits with 2.
    if (a == "--assets" && i + 1 < argc) assets = argv[++i];
    else if (a == "--out" && i + 1 < argc) outDir = argv[++i];
    else if (a == "--check") check = true;
    else if (a == "--help" || a == "-h") {
      std::puts("usage: levelc [--assets DIR] [--out DIR] [--check] [LEVEL.lvl ...]");
      return 0;
    } else if (!a.empty() && a[0] == '-') {
      std::fprintf(stderr, "levelc: unknown option %s\n", a.c_str());
      return 2;
    } else sources.emplace_back(a);
  }
  if (sources.empty()) {
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(assets / "levels", ec))
      if (e.path().extension() == ".lvl") sources.push_back(e.path());
    // Directory iteration has no fixed order; sorting keeps the messages, and which bad level is
    // reported first, the same on each run.
    std::sort(sources.begin(), sources.end());
  }
  int stale = 0;
  for (const fs::path& src : sources) {
    try {
      LevelSource level = parseLevel(readAll(src), src.filename().string());
      std::string text = compileLevel(level);
      // The map is named after the level's own name, not its source file: a.lvl holding a level
      // named B gives B.json.
      fs::path out = (outDir.empty() ? assets / "map" : outDir) / (level.name + ".json");
      // A map that does not exist yet counts as different, so it is written, or reported under
      // --check.
      bool same = fs::exists(out) && readAll(out) == text;
      if (check) {
        if (!same) {
          std::printf("%s: out of date with %s (run levelc)\n", out.filename().string().c_str(), src.filename().string().c_str());
          ++stale;
        }
        continue;
      }
      // An up-to-date map is left untouched and keeps its modification time.
      if (!same) {
        std::ofstream f(out, std::ios::binary | std::ios::trunc);
        f << text;
        if (!f) {
          std::fprintf(stderr, "levelc: cannot write %s\n", out.string().c_str());
          return 1;
        }
        std::printf("%s -> map/%s.json\n", src.filename().string().c_str(), level.name.c_str());
      }
    } catch (const eng::DataError& e) {
      // The first bad level ends the run, even under --check; maps already written stay.
      std::fprintf(stderr, "levelc: %s\n", e.what());
      return 1;
    }
  }
  return stale ? 1 : 0;
}
