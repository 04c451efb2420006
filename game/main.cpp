// The game's executable: a window, or the headless seam for scripts, bots and benchmarks.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

#include "GameComponents.h"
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

namespace {

// Exit status of a run that ended with progress that could not be saved.
constexpr int kExitUnsaved = 3;

// Progress kept in memory because a save failed has its last chance when the game quits; what is
// still unsaved then is said in one line. True when everything is saved.
bool saveWhatIsKept() {
  if (comm::SaveKeeper::retry()) return true;
  std::fprintf(stderr, "runner: %s\n", comm::SaveKeeper::unsavedLine().c_str());
  return false;
}

int endOfRun(int rc) {
  const bool saved = saveWhatIsKept();
  return saved || rc != 0 ? rc : kExitUnsaved;
}

std::filesystem::path defaultDataDir() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x) return std::filesystem::path(x) / "runner";
  if (const char* h = std::getenv("HOME"); h && *h) return std::filesystem::path(h) / ".local/share/runner";
  return "runner-data";
}

std::filesystem::path defaultAssets(const char* argv0) {
  std::filesystem::path built = RUNNER_DEFAULT_ASSETS;
  if (std::filesystem::exists(built / "Data")) return built;
  std::error_code ec;
  auto beside = std::filesystem::absolute(argv0, ec).parent_path() / "assets";
  return beside;
}

int run(const CommandLine& cl, eng::Engine& engine, const eng::EngineConfig& cfg, const std::string& noWindow);

int play(const CommandLine& cl, const char* argv0) {
  eng::EngineConfig cfg;
  cfg.headless = cl.headless;
  cfg.assetRoot = cl.assets.empty() ? defaultAssets(argv0) : std::filesystem::path(cl.assets);
  cfg.dataDir = cl.dataDir.empty() ? defaultDataDir() : std::filesystem::path(cl.dataDir);
  cfg.seed = cl.seedGiven ? cl.seed : 0;
  cfg.logStderr = cl.logStderr;

  std::unique_ptr<eng::Platform> platform;
  std::string noWindow;
  if (!cl.headless) {
    std::string why;
    platform = eng::createSdlPlatform("Runner", 1280, 720, why);
    if (!platform) {
      noWindow = why;
      // A script keeps standard error for its own one-line verdict; the reason goes to the log
      // and to a screenshot that needs the window.
      if (cl.script.empty()) std::fprintf(stderr, "runner: no window (%s); running headless\n", why.c_str());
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
        std::fprintf(stderr, "runner: cannot read script %s\n", cl.script.c_str());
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
  std::string error;
  auto cl = CommandLine::parse(argc, argv, error);
  if (!cl) {
    std::fprintf(stderr, "runner: %s\n%s", error.c_str(), CommandLine::usage());
    return 2;
  }
  if (cl->help) {
    std::fputs(CommandLine::usage(), stdout);
    return 0;
  }
  try {
    return play(*cl, argv[0]);
  } catch (const eng::DataError& e) {
    std::fprintf(stderr, "runner: bad data: %s\n", oneLine(e.what()).c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "runner: %s\n", oneLine(e.what()).c_str());
    return 1;
  }
}
