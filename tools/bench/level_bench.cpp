// A real level during a run, headless: CPU time per frame (fixed steps, physics, every hook),
// game seconds simulated per wall second, and heap allocations per frame (the runner runs without
// a touch until it is blocked). The windowed variant plays level 1 in the offscreen 1280 x 720
// window as the game's loop does (the frame, then the swap paced to 60 frames per second, with
// real sound) with the touches of the level's stored route, so the run jumps, takes its coins and
// reaches the flag: the frame's CPU time on its thread and the heap allocations of the whole
// process per frame, the GL driver's and the mixer's threads included.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>

#include <time.h>

#include "AllocCounter.h"
#include "GameComponents.h"
#include "Offscreen.h"
#include "automation/Autoplay.h"
#include "automation/ScriptRunner.h"
#include "data/DataCenter.h"
#include "data/GameData.h"
#include "eng/Audio.h"
#include "eng/Engine.h"
#include "eng/Scene.h"
#include "eng/Window.h"
#include "feedback/AudioManage.h"
#include "levels/LevelPlan.h"
#include "levels/LevelRun.h"
#include "runner/RoleManager.h"
#include "scenes/GameScene.h"
#include "services/AdManager.h"

namespace {

double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct LevelRun {
  LevelRun(int level, bool windowed) {
    DataCenter::resetForTests();
    comm::GameData::resetForTests();
    AdManager::resetForTests();
    registerGameComponents();
    std::random_device rd;
    data = std::filesystem::temp_directory_path() / ("runner-bench-level-" + std::to_string(rd()));
    eng::EngineConfig cfg;
    cfg.assetRoot = RUNNER_ASSETS;
    cfg.dataDir = data;
    cfg.logFile = false;
    if (windowed) {
      auto platform = bench::offscreenPlatform(why);
      if (!platform) return;
      cfg.headless = false;
      engine = std::make_unique<eng::Engine>(cfg, std::move(platform));
      if (!eng::attachPresentation(*engine)) {
        why = "no GL renderer";
        engine.reset();
        return;
      }
      // Real sound as the windowed game has it (its mixing thread counts too).
      engine->setAudioBackend(std::make_unique<eng::MixerAudioBackend>());
    } else {
      engine = std::make_unique<eng::Engine>(cfg);
    }
    this->windowed = windowed;
    engine->startFirstScene("LogoScene");
    requestLevelShortcut(*engine, level);
  }
  ~LevelRun() {
    engine.reset();
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
  }
  /// One frame as the game's loop plays it, with the touches of `route` (if any) that fall on
  /// this frame of the run; in a window the swap follows the frame.
  void frame() {
    if (route) {
      eng::InputState& in = engine->input();
      while (next < route->presses.size() && route->presses[next].frame == runFrame) {
        in.queuedDown = true;
        release = runFrame + route->presses[next].hold;
        ++next;
      }
      if (release == runFrame) in.queuedUp = true;
    }
    engine->frame(1.0 / 60.0);
    ++runFrame;
    if (windowed) engine->platform()->present(60);
  }
  /// Gets into a live run of the level (from the intro panel on), then 30 frames to warm up
  /// caches and first contacts.
  void intoRun() {
    std::istringstream s("until scene GameScene\nuntil panel GuideBox\npress nextClick\nuntil runner running\n");
    ScriptRunner r(*engine, 1.0 / 60.0, 0);
    r.load(s);
    std::ostringstream err;
    r.run(err);
    // The route's touches count from here, on the fixed-step phase the routes were found on.
    alignStepPhase(*engine);
    runFrame = 0;
    next = 0;
    release = -1;
    for (int i = 0; i < 30; ++i) frame();
  }
  static bool running() {
    GameScene* g = GameScene::Instance();
    return g && g->startGo && RoleManager::Instance();
  }
  std::filesystem::path data;
  std::unique_ptr<eng::Engine> engine;
  bool windowed = false;
  std::string why;
  const RoutePlan* route = nullptr;
  int runFrame = 0, release = -1;
  size_t next = 0;
};

void playLevel(benchmark::State& state, int level, bool windowed) {
  LevelRun run(level, windowed);
  if (!run.engine) {
    state.SkipWithError(run.why.c_str());
    return;
  }
  LevelPlans plans;
  if (windowed) {
    plans = LevelPlans::load(std::string(RUNNER_ASSETS) + "/plans/level" + std::to_string(level) + ".json");
    run.route = plans.route(-1);
  }
  run.intoRun();
  // A new player's first sound stores the sound switch once; that is start-up, not the run.
  if (AudioManage* a = AudioManage::Instance()) a->getSoundStatus();
  size_t frames = 0, runs = 1, flags = 0;
  size_t allocsBefore = alloccount::count();
  size_t allocsOutside = 0;
  alloccount::recordStacks(true);
  auto wallStart = std::chrono::steady_clock::now();
  double paused = 0.0;
  for (auto _ : state) {
    if (!LevelRun::running()) {
      // The run ended (a block or the finish): start the level again, outside the measurement.
      state.PauseTiming();
      alloccount::recordStacks(false);
      ++runs;
      if (RoleManager* r = RoleManager::Instance(); !r || !r->dumpIsDie()) ++flags;
      auto t0 = std::chrono::steady_clock::now();
      size_t a0 = alloccount::count();
      run.engine->loadScene("GameScene");
      run.frame();
      run.intoRun();
      allocsOutside += alloccount::count() - a0;
      paused += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      alloccount::recordStacks(true);
      state.ResumeTiming();
    }
    if (windowed) {
      const double c0 = threadSeconds();
      run.frame();
      state.SetIterationTime(threadSeconds() - c0);
    } else {
      run.frame();
    }
    ++frames;
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count() - paused;
  const size_t allocs = alloccount::count() - allocsBefore - allocsOutside;
  alloccount::printStacks(windowed ? "BM_WindowedLevelFrameDuringRun" : "BM_LevelFrameDuringRun", level);
  state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(frames);
  state.counters["game_s_per_wall_s"] = static_cast<double>(frames) / 60.0 / wall;
  state.counters["runs"] = static_cast<double>(runs);
  state.counters["runs_to_the_flag"] = static_cast<double>(flags);
}

void BM_LevelFrameDuringRun(benchmark::State& state) { playLevel(state, static_cast<int>(state.range(0)), false); }
BENCHMARK(BM_LevelFrameDuringRun)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_WindowedLevelFrameDuringRun(benchmark::State& state) { playLevel(state, static_cast<int>(state.range(0)), true); }
BENCHMARK(BM_WindowedLevelFrameDuringRun)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3600);

}  // namespace
