// What the ghost of the best run costs a windowed level frame: the game itself at 1280 x 720 on
// SDL's offscreen driver, level 6 during a run with the level's ghost (the same run recorded
// beforehand, so it stays on screen beside the runner). The ghost's model is shown and hidden in
// turns of 30 frames in the one run, so that both halves meet the same load on a shared machine:
// median frame CPU time (the thread that runs the frame and its swap) with and without it, the
// difference in percent, and heap allocations per frame. Arg 0 plays with ghosts switched off
// (no ghost at all) for the run's own figure.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <time.h>

#include "AllocCounter.h"
#include "Offscreen.h"
#include "GameComponents.h"
#include "automation/Autoplay.h"
#include "automation/ScriptRunner.h"
#include "data/DataCenter.h"
#include "data/GameData.h"
#include "eng/Engine.h"
#include "eng/Window.h"
#include "feedback/AudioManage.h"
#include "feedback/VibratorManage.h"
#include "runner/GhostRole.h"
#include "runner/RoleManager.h"
#include "scenes/GameScene.h"
#include "services/AdManager.h"

namespace {

constexpr int kLevel = 6;

double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void resetGame() {
  DataCenter::resetForTests();
  comm::GameData::resetForTests();
  AdManager::resetForTests();
  utils::VibratorManage::resetForTests();
}

bool running() {
  GameScene* g = GameScene::Instance();
  return g && g->startGo && RoleManager::Instance();
}

void intoRun(eng::Engine& engine) {
  std::istringstream s("until scene GameScene\nuntil panel GuideBox\npress nextClick\nuntil runner running\n");
  ScriptRunner r(engine, 1.0 / 60.0, 0);
  r.load(s);
  std::ostringstream err;
  r.run(err);
}

// Plays level 6 once headless without a touch, to the first block: that run becomes its ghost.
void recordGhost(const std::filesystem::path& data) {
  resetGame();
  eng::EngineConfig cfg;
  cfg.assetRoot = RUNNER_ASSETS;
  cfg.dataDir = data;
  cfg.logFile = false;
  eng::Engine engine(cfg);
  engine.startFirstScene("LogoScene");
  requestLevelShortcut(engine, kLevel);
  intoRun(engine);
  for (int i = 0; i < 3600 && running(); ++i) engine.frame(1.0 / 60.0);
}

void BM_GameLevelFrameWithGhost1280x720(benchmark::State& state) {
  const bool ghost = state.range(0) != 0;
  registerGameComponents();
  std::random_device rd;
  const auto data = std::filesystem::temp_directory_path() / ("runner-ghost-bench-" + std::to_string(rd()));
  std::filesystem::create_directories(data);
  recordGhost(data);
  if (!std::filesystem::exists(data / "ghost_6.bin")) {
    state.SkipWithError("the recording run left no ghost");
    return;
  }
  if (!ghost) std::ofstream(data / "ghost_status") << "false";

  resetGame();
  std::string why;
  auto platform = bench::offscreenPlatform(why);
  if (!platform) {
    state.SkipWithError(why.c_str());
    return;
  }
  eng::EngineConfig cfg;
  cfg.headless = false;
  cfg.assetRoot = RUNNER_ASSETS;
  cfg.dataDir = data;
  cfg.logFile = false;
  auto engine = std::make_unique<eng::Engine>(cfg, std::move(platform));
  if (!eng::attachPresentation(*engine)) {
    state.SkipWithError("no GL renderer");
    return;
  }
  engine->startFirstScene("LogoScene");
  requestLevelShortcut(*engine, kLevel);
  intoRun(*engine);
  auto warm = [&] {
    for (int i = 0; i < 30; ++i) {
      engine->frame(1.0 / 60.0);
      engine->platform()->present(60);
    }
  };
  warm();
  if (AudioManage* a = AudioManage::Instance()) a->getSoundStatus();
  if (ghost != (GhostRole::Instance() != nullptr)) {
    state.SkipWithError(ghost ? "no ghost in the run" : "a ghost although ghosts are off");
    return;
  }

  std::vector<double> cpuMs[2];
  cpuMs[0].reserve(100000);
  cpuMs[1].reserve(100000);
  size_t frames = 0, allocsOutside = 0;
  const size_t allocsBefore = alloccount::count();
  alloccount::recordStacks(true);
  for (auto _ : state) {
    if (!running()) {
      // The run ended at the block: the level again, outside the measurement.
      state.PauseTiming();
      alloccount::recordStacks(false);
      const size_t a0 = alloccount::count();
      engine->loadScene("GameScene");
      engine->frame(1.0 / 60.0);
      intoRun(*engine);
      warm();
      allocsOutside += alloccount::count() - a0;
      alloccount::recordStacks(true);
      state.ResumeTiming();
    }
    const int turn = static_cast<int>(frames / 30 % 2);
    GhostRole* g = GhostRole::Instance();
    eng::Node* model = g && g->node()->childCount() > 0 ? g->node()->child(0) : nullptr;
    if (model) model->setActive(turn == 1);
    const double c0 = threadSeconds();
    const auto a = std::chrono::steady_clock::now();
    engine->frame(1.0 / 60.0);
    engine->platform()->present(1000000);
    const double cpu = threadSeconds() - c0;
    std::this_thread::sleep_until(a + std::chrono::microseconds(16667));
    state.SetIterationTime(cpu);
    // The first frames of a turn settle the change; the rest are the figure.
    if (frames % 30 >= 3) cpuMs[ghost && model ? turn : 0].push_back(cpu * 1000.0);
    ++frames;
  }
  const size_t allocs = alloccount::count() - allocsBefore - allocsOutside;
  alloccount::printStacks("BM_GameLevelFrameWithGhost1280x720", ghost ? 1 : 0);
  engine.reset();
  std::error_code ec;
  std::filesystem::remove_all(data, ec);
  auto median = [](std::vector<double>& v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double without = median(cpuMs[0]);
  state.counters["cpu_median_ms"] = without;
  if (ghost) {
    const double with = median(cpuMs[1]);
    state.counters["cpu_median_ghost_ms"] = with;
    state.counters["ghost_cost_pct"] = without > 0.0 ? (with - without) / without * 100.0 : 0.0;
  }
  state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(frames);
}
BENCHMARK(BM_GameLevelFrameWithGhost1280x720)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1800);

}  // namespace
