// A real level during a run, headless: CPU time per frame (fixed steps, physics, every hook),
// game seconds simulated per wall second, and heap allocations per frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <sstream>

#include "AllocCounter.h"
#include "GameComponents.h"
#include "automation/Autoplay.h"
#include "automation/ScriptRunner.h"
#include "data/DataCenter.h"
#include "data/GameData.h"
#include "eng/Engine.h"
#include "eng/Scene.h"
#include "feedback/AudioManage.h"
#include "runner/RoleManager.h"
#include "scenes/GameScene.h"
#include "services/AdManager.h"

namespace {

struct LevelRun {
  explicit LevelRun(int level) {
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
    engine = std::make_unique<eng::Engine>(cfg);
    engine->startFirstScene("LogoScene");
    requestLevelShortcut(*engine, level);
  }
  ~LevelRun() {
    engine.reset();
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
  }
  /// Gets into a live run of the level (from the intro panel on).
  void intoRun() {
    std::istringstream s("until scene GameScene\nuntil panel GuideBox\npress nextClick\nuntil runner running\n");
    ScriptRunner r(*engine, 1.0 / 60.0, 0);
    r.load(s);
    std::ostringstream err;
    r.run(err);
  }
  static bool running() {
    GameScene* g = GameScene::Instance();
    return g && g->startGo && RoleManager::Instance();
  }
  std::filesystem::path data;
  std::unique_ptr<eng::Engine> engine;
};

void BM_LevelFrameDuringRun(benchmark::State& state) {
  LevelRun run(static_cast<int>(state.range(0)));
  run.intoRun();
  for (int i = 0; i < 30; ++i) run.engine->frame(1.0 / 60.0);  // warm up: caches, first contacts
  // A new player's first sound stores the sound switch once; that is start-up, not the run.
  if (AudioManage* a = AudioManage::Instance()) a->getSoundStatus();
  size_t frames = 0;
  size_t allocsBefore = alloccount::count();
  size_t allocsOutside = 0;
  auto wallStart = std::chrono::steady_clock::now();
  double paused = 0.0;
  for (auto _ : state) {
    if (!LevelRun::running()) {
      // The run ended (a block or the finish): start the level again, outside the measurement.
      state.PauseTiming();
      auto t0 = std::chrono::steady_clock::now();
      size_t a0 = alloccount::count();
      run.engine->loadScene("GameScene");
      run.engine->frame(1.0 / 60.0);
      run.intoRun();
      for (int i = 0; i < 30; ++i) run.engine->frame(1.0 / 60.0);
      allocsOutside += alloccount::count() - a0;
      paused += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      state.ResumeTiming();
    }
    run.engine->frame(1.0 / 60.0);
    ++frames;
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count() - paused;
  state.counters["allocs_per_frame"] =
      static_cast<double>(alloccount::count() - allocsBefore - allocsOutside) / static_cast<double>(frames);
  state.counters["game_s_per_wall_s"] = static_cast<double>(frames) / 60.0 / wall;
}
BENCHMARK(BM_LevelFrameDuringRun)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

}  // namespace
