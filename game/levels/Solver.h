#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "levels/LevelPlan.h"

/// Finds a winning input plan for one way into a level by depth-first search over the headless
/// simulation. The run is never copied object by object: it lives in the run heap (`RunHeap`),
/// a branch of the search saves it and puts it back when the branch ends, and every candidate
/// touch branches from a cursor that has played up to just before it, so no frame before a
/// candidate's touch is simulated twice. The plan found is centred (each touch moved to the
/// middle of its slack) and each touch's window is measured on the plan kept. A program that
/// calls this installs the run heap's allocation functions (levels/RunHeapHooks.h).
struct SolverOptions {
  std::filesystem::path assets;
  int level = 1;
  int relive = -1;        ///< -1: from the level start; k: after a revival at relive point k
  int maxFrames = 7200;   ///< a run longer than this (2 minutes) counts as lost
  int rolloutBudget = 6000;
  double secondsBudget = 120.0;
  bool verbose = false;
  /// A plan tried before any search (the start route's plan for a relive point at the start);
  /// kept, centred and measured when it wins from this way in.
  std::vector<Press> seed;
  /// When the seed loses: search on from its touches made before the loss (the later ones
  /// dropped one at a time) before searching afresh, so a plan that a change of the game broke
  /// late keeps its start.
  bool searchFromSeed = false;
};

struct SolveReport {
  bool solved = false;
  RoutePlan plan;
  std::vector<int> windows;      ///< frames each press of the plan may come at (1 = only its own)
  int rollouts = 0;
  uint64_t framesSimulated = 0;  ///< every frame simulated while solving, in every branch
  double wallSeconds = 0.0;
  size_t snapshotBytes = 0;      ///< bytes the largest snapshot copied (the run's heap and process-wide variables)
  uint64_t snapshotsSaved = 0;   ///< snapshots copied (a branch from where the last one started copies none)
  uint64_t snapshotsRestored = 0;
  double snapshotSeconds = 0.0;  ///< of `wallSeconds`, the time spent saving and putting back snapshots
  double bootSeconds = 0.0;      ///< of `wallSeconds`, the time the run took to boot and reach its start
  std::string failure;           ///< why no plan was found
};

SolveReport solveRoute(const SolverOptions& options);
