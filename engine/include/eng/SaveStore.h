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
  std::filesystem::path pathOf(std::string_view key) const;

  /// Test seam: called between writing the temporary file and renaming it.
  std::function<void()> beforeRename;

 private:
  std::filesystem::path folder_;
  std::unordered_map<std::string, std::optional<std::string>> cache_;
};

/// Writes a whole file atomically; false on failure.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                         const std::function<void()>& beforeRename = {});

}  // namespace eng
