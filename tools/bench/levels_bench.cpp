// Level tools: solver time per level (from the start), simulated game seconds per wall second
// while solving, and the level checker over every shipped level and table.
#include <benchmark/benchmark.h>

#include <string>

#include "AllocCounter.h"
#include "feedback/AudioManage.h"
#include "levels/LevelCheck.h"
#include "levels/LevelRun.h"
#include "levels/Solver.h"

namespace {

void BM_SolveLevelFromStart(benchmark::State& state) {
  SolverOptions o;
  o.assets = RUNNER_ASSETS;
  o.level = static_cast<int>(state.range(0));
  double gameSeconds = 0.0, wall = 0.0;
  int presses = 0;
  bool solved = true;
  for (auto _ : state) {
    SolveReport r = solveRoute(o);
    solved = solved && r.solved;
    gameSeconds += static_cast<double>(r.framesSimulated) / 60.0;
    wall += r.wallSeconds;
    presses = static_cast<int>(r.plan.presses.size());
  }
  state.counters["solved"] = solved ? 1 : 0;
  state.counters["presses"] = presses;
  state.counters["game_s_per_wall_s"] = wall > 0.0 ? gameSeconds / wall : 0.0;
}
BENCHMARK(BM_SolveLevelFromStart)->DenseRange(1, 12)->Unit(benchmark::kSecond)->Iterations(1);

void BM_LevelCheckAll(benchmark::State& state) {
  size_t problems = 0;
  for (auto _ : state) problems = LevelCheck::checkAll(RUNNER_ASSETS).size();
  state.counters["problems"] = static_cast<double>(problems);
}
BENCHMARK(BM_LevelCheckAll)->Unit(benchmark::kMillisecond);

void BM_ReplayLevelOneFromStart(benchmark::State& state) {
  double frames = 0.0;
  for (auto _ : state) frames += playRoute(RUNNER_ASSETS, 1, -1, {}, 3600).frames;
  state.counters["run_frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReplayLevelOneFromStart)->Unit(benchmark::kMillisecond);

// One process playing a level's stored start route to the finish: the cost of a run frame
// without any forking, which bounds what the solver can reach, and the heap allocations of the
// run's frames up to the finish flag (the level-complete scene is not part of it).
void BM_RunFramesOfStoredRoute(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  LevelPlans plans = LevelPlans::load(std::string(RUNNER_ASSETS) + "/plans/level" + std::to_string(level) + ".json");
  const RoutePlan* start = plans.route(-1);
  double frames = 0.0;
  size_t allocs = 0;
  bool finished = true;
  for (auto _ : state) {
    state.PauseTiming();
    LevelRun run({RUNNER_ASSETS, level, -1, 0});
    run.setPlan(start ? start->presses : std::vector<Press>{});
    // A new player's first sound stores the sound switch once; that is start-up, not the run.
    if (AudioManage* a = AudioManage::Instance()) a->getSoundStatus();
    state.ResumeTiming();
    int first = run.runFrame();
    size_t before = alloccount::count();
    finished = run.runUntil(7200) == LevelRun::State::Finished && finished;
    allocs += alloccount::count() - before;
    frames += run.runFrame() - first;
  }
  state.counters["finished"] = finished ? 1 : 0;
  state.counters["allocs_per_frame"] = frames > 0.0 ? static_cast<double>(allocs) / frames : 0.0;
  state.counters["run_frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["game_s_per_wall_s"] = benchmark::Counter(frames / 60.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunFramesOfStoredRoute)->Arg(1)->Arg(5)->Arg(6)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
