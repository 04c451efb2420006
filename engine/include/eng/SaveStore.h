#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace eng {

/// Save-game store: one file per key in the persistent folder. Writes replace the file
/// atomically (temporary file in the same folder, flushed, renamed over the old one), so a failed
/// write leaves the last good file. Serves a key from memory once it has been read or written;
/// the files are the truth at start. Files are read and written only as regular files, never
/// through a symbolic link in their place.
class SaveStore {
 public:
  explicit SaveStore(std::filesystem::path folder);

  const std::filesystem::path& folder() const { return folder_; }
  bool exists(std::string_view key);
  /// Writes `text` under `key`; returns false (and logs one line) when the file could not be
  /// written, with the reason in `lastError`. Keeping what could not be written is the caller's job.
  bool write(std::string_view key, std::string_view text);
  /// Why the last `write` failed; empty after one that succeeded.
  const std::string& lastError() const { return lastError_; }
  std::optional<std::string> read(std::string_view key);
  /// Moves an unreadable file aside (key + ".corrupt-<UTC time>") and forgets the key.
  std::optional<std::filesystem::path> quarantine(std::string_view key);
  /// Writes `original` (the text read for `key`) beside it under the same kind of name, leaving
  /// the key's file as it is; the path written, or nothing (logged) when it could not be.
  std::optional<std::filesystem::path> keepCopyAside(std::string_view key, std::string_view original);
  /// The file of a key; empty for a key that is not a plain file name.
  std::filesystem::path pathOf(std::string_view key) const;
  /// Keys are plain file names: not empty, no '/', '\\' or "..". Other keys are refused.
  static bool validKey(std::string_view key);

  /// Test seam: called between writing the temporary file and renaming it. An exception thrown
  /// here passes through, leaving the temporary file behind as a crash at that point would.
  std::function<void()> beforeRename;
  /// Test seam: a write of a key for which this returns a reason fails with that reason before
  /// anything is written, as on a full disk or a read-only folder.
  std::function<std::string(std::string_view key)> failWrite;

 private:
  void removeLeftovers(const std::string& key);
  std::filesystem::path folder_;
  std::unordered_map<std::string, std::optional<std::string>> cache_;
  std::string lastError_;
};

/// Writes a whole file atomically ("<path>.tmp-<pid>", flushed to disk, renamed over `path`);
/// false on failure, with the reason in `error` when given. The temporary file is never opened
/// through a link.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                         const std::function<void()>& beforeRename = {}, std::string* error = nullptr);

}  // namespace eng
