// Frame cost against the level's length: a shipped level and the same level laid end to end 4
// and 16 times, compiled with the level compiler, each played headless with the shipped level's
// start plan through its first stretch. The runner only ever meets what is near it, so the frame
// should cost the same however long the level is (goal: the 16x frame at most 1.5x the 1x frame).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "AllocCounter.h"
#include "eng/Error.h"
#include "feedback/AudioManage.h"
#include "levels/LevelPlan.h"
#include "levels/LevelRun.h"
#include "levels/LevelSource.h"

namespace fs = std::filesystem;

namespace {

// Level 11: way-point movers, turning planks, coins and spikes all along.
constexpr int kLevel = 11;

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The level `copies` times end to end: each copy shifted by the level's length, one finish flag
// at the very end.
LevelSource repeated(const LevelSource& level, int copies) {
  float length = 0.0f;
  for (const LevelElement& e : level.elements)
    if (!e.numbers.empty()) length = std::max(length, e.numbers[0] + (e.numbers.size() > 2 ? e.numbers[2] : 0.0f));
  length += 10.0f;
  LevelSource out = level;
  out.elements.clear();
  for (int k = 0; k < copies; ++k) {
    const float dx = length * static_cast<float>(k);
    for (LevelElement e : level.elements) {
      if (e.kind == "finish" && k + 1 < copies) continue;
      if (!e.numbers.empty()) e.numbers[0] += dx;
      if (e.hasRelease) e.release += dx;
      if (e.hasStartm) e.startmX += dx;
      out.elements.push_back(std::move(e));
    }
  }
  return out;
}

// A copy of the shipped assets with the level's map replaced by the long one.
struct LongLevelAssets {
  explicit LongLevelAssets(int copies) {
    std::random_device rd;
    root = fs::temp_directory_path() / ("runner-bench-length-" + std::to_string(rd()));
    fs::copy(RUNNER_ASSETS, root, fs::copy_options::recursive);
    const std::string name = "level" + std::to_string(kLevel);
    LevelSource level = parseLevel(readAll(fs::path(RUNNER_ASSETS) / "levels" / (name + ".lvl")), name + ".lvl");
    std::ofstream(root / "map" / (name + ".json"), std::ios::binary | std::ios::trunc) << compileLevel(repeated(level, copies));
  }
  ~LongLevelAssets() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
};

double gOneCopyUs = 0.0;

void BM_LevelLength(benchmark::State& state) {
  const int copies = static_cast<int>(state.range(0));
  LongLevelAssets assets(copies);
  LevelPlans plans = LevelPlans::load(fs::path(RUNNER_ASSETS) / "plans" / ("level" + std::to_string(kLevel) + ".json"));
  const RoutePlan* start = plans.route(-1);
  if (!start) {
    state.SkipWithError("no start plan");
    return;
  }
  double seconds = 0.0;
  double frames = 0.0;
  size_t allocs = 0;
  bool wholeStretch = true;
  for (auto _ : state) {
    state.PauseTiming();
    LevelRun run({assets.root, kLevel, -1, 0});
    run.setPlan(start->presses);
    if (AudioManage* a = AudioManage::Instance()) a->getSoundStatus();
    state.ResumeTiming();
    const int first = run.runFrame();
    const size_t before = alloccount::count();
    alloccount::recordStacks(true);
    auto t0 = std::chrono::steady_clock::now();
    // The first stretch is the shipped level itself: the plan plays it out to where its flag was.
    run.runUntil(start->frames - 1);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    allocs += alloccount::count() - before;
    alloccount::recordStacks(false);
    frames += run.runFrame() - first;
    wholeStretch = wholeStretch && run.state() == LevelRun::State::Running && run.runFrame() >= start->frames - 1;
  }
  alloccount::printStacks("BM_LevelLength", copies);
  const double us = frames > 0.0 ? seconds * 1e6 / frames : 0.0;
  if (copies == 1) gOneCopyUs = us;
  state.counters["us_per_frame"] = us;
  state.counters["vs_1x"] = gOneCopyUs > 0.0 ? us / gOneCopyUs : 0.0;
  state.counters["whole_stretch"] = wholeStretch ? 1 : 0;
  state.counters["allocs_per_frame"] = frames > 0.0 ? static_cast<double>(allocs) / frames : 0.0;
  std::printf("level %d x%d: %.2f us per frame%s, %s\n", kLevel, copies, us,
              copies > 1 && gOneCopyUs > 0.0 ? (" (" + std::to_string(us / gOneCopyUs).substr(0, 4) + "x the 1x frame; goal 1.5x)").c_str() : "",
              wholeStretch ? "the plan played the whole first stretch" : "THE PLAN DID NOT PLAY THE FIRST STRETCH THROUGH");
}
BENCHMARK(BM_LevelLength)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
