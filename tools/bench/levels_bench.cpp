// Level tools: solver time per level (every way in), simulated game seconds per wall second
// while solving, and the level checker over every shipped level and table.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AllocCounter.h"
#include "feedback/AudioManage.h"
#include "levels/LevelCheck.h"
#include "levels/LevelRun.h"

namespace {

// The solver tool on one level, every way in (the start and each relive point), as a designer
// runs it, as its own process. `RUNNER_REFERENCE_SOLVER` may name another build of the tool (an
// older one, say the last one that forked a copy of itself per candidate): `BM_ReferenceSolverPerLevel`
// then plays the same levels with it in the same run, so the two rates compare on one machine load.
void solverFigures(benchmark::State& state, const std::string& solver) {
  const int level = static_cast<int>(state.range(0));
  const std::string command = "'" + solver + "' --verbose --level " + std::to_string(level) + " 2>&1";
  double solveSeconds = 0.0, gameSeconds = 0.0, slowestRoute = 0.0;
  int routes = 0, unsolved = 0;
  double snapshotKiB = 0.0, saved = 0.0, restored = 0.0;
  for (auto _ : state) {
    std::FILE* out = ::popen(command.c_str(), "r");
    if (!out) {
      state.SkipWithError("the solver could not be started");
      return;
    }
    char line[512];
    bool anyRoute = false;
    while (std::fgets(line, sizeof line, out)) {
      if (std::strstr(line, "NOT SOLVED")) ++unsolved;
      unsigned long long s = 0, r = 0;
      size_t kib = 0;
      if (std::sscanf(line, "  snapshots: %llu saved, %llu restored, %zu KiB each", &s, &r, &kib) == 3) {
        saved += static_cast<double>(s);
        restored += static_cast<double>(r);
        snapshotKiB = std::max(snapshotKiB, static_cast<double>(kib));
        continue;
      }
      const char* at = std::strstr(line, "solved in ");
      double seconds = 0.0, rate = 0.0;
      int rollouts = 0;
      if (!at || std::sscanf(at, "solved in %lf s (%d rollouts, %lf game s per wall s)", &seconds, &rollouts, &rate) != 3) continue;
      ++routes;
      solveSeconds += seconds;
      gameSeconds += seconds * rate;
      if (!anyRoute || rate < slowestRoute) slowestRoute = rate;
      anyRoute = true;
    }
    // The solver exits with 1 when a route is not solved; that is a figure (`unsolved`), not a failure.
    const int status = ::pclose(out);
    if (routes == 0 || (status != 0 && unsolved == 0)) {
      state.SkipWithError("the solver failed on this level");
      return;
    }
  }
  state.SetIterationTime(solveSeconds);
  state.counters["routes"] = routes;
  state.counters["unsolved"] = unsolved;
  state.counters["solve_s"] = solveSeconds;
  state.counters["game_s_per_wall_s"] = solveSeconds > 0.0 ? gameSeconds / solveSeconds : 0.0;
  state.counters["slowest_route_game_s_per_wall_s"] = slowestRoute;
  state.counters["goal_game_s_per_wall_s"] = 3000;
  if (saved > 0.0) {
    // Bytes one snapshot copies (the largest), and how many were copied each way.
    state.counters["snapshot_KiB"] = snapshotKiB;
    state.counters["snapshots_saved"] = saved;
    state.counters["snapshots_restored"] = restored;
  }
}

void BM_SolverPerLevel(benchmark::State& state) { solverFigures(state, RUNNER_SOLVER); }
BENCHMARK(BM_SolverPerLevel)->DenseRange(1, 12)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

void BM_ReferenceSolverPerLevel(benchmark::State& state) {
  const char* reference = std::getenv("RUNNER_REFERENCE_SOLVER");
  if (!reference || !*reference) {
    state.SkipWithError("RUNNER_REFERENCE_SOLVER names no solver to compare with");
    return;
  }
  solverFigures(state, reference);
}
BENCHMARK(BM_ReferenceSolverPerLevel)->DenseRange(1, 12)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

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
