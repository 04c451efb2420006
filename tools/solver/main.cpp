// solver: finds a winning input plan for every way into a level (the start and each relive
// point) by search over the headless game, checks each plan from scratch at every fixed-step
// phase, prints the report and, with --write, stores the plans in assets/plans/<map>.json.
//   solver [--assets DIR] [--level N]... [--relive K] [--write] [--verbose]
// With --relive K (-1: the start) only that way into each level is solved again, seeded with its
// stored touches (kept up to where the stored plan now loses); the level's other stored routes
// are kept as they are.
// Exit status: 0 when every way into every level has a plan, 1 when one has none or the data is
// bad. How many phases a plan survives is reported (a measure of how forgiving the level is),
// not failed on: replays align the phase, so a plan that wins at its own phase always replays.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "data/DataCenter.h"
#include "data/TollgateData.h"
#include "eng/Error.h"
#include "levels/LevelRun.h"
#include "levels/Solver.h"

namespace fs = std::filesystem;

namespace {

constexpr int kTightWindow = 8;  // frames; a touch this tight must be aimed, not just made

std::vector<int> shippedLevels(const fs::path& assets) {
  std::vector<int> levels;
  LevelRun probe({assets, 1, -1, 0});
  for (const TollgateData& row : DataCenter::dataCeneter->GetTollgateDataList()) levels.push_back(row.level);
  std::sort(levels.begin(), levels.end());
  return levels;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path assets = RUNNER_DEFAULT_ASSETS;
  std::vector<int> levels;
  bool write = false;
  bool verbose = false;
  bool one = false;
  int onlyRelive = -1;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--assets" && i + 1 < argc) assets = argv[++i];
    else if (a == "--level" && i + 1 < argc) levels.push_back(std::stoi(argv[++i]));
    else if (a == "--write") write = true;
    else if (a == "--verbose") verbose = true;
    else if (a == "--relive" && i + 1 < argc) {
      one = true;
      onlyRelive = std::stoi(argv[++i]);
    }
    else {
      std::fprintf(stderr, "usage: solver [--assets DIR] [--level N]... [--relive K] [--write] [--verbose]\n");
      return 2;
    }
  }
  int failures = 0;
  int routes = 0, everyPhase = 0;
  try {
    if (levels.empty()) levels = shippedLevels(assets);
    for (int level : levels) {
      LevelPlans plans;
      plans.level = level;
      int points = 0;
      {
        LevelRun probe({assets, level, -1, 0});
        points = probe.relivePoints();
        plans.coinsTotal = probe.coinsInMap();
        plans.map = DataCenter::dataCeneter->GetTollgateDataByLv(level)->scenename;
      }
      const fs::path file = assets / "plans" / (plans.map + ".json");
      LevelPlans stored;
      if (one) stored = LevelPlans::load(file);
      bool levelOk = true;
      for (int relive = -1; relive < points; ++relive) {
        if (one && relive != onlyRelive) {
          if (const RoutePlan* kept = stored.route(relive)) plans.routes.push_back(*kept);
          continue;
        }
        SolverOptions o;
        o.assets = assets;
        o.level = level;
        o.relive = relive;
        o.verbose = verbose;
        // Relive point 0 usually stands at the level start: the start plan is tried first there.
        if (relive == 0 && !plans.routes.empty() && plans.routes.front().relive == -1) o.seed = plans.routes.front().presses;
        if (one) {
          if (const RoutePlan* old = stored.route(relive)) o.seed = old->presses;
          o.searchFromSeed = true;
        }
        SolveReport r = solveRoute(o);
        std::string from = relive < 0 ? "start" : "relive " + std::to_string(relive);
        if (!r.solved) {
          std::printf("level %d %-9s: NOT SOLVED (%s) after %d rollouts, %.1f s\n", level, from.c_str(), r.failure.c_str(),
                      r.rollouts, r.wallSeconds);
          levelOk = false;
          if (one)
            if (const RoutePlan* old = stored.route(relive)) plans.routes.push_back(*old);  // kept until solved
          continue;
        }
        if (verbose) {
          LevelRun trace({assets, level, relive, 0});
          trace.setPlan(r.plan.presses);
          for (size_t k = 0; k < r.plan.presses.size(); ++k) {
            trace.runUntil(r.plan.presses[k].frame);
            eng::Vec3 p = trace.runnerPosition();
            std::fprintf(stderr, "    press %zu at frame %d (x %.1f, y %.1f), hold %d, window %d\n", k, r.plan.presses[k].frame, p.x,
                         p.y, r.plan.presses[k].hold, r.windows[k]);
          }
        }
        int phasesOk = 0;
        for (int phase = 0; phase < 6; ++phase) {
          RunOutcome v = playRoute(assets, level, relive, r.plan.presses, o.maxFrames, phase);
          if (v.state == LevelRun::State::Finished) ++phasesOk;
          if (phase == 0) {
            // Replays run at phase 0: the stored hash is that replay's, step for step.
            r.plan.stepHash = v.stepHash;
            r.plan.steps = v.steps;
          }
        }
        double simSeconds = static_cast<double>(r.framesSimulated) / 60.0;
        // How hard the route feels: how often a touch is asked for, and how many of them must come
        // within a few frames.
        const double runSeconds = r.plan.frames / 60.0;
        const double pace = runSeconds > 0.0 ? static_cast<double>(r.plan.presses.size()) * 10.0 / runSeconds : 0.0;
        const auto tight = std::count_if(r.windows.begin(), r.windows.end(), [](int w) { return w <= kTightWindow; });
        // A route that needs no touch has no window to speak of.
        char window[32];
        if (r.plan.presses.empty()) std::snprintf(window, sizeof window, "no touch needed");
        else std::snprintf(window, sizeof window, "tightest window %2d frames", r.plan.window);
        std::printf("level %d %-9s: %3zu presses, %s, coins %3d/%d, %5.1f s; "
                    "%.1f touches per 10 s, %ld within %d frames; phases %d/6; solved in %.2f s (%d rollouts, %.0f game s per wall s)\n",
                    level, from.c_str(), r.plan.presses.size(), window, r.plan.coins, plans.coinsTotal, runSeconds,
                    pace, static_cast<long>(tight), kTightWindow, phasesOk, r.wallSeconds, r.rollouts,
                    simSeconds / std::max(r.wallSeconds, 1e-6));
        if (verbose)
          std::fprintf(stderr, "  snapshots: %llu saved, %llu restored, %zu KiB each, %.2f s\n",
                       static_cast<unsigned long long>(r.snapshotsSaved), static_cast<unsigned long long>(r.snapshotsRestored),
                       r.snapshotBytes / 1024, r.snapshotSeconds);
        if (verbose) std::fprintf(stderr, "  boot: %.4f s\n", r.bootSeconds);
        std::fflush(stdout);
        ++routes;
        if (phasesOk == 6) ++everyPhase;
        plans.routes.push_back(r.plan);
      }
      if (!levelOk) ++failures;
      if (write) plans.save(file);
    }
  } catch (const eng::DataError& e) {
    std::fprintf(stderr, "solver: %s\n", e.what());
    return 1;
  }
  std::printf("%d route%s solved, %d of them at all six phases; %d level%s with a route not solved\n", routes,
              routes == 1 ? "" : "s", everyPhase, failures, failures == 1 ? "" : "s");
  return failures ? 1 : 0;
}
