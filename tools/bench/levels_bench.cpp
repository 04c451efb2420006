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
// older one, say the last one that forked a copy of itself per candidate): each level is then
// solved by the two in turn, twice, so that both rates are taken under the same machine load.
struct SolverFigures {
  double solveSeconds = 0.0, gameSeconds = 0.0, slowestRoute = 0.0;
  int routes = 0, unsolved = 0;
  double snapshotKiB = 0.0, saved = 0.0, restored = 0.0, snapshotSeconds = 0.0, bootSeconds = 0.0;
  double rate() const { return solveSeconds > 0.0 ? gameSeconds / solveSeconds : 0.0; }
};

// Plays one level with `solver`, adding to `f`; false when the tool failed.
bool solveLevel(const std::string& solver, int level, SolverFigures& f) {
  const std::string command = "'" + solver + "' --verbose --level " + std::to_string(level) + " 2>&1";
  std::FILE* out = ::popen(command.c_str(), "r");
  if (!out) return false;
  char line[512];
  int routes = 0, unsolved = 0;
  while (std::fgets(line, sizeof line, out)) {
    if (std::strstr(line, "NOT SOLVED")) ++unsolved;
    unsigned long long s = 0, r = 0;
    size_t kib = 0;
    double seconds = 0.0;
    if (std::sscanf(line, "  snapshots: %llu saved, %llu restored, %zu KiB each, %lf s", &s, &r, &kib, &seconds) == 4) {
      f.snapshotSeconds += seconds;
      f.saved += static_cast<double>(s);
      f.restored += static_cast<double>(r);
      f.snapshotKiB = std::max(f.snapshotKiB, static_cast<double>(kib));
      continue;
    }
    if (std::sscanf(line, "  boot: %lf s", &seconds) == 1) {
      f.bootSeconds += seconds;
      continue;
    }
    const char* at = std::strstr(line, "solved in ");
    double rate = 0.0;
    int rollouts = 0;
    if (!at || std::sscanf(at, "solved in %lf s (%d rollouts, %lf game s per wall s)", &seconds, &rollouts, &rate) != 3) continue;
    f.solveSeconds += seconds;
    f.gameSeconds += seconds * rate;
    if (f.routes + routes == 0 || rate < f.slowestRoute) f.slowestRoute = rate;
    ++routes;
  }
  f.routes = routes;
  f.unsolved = unsolved;
  // The solver exits with 1 when a route is not solved; that is a figure (`unsolved`), not a failure.
  const int status = ::pclose(out);
  return routes > 0 && (status == 0 || unsolved > 0);
}

void BM_SolverPerLevel(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const char* env = std::getenv("RUNNER_REFERENCE_SOLVER");
  const std::string reference = env ? env : "";
  SolverFigures ours, theirs;
  for (auto _ : state) {
    for (int turn = 0; turn < (reference.empty() ? 1 : 2); ++turn) {
      if (!solveLevel(RUNNER_SOLVER, level, ours)) {
        state.SkipWithError("the solver failed on this level");
        return;
      }
      if (!reference.empty() && !solveLevel(reference, level, theirs)) {
        state.SkipWithError("the reference solver failed on this level");
        return;
      }
    }
  }
  state.SetIterationTime(ours.solveSeconds);
  state.counters["routes"] = ours.routes;
  state.counters["unsolved"] = ours.unsolved;
  state.counters["solve_s"] = ours.solveSeconds;
  state.counters["game_s_per_wall_s"] = ours.rate();
  state.counters["slowest_route_game_s_per_wall_s"] = ours.slowestRoute;
  state.counters["goal_game_s_per_wall_s"] = 3000;
  // The share of the solving time spent booting the runs (one per route) up to their start.
  state.counters["boot_share"] = ours.solveSeconds > 0.0 ? ours.bootSeconds / ours.solveSeconds : 0.0;
  if (ours.saved > 0.0) {
    // Bytes one snapshot copies (the largest), and how many were copied each way.
    state.counters["snapshot_KiB"] = ours.snapshotKiB;
    state.counters["snapshots_saved"] = ours.saved;
    state.counters["snapshots_restored"] = ours.restored;
    // The share of the solving time spent saving and putting back snapshots; the rest is frames.
    state.counters["snapshot_share"] = ours.solveSeconds > 0.0 ? ours.snapshotSeconds / ours.solveSeconds : 0.0;
  }
  if (!reference.empty()) {
    state.counters["reference_game_s_per_wall_s"] = theirs.rate();
    state.counters["reference_solve_s"] = theirs.solveSeconds;
    state.counters["rate_vs_reference"] = theirs.rate() > 0.0 ? ours.rate() / theirs.rate() : 0.0;
  }
}
BENCHMARK(BM_SolverPerLevel)->DenseRange(1, 12)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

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
// with no snapshots, which bounds what the solver can reach, and the heap allocations of the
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
    alloccount::recordStacks(true);
    finished = run.runUntil(7200) == LevelRun::State::Finished && finished;
    allocs += alloccount::count() - before;
    alloccount::recordStacks(false);
    frames += run.runFrame() - first;
  }
  alloccount::printStacks("BM_RunFramesOfStoredRoute", level);
  state.counters["finished"] = finished ? 1 : 0;
  state.counters["allocs_per_frame"] = frames > 0.0 ? static_cast<double>(allocs) / frames : 0.0;
  state.counters["run_frames_per_s"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
  state.counters["game_s_per_wall_s"] = benchmark::Counter(frames / 60.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunFramesOfStoredRoute)->Arg(1)->Arg(5)->Arg(6)->Arg(8)->Arg(12)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
