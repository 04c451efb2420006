#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace eng {
class Node;
}

/// The checks of `levelcheck`: every rule the game relies on in its levels and tables. Each
/// problem is one line naming the level or table, the node or row, and the rule.
struct LevelCheck {
  /// Checks the tables, every level of the level table and its map. Needs the game's components
  /// registered; creates its own headless engine on `assets`.
  /// A level whose map holds far more objects than the shipped ones (`kManyObjects`) adds a line
  /// to `warnings`: it is valid, but runs slowly.
  static std::vector<std::string> checkAll(const std::filesystem::path& assets, std::vector<std::string>* warnings = nullptr);

  /// Objects in a level map above which levelcheck warns (the shipped maps hold at most about 300).
  static constexpr int kManyObjects = 2000;
  /// The objects of a map: the node and all below it.
  static int objectCount(const eng::Node& n);

  /// The map rules beyond the element rules of the level scene: groups, a finish flag, three to
  /// five relive points, a kill floor under every gap between the start and the finish.
  static std::vector<std::string> checkMapLayout(const eng::Node& map, const std::string& label);

  /// Where a rising ramp comes out of a floor (a ramp foot): the x of the foot, the top and left
  /// end of the floor the runner comes from.
  struct RampFoot {
    float x = 0.0f;
    float floorTop = 0.0f;
    float floorStart = 0.0f;
  };
  static std::vector<RampFoot> rampFeet(const eng::Node& map);

  /// Every ramp foot of the level, crossed by the runner itself: revived on the floor a few units
  /// before the foot, running on with no touch, at each of the six fixed-step phases. A foot
  /// where the side sensor takes the drive away, or that the runner does not cross at about its
  /// running speed, is a problem. Boots the level headless (`LevelRun`).
  static std::vector<std::string> checkRampFeet(const std::filesystem::path& assets, int level, const std::string& label);

  /// The table rules the game loads with (`TableRules`), every resource a table names, no text
  /// value that the table unquoting would break, every resource path resolving to an asset.
  static std::vector<std::string> checkTables(const std::filesystem::path& assets);

  /// What `rederivePlanHashes` found.
  struct PlanHashes {
    int routes = 0;                    ///< routes replayed
    std::vector<std::string> changed;  ///< one line per route whose stored hash was absent or different
    std::vector<std::string> problems; ///< unreadable plan files and routes that no longer finish
  };
  /// Replays every stored plan (assets/plans/*.json) and stores with each route the hash of the
  /// runner's state at every fixed step of its replay; a file is rewritten only when one of its
  /// hashes changed. Routes that no longer reach the finish keep their old hash.
  static PlanHashes rederivePlanHashes(const std::filesystem::path& assets);

  /// Number of hints the level scene's hint panel holds (0 when it has none).
  static int hintCount(const std::filesystem::path& assets);
};
