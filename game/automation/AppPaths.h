#pragma once

#include <filesystem>
#include <string>
#include <vector>

/// Where the game's executable finds its assets and keeps the player's data.
namespace AppPaths {

/// Does `dir` hold the game's assets (its level table)?
bool isAssetRoot(const std::filesystem::path& dir);

/// The places an asset root is looked for, in order: each of `besideExe` relative to the
/// executable's folder (an installed layout such as ../share/NAME, then the checkout's assets seen
/// from its build folder), then each of `fixed` as it is (the checkout the build was made from).
struct AssetSearch {
  std::filesystem::path exeDir;
  std::vector<std::filesystem::path> besideExe;
  std::vector<std::filesystem::path> fixed;

  std::vector<std::filesystem::path> candidates() const;
  /// The first candidate that is an asset root; empty when none is.
  std::filesystem::path find() const;
};

/// The folder of the running executable: the file /proc/self/exe names (symbolic links resolved,
/// so a link in a PATH folder still finds the real installation), else argv[0] made absolute or
/// looked up on PATH; empty when nothing works.
std::filesystem::path executableDir(const char* argv0);

/// The per-user data folder named `name`: $XDG_DATA_HOME/NAME when that is an absolute path (a
/// relative one is ignored, as the XDG rules ask), else $HOME/.local/share/NAME, else NAME-data
/// in the working folder. The strings are the environment's values ("" when unset).
std::filesystem::path dataFolder(const std::string& name, const std::string& xdgDataHome, const std::string& home);

/// Does `oldFolder` hold the game's data (progress, switches or logs) while `folder` does not
/// exist yet, so that the next start moves it?
bool wouldMove(const std::filesystem::path& oldFolder, const std::filesystem::path& folder);

struct Settled {
  std::filesystem::path folder;  ///< the folder to use this run
  std::string note;              ///< one line for the log when something was moved or could not be; else ""
};

/// Moves the data from `oldFolder` to `folder` once, when `wouldMove` says so: a rename, or where
/// that fails a copy that is complete before the old folder goes. When the data cannot be moved,
/// this run keeps using the old folder, so no progress is left behind.
Settled settleDataFolder(const std::filesystem::path& oldFolder, const std::filesystem::path& folder);

}  // namespace AppPaths
