// Engine core figures: boot to the main menu, template instantiation, table lookups and heap
// allocations per idle frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>

#include "AllocCounter.h"
#include "GameComponents.h"
#include "data/DataCenter.h"
#include "data/GameData.h"
#include "eng/Engine.h"
#include "eng/Resources.h"
#include "eng/Scene.h"
#include "eng/Template.h"

namespace {

std::filesystem::path tempDir(const char* tag) {
  // The random number in the name keeps the folder apart from those of other benches and of
  // earlier runs.
  std::random_device rd;
  auto p = std::filesystem::temp_directory_path() / ("runner-bench-" + std::string(tag) + std::to_string(rd()));
  std::filesystem::create_directories(p);
  return p;
}

eng::EngineConfig config(const std::filesystem::path& assets, const std::filesystem::path& data) {
  eng::EngineConfig c;
  c.headless = true;
  c.assetRoot = assets;
  c.dataDir = data;
  c.logFile = false;
  return c;
}

// Both hold state that outlives an engine, so a bench that reads the game's tables clears them
// before it builds its engine.
void resetGame() {
  DataCenter::resetForTests();
  comm::GameData::resetForTests();
}

void BM_BootToMainScene(benchmark::State& state) {
  registerGameComponents();
  for (auto _ : state) {
    // Folder and reset come before the clock starts, so a boot begins with an empty data folder
    // and neither step is timed.
    auto data = tempDir("boot");
    resetGame();
    auto start = std::chrono::steady_clock::now();
    {
      eng::Engine e(config(RUNNER_ASSETS, data));
      e.startFirstScene("LogoScene");
      while (!(e.scene()->name() == "MainScene" && e.scene()->started())) e.frame(1.0 / 60.0);
      // Read while the engine is still alive: its destructor runs at the closing brace, after the
      // time is taken and before the data folder is removed.
      auto end = std::chrono::steady_clock::now();
      state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    std::filesystem::remove_all(data);
  }
}
BENCHMARK(BM_BootToMainScene)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A flat template of 1,000 nodes, each with a transform.
std::filesystem::path thousandNodeAssets() {
  // Built on the first call and kept for the process, so the benches that use it share one set of
  // files.
  static std::filesystem::path dir;
  if (!dir.empty()) return dir;
  dir = tempDir("tmpl");
  std::filesystem::create_directories(dir / "scenes");
  std::ofstream(dir / "scenes/Empty.json") << R"({"name":"Empty"})";
  std::ofstream f(dir / "big.json");
  f << R"({"name":"big","children":[)";
  // 100 groups with 9 children each give 100 + 900 = 1,000 nodes below the root "big".
  for (int i = 0; i < 100; ++i) {
    // The comma goes before every element but the first. For i = 3 this writes
    // ,{"name":"group3","position":[3,0,0],"children":[ and the loop below fills the list.
    f << (i ? "," : "") << R"({"name":"group)" << i << R"(","position":[)" << i << R"(,0,0],"children":[)";
    for (int k = 0; k < 9; ++k) f << (k ? "," : "") << R"({"name":"n)" << k << R"(","position":[0,)" << k << ",0]}";
    f << "]}";
  }
  f << "]}";
  // The stream closes as the function returns, so the JSON is fully on disk before a caller loads
  // it.
  return dir;
}

void BM_Instantiate1000Nodes(benchmark::State& state) {
  auto data = tempDir("inst");
  eng::Engine e(config(thousandNodeAssets(), data));
  e.startFirstScene("Empty");
  const eng::Template* t = e.resources().loadTemplate("big");
  state.counters["nodes"] = t->nodeCount();
  for (auto _ : state) {
    eng::Node* n = t->instantiate(*e.scene(), nullptr);
    benchmark::DoNotOptimize(n);
    // Removal stays off the clock, and flushing in each round keeps earlier copies from piling up
    // in the scene.
    state.PauseTiming();
    eng::destroy(n);
    e.scene()->flushDestroyed();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Instantiate1000Nodes)->Unit(benchmark::kMillisecond);

void BM_MillionLevelLookups(benchmark::State& state) {
  auto data = tempDir("lookup");
  resetGame();
  eng::Engine e(config(RUNNER_ASSETS, data));
  DataCenter::Init();
  int levels = static_cast<int>(DataCenter::dataCeneter->GetTollgateDataList().size());
  for (auto _ : state) {
    long sum = 0;
    for (int i = 0; i < 1000000; ++i) {
      // The level runs from 1 to levels + 1: with 3 rows it cycles 1, 2, 3, 4. The last is one
      // past the row count, hence the null check below.
      TollgateData* t = DataCenter::dataCeneter->GetTollgateDataByLv(1 + i % (levels + 1));
      sum += t ? t->id : 0;
    }
    // Using the sum keeps the compiler from dropping the lookups.
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_MillionLevelLookups)->Unit(benchmark::kMillisecond);

void BM_IdleFrameAllocations(benchmark::State& state) {
  auto data = tempDir("idle");
  eng::Engine e(config(thousandNodeAssets(), data));
  e.startFirstScene("Empty");
  e.resources().loadTemplate("big")->instantiate(*e.scene(), nullptr);
  // Ten frames run first, so that one-time allocations after instantiation stay out of the idle
  // figure.
  for (int i = 0; i < 10; ++i) e.frame(1.0 / 60.0);
  std::size_t frames = 0;
  std::size_t before = alloccount::count();
  alloccount::recordStacks(true);
  for (auto _ : state) {
    e.frame(1.0 / 60.0);
    ++frames;
  }
  alloccount::printStacks("BM_IdleFrameAllocations");
  state.counters["allocs_per_frame"] = static_cast<double>(alloccount::count() - before) / static_cast<double>(frames);
}
BENCHMARK(BM_IdleFrameAllocations);

}  // namespace


