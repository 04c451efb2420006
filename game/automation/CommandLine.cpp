#include "automation/CommandLine.h"

#include <charconv>
#include <cstring>

namespace {

bool parseU64(const char* s, uint64_t& out) {
  const char* end = s + std::strlen(s);
  auto r = std::from_chars(s, end, out);
  return r.ec == std::errc() && r.ptr == end && end != s;
}

}  // namespace

const char* CommandLine::usage() {
  return "usage: runner [--headless] [--data-dir DIR] [--assets DIR] [--script FILE|-] [--seed N]\n"
         "              [--max-frames N] [--log-stderr] [--autoplay] [--level N] [--fps]\n";
}

std::optional<CommandLine> CommandLine::parse(int argc, char** argv, std::string& error) {
  CommandLine c;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      // An empty value ("--data-dir ''") is a mistake, not a request for the default.
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        error = std::string(name) + " needs a value";
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--headless") {
      c.headless = true;
    } else if (a == "--data-dir") {
      const char* v = value("--data-dir");
      if (!v) return std::nullopt;
      c.dataDir = v;
    } else if (a == "--assets") {
      const char* v = value("--assets");
      if (!v) return std::nullopt;
      c.assets = v;
    } else if (a == "--script") {
      const char* v = value("--script");
      if (!v) return std::nullopt;
      c.script = v;
    } else if (a == "--seed") {
      const char* v = value("--seed");
      if (!v) return std::nullopt;
      if (!parseU64(v, c.seed)) {
        error = "--seed needs a non-negative integer";
        return std::nullopt;
      }
      c.seedGiven = true;
    } else if (a == "--max-frames") {
      const char* v = value("--max-frames");
      if (!v) return std::nullopt;
      if (!parseU64(v, c.maxFrames)) {
        error = "--max-frames needs a non-negative integer";
        return std::nullopt;
      }
    } else if (a == "--log-stderr") {
      c.logStderr = true;
    } else if (a == "--autoplay") {
      c.autoplay = true;
    } else if (a == "--level") {
      const char* v = value("--level");
      if (!v) return std::nullopt;
      uint64_t n = 0;
      if (!parseU64(v, n) || n == 0) {
        error = "--level needs a level number";
        return std::nullopt;
      }
      c.level = v;
    } else if (a == "--fps") {
      c.fps = true;
    } else if (a == "--help" || a == "-h") {
      c.help = true;
    } else {
      error = "unknown option " + a;
      return std::nullopt;
    }
  }
  return c;
}
