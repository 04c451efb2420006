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
#include "data/DataCenter.h"
#include "data/Language.h"
#include "data/SaveKeeper.h"
#include "diagnostics/FPSDisplay.h"
#include "eng/Audio.h"
#include "eng/Engine.h"
#include "eng/Services.h"
#include "eng/Error.h"
#include "eng/Log.h"
#include "eng/Node.h"
#include "eng/Resources.h"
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
#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#include <sstream>
#endif

namespace {

#ifdef __EMSCRIPTEN__
// The page (web/pre.js) mounts IndexedDB here and loads it before the game starts.
constexpr const char* kWebDataDir = "/data";
// The game of the page: it outlives main(), which returns to the browser.
eng::Engine* gWebEngine = nullptr;
uint64_t gWebMaxFrames = 0;
uint64_t gWebFrames = 0;

// The end of a script, for the page's driver: the page prints "runner:script-end RC" once the
// saves it made are in IndexedDB.
void signalScriptEnd(int rc) {
  EM_ASM({ if (Module["runnerScriptEnded"]) Module["runnerScriptEnded"]($0); }, rc);
}

void webFrame(void*) {
  static bool firstDrawn = false;
  try {
    if (!gWebEngine->runOneFrame() || (gWebMaxFrames > 0 && ++gWebFrames >= gWebMaxFrames))
      emscripten_cancel_main_loop();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "runner: %s\n", e.what());
    emscripten_cancel_main_loop();
  }
  // The page takes the time of the game's first frame on screen in the next animation frame.
  if (!firstDrawn) {
    firstDrawn = true;
    EM_ASM({ if (Module["runnerFirstFrameDrawn"]) Module["runnerFirstFrameDrawn"](); });
  }
}

// What the logo's first frame reads: the tables (it loads them again from memory) and the menu's
// scene, which it builds at the end of that frame.
void preloadFirstFrame(eng::Engine& engine) {
  DataCenter::Init();
  Language::loadTable();
  engine.resources().loadTemplate("scenes/MainScene");
}

// What the boot hands to the second half, which runs once the page says the GPU is up.
struct WebBoot {
  CommandLine cl;
  eng::EngineConfig cfg;
  std::string noWindow;
  std::unique_ptr<eng::Engine> engine;
};
std::unique_ptr<WebBoot> gWebBoot;

// A script path from the page's address names a file in the package, and nothing outside it.
bool packagePath(const std::string& path, std::filesystem::path& out) {
  std::filesystem::path p(path);
  if (path.empty() || p.is_absolute()) return false;
  for (const auto& part : p)
    if (part == ".." || part == ".") return false;
  out = std::filesystem::path(RUNNER_DEFAULT_ASSETS) / p;
  return true;
}
#endif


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

// The first scene is built (and a level shortcut asked for) before the first frame.
void startGame(const CommandLine& cl, eng::Engine& engine) {
  engine.startFirstScene("LogoScene");
  if (!cl.level.empty()) requestLevelShortcut(engine, std::stoi(cl.level));
}

// Progress kept because a save failed gets its last chance when the game ends by an exception.
template <typename F>
auto keepingSaves(F&& work) {
  try {
    return work();
  } catch (...) {
    saveWhatIsKept();
    throw;
  }
}

// Runs the game in an engine that has its window (or none), and keeps what it could not save.
int runAndKeep(const CommandLine& cl, std::unique_ptr<eng::Engine>& owned, const eng::EngineConfig& cfg,
               const std::string& noWindow) {
  eng::Engine& engine = *owned;
  return keepingSaves([&] {
    int rc = run(cl, engine, cfg, noWindow);
#ifdef __EMSCRIPTEN__
    // The browser runs the game's frames from now on: the engine outlives main().
    if (gWebEngine == &engine) {
      (void)owned.release();
      return rc;
    }
#endif
    return endOfRun(rc);
  });
}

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
#ifdef __EMSCRIPTEN__
  if (cl.dataDir.empty()) {
    cfg.dataDir = kWebDataDir;
  } else
#endif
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
#ifdef __EMSCRIPTEN__
  cfg.logFile = false;  // the data folder is IndexedDB: no growing debug log in it
#endif

  std::unique_ptr<eng::Platform> platform;
  std::string noWindow;
  if (!cl.headless) {
    std::string why;
    eng::WindowConfig window;
#ifdef __EMSCRIPTEN__
    // The page's first GL context waits for the browser's GPU side to start: the game boots
    // meanwhile and makes its context when the page says the GPU is up (runner_gpu_ready).
    window.contextLater = true;
#endif
    platform = eng::createSdlPlatform(window, why);
    if (!platform) {
      noWindow = why;
      // A script keeps standard error for its own one-line verdict; the reason goes to the log
      // and to a screenshot that needs the window.
      if (cl.script.empty()) std::fprintf(stderr, "%s: no window (%s); running headless\n", gCommand.c_str(), why.c_str());
      cfg.headless = true;
    }
  }
  registerGameComponents();
  auto owned = std::make_unique<eng::Engine>(cfg, std::move(platform));
  eng::Engine& engine = *owned;
  if (!cfg.headless) {
#ifndef __EMSCRIPTEN__
    eng::attachPresentation(engine);
#endif
    // Real sound (SDL's dummy driver where there is no device), and an ad "video" that plays
    // itself out on screen, except under a script, which watches, closes or fails it itself.
    engine.setAudioBackend(std::make_unique<eng::MixerAudioBackend>());
    engine.ads().automatic = cl.script.empty();
  }
  if (!noWindow.empty()) eng::Debug::log("runner: no window (" + noWindow + "); running headless");
  if (!dataNote.empty()) eng::Debug::log("runner: " + dataNote);

  if (cl.fps) {
    // The frame-time overlay rides on an object of its own in every scene that starts.
    engine.addSceneStartedHook([e = &engine](const std::string&) {
      if (eng::Scene* scene = e->scene()) scene->createNode("FPSDisplay")->addComponent<FPSDisplay>();
    });
  }
  keepingSaves([&] { startGame(cl, engine); });
#ifdef __EMSCRIPTEN__
  if (!cfg.headless) {
    // What the first frame reads loads now too, while the GPU starts.
    keepingSaves([&] { preloadFirstFrame(engine); });
    gWebBoot = std::make_unique<WebBoot>(WebBoot{cl, cfg, noWindow, std::move(owned)});
    EM_ASM({
      var go = function () { Module["ccall"]("runner_gpu_ready", null, [], []); };
      if (Module["runnerWhenGpuReady"]) Module["runnerWhenGpuReady"](go); else go();
    });
    return 0;
  }
#endif
  return runAndKeep(cl, owned, cfg, noWindow);
}

int run(const CommandLine& cl, eng::Engine& engine, const eng::EngineConfig& cfg, const std::string& noWindow) {
  if (!cl.script.empty()) {
    ScriptRunner runner(engine, cfg.headlessFrameSeconds, cl.maxFrames);
    if (!noWindow.empty()) runner.setNoWindowReason(noWindow);
    if (cl.script == "-") {
      runner.load(std::cin);
    } else {
      std::filesystem::path file = cl.script;
#ifdef __EMSCRIPTEN__
      if (!packagePath(cl.script, file)) {
        std::fprintf(stderr, "%s: cannot read script %s: not a file in the package\n", gCommand.c_str(), cl.script.c_str());
        return 2;
      }
#endif
      std::error_code ec;
      std::ifstream in(file);
      if (!in || std::filesystem::is_directory(file, ec)) {
        std::fprintf(stderr, "%s: cannot read script %s\n", gCommand.c_str(), cl.script.c_str());
        return 2;
      }
      runner.load(in);
    }
    int rc = runner.run(std::cerr);
#ifdef __EMSCRIPTEN__
    // The page goes on with the game where the script left it.
    signalScriptEnd(rc);
    if (rc != 0 || engine.quitRequested()) return rc;
#else
    return rc;
#endif
  }
  if (cl.autoplay) return runAutoplay(engine, cfg.headlessFrameSeconds, cl.maxFrames, std::cout);
#ifdef __EMSCRIPTEN__
  // A page must give control back to the browser: one frame per animation frame.
  gWebEngine = &engine;
  gWebMaxFrames = cl.maxFrames;
  emscripten_set_main_loop_arg(webFrame, nullptr, 0, 0);
#else
  engine.run(cl.maxFrames);
#endif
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

// A failure that ends the boot, in one line on standard error; the exit status.
template <typename F>
int reportingFailures(F&& boot) {
  try {
    return boot();
  } catch (const eng::DataError& e) {
    std::fprintf(stderr, "%s: bad data: %s\n", gCommand.c_str(), oneLine(e.what()).c_str());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", gCommand.c_str(), oneLine(e.what()).c_str());
    return 1;
  }
}

}  // namespace

#ifdef __EMSCRIPTEN__
// The second half of the boot, called by the page once the GPU is up: the window's GL context,
// the renderer, then the script or the frames. The page is told when it is over either way.
extern "C" EMSCRIPTEN_KEEPALIVE void runner_gpu_ready() {
  std::unique_ptr<WebBoot> boot = std::move(gWebBoot);
  if (!boot) return;
  reportingFailures([&] {
    std::string why;
    if (!eng::createGlContext(*boot->engine->platform(), why)) {
      // The game still runs (its sound, its saves, a script) without drawing.
      std::fprintf(stderr, "%s: no GL context (%s); the game is not drawn\n", gCommand.c_str(), why.c_str());
      eng::Debug::log("runner: no GL context (" + why + ")");
    } else {
      // The shaders compile while the first frame runs its behaviours; its drawing waits for them.
      eng::attachPresentation(*boot->engine, false);
    }
    return runAndKeep(boot->cl, boot->engine, boot->cfg, boot->noWindow);
  });
  EM_ASM({ if (Module["runnerStarted"]) Module["runnerStarted"](); });
}

// A script handed over by the page's driver (window.runnerScript): run between two frames against
// the game as it is, with the frame time of the headless seam. Returns the script's exit code; the
// end is also signalled on the console.
extern "C" EMSCRIPTEN_KEEPALIVE int runner_run_script(const char* text) {
  if (!gWebEngine) {
    std::fprintf(stderr, "runner: no game is running to take the script\n");
    return 2;
  }
  int rc = 1;
  try {
    ScriptRunner runner(*gWebEngine, gWebEngine->config().headlessFrameSeconds, 0);
    std::istringstream in(text ? text : "");
    runner.load(in);
    rc = runner.run(std::cerr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "runner: %s\n", e.what());
  }
  signalScriptEnd(rc);
  return rc;
}
#endif

int main(int argc, char** argv) {
#ifndef __EMSCRIPTEN__  // a page's argv[0] is a made-up "./this.program"
  if (argc > 0 && argv[0] && *argv[0]) gCommand = std::filesystem::path(argv[0]).filename().string();
#endif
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
  return reportingFailures([&] { return play(*cl, argv[0]); });
}
