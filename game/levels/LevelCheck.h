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
  static std::vector<std::string> checkAll(const std::filesystem::path& assets);

  /// The map rules beyond the element rules of the level scene: groups, a finish flag, three to
  /// five relive points, a kill floor under every gap between the start and the finish.
  static std::vector<std::string> checkMapLayout(const eng::Node& map, const std::string& label);

  /// The table rules: the level chain 1..N, shop skins in the skin table, multiplier rows with
  /// `times` and `probability` of equal length, no text value that the table unquoting would
  /// break, every resource path resolving to an asset.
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
