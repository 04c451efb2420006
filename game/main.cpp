// The game's executable: a window, or the headless seam for scripts, bots and benchmarks.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "GameComponents.h"
#include "automation/AppPaths.h"
#include "automation/Autoplay.h"
#include "automation/CommandLine.h"
#include "automation/ScriptRunner.h"
#include "automation/StateDump.h"
#include "data/SaveKeeper.h"
#include "diagnostics/FPSDisplay.h"
#include "eng/Audio.h"
#include "eng/Engine.h"
#include "eng/Services.h"
#include "eng/Error.h"
#include "eng/Log.h"
#include "eng/Node.h"
#include "eng/Scene.h"
#include "eng/Window.h"

// What the build says about the game: its version (cmake/GitVersion.cmake) and where it is
// installed (cmake/Install.cmake). A build that says nothing gets a game that knows its name and
// finds its assets only through --assets.
#if __has_include("RunnerVersion.h")
#include "RunnerVersion.h"
#else
#define RUNNER_VERSION "unknown"
#define RUNNER_GIT_DESCRIBE ""
#endif
#ifndef RUNNER_APP_NAME
#define RUNNER_APP_NAME "hoprun"
#define RUNNER_INSTALL_ASSETS_REL ""
#define RUNNER_BUILD_ASSETS_REL ""
#endif
#ifndef RUNNER_DEFAULT_ASSETS
#define RUNNER_DEFAULT_ASSETS ""
#endif

namespace {

// The name the game goes by once installed: its command, its data folder and share/NAME.
constexpr const char* kName = RUNNER_APP_NAME;
// Before the game had a name of its own its data folder was called after the build target.
constexpr const char* kOldName = "runner";

std::string gCommand = "runner";  // the name the program was started by, for its messages

// Exit status of a run that ended with progress that could not be saved.
constexpr int kExitUnsaved = 3;

// Progress kept in memory because a save failed has its last chance when the game quits; what is
// still unsaved then is said in one line. True when everything is saved.
bool saveWhatIsKept() {
  if (comm::SaveKeeper::retry()) return true;
  std::fprintf(stderr, "%s: %s\n", gCommand.c_str(), comm::SaveKeeper::unsavedLine().c_str());
  return false;
}

int endOfRun(int rc) {
  const bool saved = saveWhatIsKept();
  return saved || rc != 0 ? rc : kExitUnsaved;
}

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

std::filesystem::path defaultDataDir(const char* name) {
  return AppPaths::dataFolder(name, envValue("XDG_DATA_HOME"), envValue("HOME"));
}

// Installed (BINDIR/../share/NAME, also wherever the tree is moved), then the checkout seen from
// the build folder it was built in, then the checkout where it was built.
AppPaths::AssetSearch assetSearch(const char* argv0) {
  AppPaths::AssetSearch search;
  search.exeDir = AppPaths::executableDir(argv0);
  // A package build knows no checkout: its places are empty.
  for (const char* rel : {RUNNER_INSTALL_ASSETS_REL, RUNNER_BUILD_ASSETS_REL}) {
    if (*rel) search.besideExe.push_back(rel);
  }
  if (*RUNNER_DEFAULT_ASSETS) search.fixed.push_back(RUNNER_DEFAULT_ASSETS);
  return search;
}

std::string versionLine() {
  std::string line = std::string(kName) + " " + RUNNER_VERSION;
  if (*RUNNER_GIT_DESCRIBE) line += std::string(" (git ") + RUNNER_GIT_DESCRIBE + ")";
  return line + "\n";
}

std::string helpText(const CommandLine& cl, const char* argv0) {
  CommandLine::Files files;
  files.name = kName;
  if (!cl.dataDir.empty()) {
    files.dataFolder = cl.dataDir;
  } else {
    std::filesystem::path folder = defaultDataDir(kName);
    std::filesystem::path old = defaultDataDir(kOldName);
    files.dataFolder = folder.string();
    if (AppPaths::wouldMove(old, folder)) files.dataNote = "(the data in " + old.string() + " moves here at the next start)";
  }
  AppPaths::AssetSearch search = assetSearch(argv0);
  files.installedAssets = RUNNER_INSTALL_ASSETS_REL;
  files.checkoutAssets = *RUNNER_DEFAULT_ASSETS != '\0';
  files.assetRoot = cl.assets.empty() ? search.find().string() : cl.assets;
  return CommandLine::helpText(gCommand, files);
}

int run(const CommandLine& cl, eng::Engine& engine, const eng::EngineConfig& cfg, const std::string& noWindow);

int play(const CommandLine& cl, const char* argv0) {
  eng::EngineConfig cfg;
  cfg.headless = cl.headless;
  if (cl.assets.empty()) {
    AppPaths::AssetSearch search = assetSearch(argv0);
    cfg.assetRoot = search.find();
    if (cfg.assetRoot.empty()) {
      std::string where;
      for (const auto& c : search.candidates()) where += (where.empty() ? "" : ", ") + c.string();
      std::fprintf(stderr, "%s: no game assets found (looked in %s); give --assets DIR\n", gCommand.c_str(), where.c_str());
      return 1;
    }
  } else {
    cfg.assetRoot = cl.assets;
  }
  std::string dataNote;
  if (cl.dataDir.empty()) {
    AppPaths::Settled settled = AppPaths::settleDataFolder(defaultDataDir(kOldName), defaultDataDir(kName));
    cfg.dataDir = settled.folder;
    dataNote = settled.note;
  } else {
    cfg.dataDir = cl.dataDir;
  }
  cfg.seed = cl.seedGiven ? cl.seed : 0;
  cfg.logStderr = cl.logStderr;
  cfg.programName = gCommand;
  // A player's window stops the game while it is away; scripts and the bot never stop by themselves.
  cfg.pauseWhenAway = !cl.headless && cl.script.empty() && !cl.autoplay;

  std::unique_ptr<eng::Platform> platform;
  std::string noWindow;
  if (!cl.headless) {
    std::string why;
    platform = eng::createSdlPlatform("Runner", 1280, 720, why);
    if (!platform) {
      noWindow = why;
      // A script keeps standard error for its own one-line verdict; the reason goes to the log
      // and to a screenshot that needs the window.
      if (cl.script.empty()) std::fprintf(stderr, "%s: no window (%s); running headless\n", gCommand.c_str(), why.c_str());
      cfg.headless = true;
    }
  }
  registerGameComponents();
  eng::Engine engine(cfg, std::move(platform));
  if (!cfg.headless) {
    eng::attachPresentation(engine);
    // Real sound (SDL's dummy driver where there is no device), and an ad "video" that plays
    // itself out on screen, except under a script, which watches, closes or fails it itself.
    engine.setAudioBackend(std::make_unique<eng::MixerAudioBackend>());
    engine.ads().automatic = cl.script.empty();
  }
  if (!noWindow.empty()) eng::Debug::log("runner: no window (" + noWindow + "); running headless");
  if (!dataNote.empty()) eng::Debug::log("runner: " + dataNote);

  if (cl.fps) {
    // The frame-time overlay rides on an object of its own in every scene that starts.
    engine.addSceneStartedHook([&engine](const std::string&) {
      if (eng::Scene* scene = engine.scene()) scene->createNode("FPSDisplay")->addComponent<FPSDisplay>();
    });
  }
  try {
    return endOfRun(run(cl, engine, cfg, noWindow));
  } catch (...) {
    saveWhatIsKept();
    throw;
  }
}

int run(const CommandLine& cl, eng::Engine& engine, const eng::EngineConfig& cfg, const std::string& noWindow) {
  engine.startFirstScene("LogoScene");
  if (!cl.level.empty()) requestLevelShortcut(engine, std::stoi(cl.level));

  if (!cl.script.empty()) {
    ScriptRunner runner(engine, cfg.headlessFrameSeconds, cl.maxFrames);
    if (!noWindow.empty()) runner.setNoWindowReason(noWindow);
    if (cl.script == "-") {
      runner.load(std::cin);
    } else {
      std::error_code ec;
      std::ifstream in(cl.script);
      if (!in || std::filesystem::is_directory(cl.script, ec)) {
        std::fprintf(stderr, "%s: cannot read script %s\n", gCommand.c_str(), cl.script.c_str());
        return 2;
      }
      runner.load(in);
    }
    int rc = runner.run(std::cerr);
    return rc;
  }
  if (cl.autoplay) return runAutoplay(engine, cfg.headlessFrameSeconds, cl.maxFrames, std::cout);
  engine.run(cl.maxFrames);
  return 0;
}

}  // namespace

namespace {

// The message stays one line: a line break that came with a data value is written as "\n".
std::string oneLine(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0 && argv[0] && *argv[0]) gCommand = std::filesystem::path(argv[0]).filename().string();
  std::string error;
  auto cl = CommandLine::parse(argc, argv, error);
  if (!cl) {
    std::fprintf(stderr, "%s: %s\n%s", gCommand.c_str(), error.c_str(), CommandLine::usage(gCommand).c_str());
    return 2;
  }
  if (cl->help) {
    std::fputs(helpText(*cl, argv[0]).c_str(), stdout);
    return 0;
  }
  if (cl->version) {
    std::fputs(versionLine().c_str(), stdout);
    return 0;
  }
  try {
    return play(*cl, argv[0]);
  } catch (const eng::DataError& e) {
    std::fprintf(stderr, "%s: bad data: %s\n", gCommand.c_str(), oneLine(e.what()).c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", gCommand.c_str(), oneLine(e.what()).c_str());
    return 1;
  }
}
