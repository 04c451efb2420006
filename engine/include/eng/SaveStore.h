#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace eng {

/// Save-game store: one file per key in the persistent folder. Writes replace the file
/// atomically (temporary file in the same folder, flushed, renamed over the old one).
/// Serves a key from memory once it has been read or written; the files are the truth at start.
class SaveStore {
 public:
  explicit SaveStore(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }
  bool exists(std::string_view key);
  /// Writes `text` under `key`; returns false (and logs) when the file could not be written.
  bool write(std::string_view key, std::string_view text);
  std::optional<std::string> read(std::string_view key);
  /// Moves an unreadable file aside (key + ".corrupt-<UTC time>") and forgets the key.
  std::optional<std::filesystem::path> quarantine(std::string_view key);
  /// The file of a key; empty for a key that is not a plain file name.
  std::filesystem::path pathOf(std::string_view key) const;
  /// Keys are plain file names: not empty, no '/', '\\' or "..". Other keys are refused.
  static bool validKey(std::string_view key);

  /// Told of every write that failed, with the reason: at once when the file could not be written,
  /// or later when the storage behind the folder did not keep it (the browser's IndexedDB: quota,
  /// private mode). Either way the player's progress is not safe.
  std::function<void(std::string_view why)> onWriteFailed;
  /// The storage behind the folder lost the last writes (reported by the browser build).
  void reportLostWrite(std::string_view why);
  /// Writes reported lost since the store was made.
  int lostWrites() const { return lostWrites_; }

  /// Test seam: called between writing the temporary file and renaming it. An exception thrown
  /// here passes through, leaving the temporary file behind as a crash at that point would.
  std::function<void()> beforeRename;

 private:
  void removeLeftovers(const std::string& key);
  std::filesystem::path folder_;
  std::unordered_map<std::string, std::optional<std::string>> cache_;
  int lostWrites_ = 0;
};

/// Writes a whole file atomically ("<path>.tmp-<pid>", flushed to disk, renamed over `path`);
/// false on failure, with the reason in `error` when given.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                         const std::function<void()>& beforeRename = {}, std::string* error = nullptr);

}  // namespace eng
