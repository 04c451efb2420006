/*
 * Works out where the program reads its assets and keeps the player's data. The asset search
 * builds an ordered list of folders and takes the first that holds the level table.
 * settleDataFolder() brings data from an older folder to the current one, by rename or else by
 * copy. The filesystem calls report through error codes, so a failure ends as an empty path, a
 * false or a note.
 */
#include "automation/AppPaths.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace AppPaths {

bool isAssetRoot(const fs::path& dir) {
  std::error_code ec;
  return !dir.empty() && fs::is_regular_file(dir / "Data" / "TollgateData.json", ec);
}

std::vector<fs::path> AssetSearch::candidates() const {
  std::vector<fs::path> out;
  auto add = [&out](const fs::path& p) {
    // Normalising works on the text alone, so /opt/g/bin/../share and /opt/g/share count as one
    // candidate, while symbolic links are not resolved.
    fs::path n = p.lexically_normal();
    if (std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  };
  if (!exeDir.empty()) {
    for (const fs::path& rel : besideExe) add(exeDir / rel);
  }
  for (const fs::path& p : fixed) add(p);
  return out;
}

fs::path AssetSearch::find() const {
  for (const fs::path& p : candidates()) {
    if (isAssetRoot(p)) return p;
  }
  return {};
}

fs::path executableDir(const char* argv0) {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && self.is_absolute()) return self.parent_path();
  if (!argv0 || !*argv0) return {};
  std::string_view arg = argv0;
  // A name with a slash is a path from the working folder and is not looked up on PATH.
  if (arg.find('/') != std::string_view::npos) {
    fs::path p = fs::weakly_canonical(fs::absolute(arg, ec), ec);
    return ec ? fs::path() : p.parent_path();
  }
  // Started through PATH: the first folder of PATH that holds an executable of that name.
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    // After the last entry there is no colon left; rest becomes empty and ends the loop.
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (dir.empty()) continue;
    fs::path candidate = fs::path(dir) / arg;
    if (fs::is_regular_file(candidate, ec)) return fs::weakly_canonical(fs::absolute(candidate, ec), ec).parent_path();
  }
  return {};
}

fs::path dataFolder(const std::string& name, const std::string& xdgDataHome, const std::string& home) {
  if (!xdgDataHome.empty() && fs::path(xdgDataHome).is_absolute()) return fs::path(xdgDataHome) / name;
  if (!home.empty()) return fs::path(home) / ".local" / "share" / name;
  return fs::path(name + "-data");
}

namespace {

// The files that make a folder ours: the progress record and the three switches.
constexpr const char* kOwnFiles[] = {"sdk_runer_userinfo", "music_play", "sound_status", "vibrator_status"};

bool holdsGameData(const fs::path& dir) {
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return false;
  // One of these files is enough, since a player may not have created them all.
  for (const char* f : kOwnFiles) {
    if (fs::is_regular_file(dir / f, ec)) return true;
  }
  return false;
}

}  // namespace

bool wouldMove(const fs::path& oldFolder, const fs::path& folder) {
  std::error_code ec;
  if (oldFolder.empty() || oldFolder == folder) return false;
  // symlink_status() does not follow links, so even a dangling link at the new place counts as
  // existing and prevents the move.
  if (fs::exists(fs::symlink_status(folder, ec))) return false;
  return holdsGameData(oldFolder);
}

Settled settleDataFolder(const fs::path& oldFolder, const fs::path& folder) {
  if (!wouldMove(oldFolder, folder)) return {folder, ""};
  const std::string from = oldFolder.string();
  const std::string to = folder.string();
  std::error_code ec;
  // A rename does not create missing parent folders. An error here is dropped because the rename
  // then fails and reports its own.
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  ec.clear();
  fs::rename(oldFolder, folder, ec);
  if (!ec) return {folder, "data folder moved from " + from + " to " + to};

  // Another file system (or a rename refused): a full copy under a temporary name first, so
  // that the new folder either holds everything or does not exist.
  const std::string renameError = ec.message();
  fs::path partial = folder;
  partial += ".moving";
  // Remains of an interrupted copy must go first, or they would mix with the new one.
  fs::remove_all(partial, ec);
  ec.clear();
  fs::copy(oldFolder, partial, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
  // Both names share a parent folder, so this rename makes the finished copy appear in one step.
  if (!ec) fs::rename(partial, folder, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove_all(partial, ignored);
    return {oldFolder, "data folder stays at " + from + ": it cannot be moved to " + to + " (" + renameError + "; " +
                           ec.message() + ")"};
  }
  // The old folder goes only once the new one is in place. If removing it fails, the next start
  // still uses the new folder, because wouldMove() sees that it exists.
  fs::remove_all(oldFolder, ec);
  if (ec) return {folder, "data folder copied from " + from + " to " + to + "; the old folder could not be removed (" +
                              ec.message() + ")"};
  return {folder, "data folder moved from " + from + " to " + to};
}

}  // namespace AppPaths
