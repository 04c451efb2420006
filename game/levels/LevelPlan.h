#pragma once

#include <filesystem>
#include <string>
#include <vector>

/// One touch of a plan: the pointer goes down `frame` frames after the run started (frame 0 is
/// the first frame of the run) and comes up `hold` frames later.
struct Press {
  int frame = 0;
  int hold = 1;
  bool operator==(const Press&) const = default;
};

/// A winning input plan for one way into a level: from the level start (`relive` -1) or after a
/// revival at relive point `relive` (index among the children of "Relivepos").
struct RoutePlan {
  int relive = -1;
  std::vector<Press> presses;
  int frames = 0;        ///< run frames until the finish flag was reached
  int coins = 0;         ///< coins the plan collects
  int window = 0;        ///< frames of slack of the hardest press (0 when the plan has no press)
  /// The runner's state over every fixed step of the replay (`LevelRun::stepHash`) and the number
  /// of steps it covers; 0 and 0 when the plan was stored without them.
  uint64_t stepHash = 0;
  int steps = 0;
};

/// The stored plans of a level (assets/plans/<map>.json).
struct LevelPlans {
  int level = 0;
  std::string map;
  int coinsTotal = 0;
  std::vector<RoutePlan> routes;

  /// The route for `relive` (-1: the level start), or nullptr.
  const RoutePlan* route(int relive) const;

  /// Throws eng::DataError naming the file for unreadable or malformed plans.
  static LevelPlans load(const std::filesystem::path& file);
  void save(const std::filesystem::path& file) const;
};
