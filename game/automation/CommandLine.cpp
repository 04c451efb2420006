/*
 * Turns the arguments into a CommandLine value and builds the usage and help texts. parse() reads
 * from left to right, and an option with a value also consumes the next argument. The first
 * mistake fills error and returns nothing, so a caller never gets a half-read result; a repeated
 * option overwrites the earlier value. Nothing is printed or carried out here.
 */
#include "automation/CommandLine.h"

#include <charconv>
#include <cstring>

namespace {

// Accepts plain decimal digits that fill the whole string. "12x" stops before the end, "-1" and ""
// do not parse, and 18446744073709551616, one above the largest 64-bit value, is reported as out
// of range; all of these give false.
bool parseU64(const char* s, uint64_t& out) {
  const char* end = s + std::strlen(s);
  auto r = std::from_chars(s, end, out);
  return r.ec == std::errc() && r.ptr == end && end != s;
}

}  // namespace

std::string CommandLine::usage(const std::string& command) {
  // As many spaces as the command has characters, so the options on the second line start below
  // those on the first.
  const std::string pad(command.size(), ' ');
  return "usage: " + command + " [--headless] [--data-dir DIR] [--assets DIR] [--script FILE|-] [--seed N]\n" +
         "       " + pad + " [--max-frames N] [--log-stderr] [--autoplay] [--level N] [--fps] [--version] [--help]\n";
}

// The paths under "This run" are printed as the caller passes them in files, so they must be
// worked out before the help is shown.
std::string CommandLine::helpText(const std::string& command, const Files& files) {
  std::string s = "Usage: " + command + " [OPTION]...\n";
  s += "A one-touch 3D runner: the character runs by itself, a touch makes it jump, a touch in the air\n"
       "jumps again, and a touch held down lengthens the rise. Without options it opens a window.\n"
       "\n"
       "Options:\n"
       "  --headless       no window, no audio device; every frame advances 1/60 s, so a run is\n"
       "                   reproducible step for step\n"
       "  --data-dir DIR   the folder of progress, switches and logs (created if missing)\n"
       "  --assets DIR     the asset root (tables under Data/, maps under map/, ...)\n"
       "  --script FILE    run the script's commands from boot on, then quit; - reads standard input\n"
       "  --seed N         seed of every random draw (the reward multiplier)\n"
       "  --max-frames N   quit after N frames\n"
       "  --log-stderr     also write every debug line to standard error\n"
       "  --autoplay       a bot plays every level with the stored plans, one line per level\n"
       "  --level N        developer shortcut: once the main menu has started, go to level N\n"
       "  --fps            developer option: the frame-time overlay in every scene\n"
       "  --version        print the name and version, then quit\n"
       "  -h, --help       print this help, then quit\n"
       "\n"
       "Files:\n";
  s += "  The data folder is DIR of --data-dir, else $XDG_DATA_HOME/" + files.name + ", else ~/.local/share/" +
       files.name + ".\n";
  s += "  The asset root is DIR of --assets, else the first of these folders that holds\n"
       "  Data/TollgateData.json: " + files.installedAssets + " beside the executable's folder (the installed game,\n"
       "  wherever its tree lies)";
  s += files.checkoutAssets ? ", the assets/ of the checkout the game was built in.\n" : ".\n";
  s += "\n"
       "This run:\n";
  s += "  data folder  " + files.dataFolder + "\n";
  // The note gets its own line below the folder, and no line at all when there is nothing to tell.
  if (!files.dataNote.empty()) s += "               " + files.dataNote + "\n";
  s += "  asset root   " + (files.assetRoot.empty() ? std::string("none found") : files.assetRoot) + "\n";
  s += "\n"
       "Exit status: 0 when the game or its script ran to its end, 1 when a script command failed or\n"
       "the data is bad (one line on standard error says why), 2 for a bad command line, 3 when the\n"
       "run ended with progress that could not be saved.\n";
  return s;
}

std::optional<CommandLine> CommandLine::parse(int argc, char** argv, std::string& error) {
  CommandLine c;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Captures i by reference: returning the value also moves the loop past it, so it is not read
    // again as an option. The next argument is taken whatever it looks like; "--data-dir
    // --headless" makes "--headless" the folder. On null, error is already set and the caller only
    // has to return.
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
      // Records that a seed was given, so that one equal to the default can be told from no seed
      // at all.
      c.seedGiven = true;
    } else if (a == "--max-frames") {
      const char* v = value("--max-frames");
      if (!v) return std::nullopt;
      // Zero is accepted here, unlike for --level.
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
      // The number is only checked; the text itself is stored, so "007" keeps its zeros. Whether
      // such a level exists is not tested here.
      if (!parseU64(v, n) || n == 0) {
        error = "--level needs a level number";
        return std::nullopt;
      }
      c.level = v;
    } else if (a == "--fps") {
      c.fps = true;
    } else if (a == "--help" || a == "-h") {
      // Help and version only set a flag and the loop goes on, so "--help --bogus" is still
      // reported as an error.
      c.help = true;
    } else if (a == "--version") {
      c.version = true;
    } else {
      // Arguments without dashes and joined forms such as "--seed=5" end here too, because options
      // are compared as whole words.
      error = "unknown option " + a;
      return std::nullopt;
    }
  }
  return c;
}
