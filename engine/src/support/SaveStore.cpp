/*
 * Stores texts as files in one folder, one file per key, behind a memory cache that also remembers
 * that a file is absent. A key must pass as a plain file name before it is used as a path. Reads
 * fill the cache from disk. Writes go to a temporary file that is synced and then renamed over the
 * old one, and the cache takes the new text only after that. A damaged save can be moved aside, or
 * its text copied, under a time-stamped name in the same folder.
 */
#include "eng/SaveStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <system_error>

#include "eng/DataFile.h"
#include "eng/Log.h"

namespace eng {
namespace {

std::string errnoText(int err) { return std::strerror(err); }

// write() may accept only part of the text, so the loop goes on from where it stopped; a call
// interrupted by a signal is repeated. Empty text succeeds without a call.
bool writeAll(int fd, std::string_view text, std::string& error) {
  const char* p = text.data();
  size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errnoText(errno);
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Makes the rename itself durable; not every file system lets a folder be synced, which is fine.
void syncFolder(const std::filesystem::path& folder) {
  int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

std::string utcStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buf[32] = {};
  std::strftime(buf, sizeof buf, "%Y%m%dT%H%M%SZ", &tm);
  return buf;
}

// The key is joined to the folder, so separators and NUL are refused, and so is ".." anywhere:
// "slot1.json" passes, "a/b" and "a..b" do not.
bool isPlainFileName(std::string_view key) {
  if (key.empty() || key == "." || key == "..") return false;
  if (key.find("..") != std::string_view::npos) return false;
  for (char c : key)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

// Absent is a settled fact and may be cached; Failed is not cached, so the next call tries the
// disk again.
enum class ReadResult { Ok, Absent, Failed };

// Never through a link and only a regular file: the data folder's files stay inside it.
ReadResult readWhole(const std::filesystem::path& path, std::string& out, std::string& reason) {
  int fd = openDataFile(path, O_RDONLY, reason);
  if (fd < 0) {
    struct stat entry {};
    // The errno tested here is the one lstat just set, not the one from the open. Absent means
    // that nothing has this name: a link to a missing file still counts as Failed.
    return ::lstat(path.c_str(), &entry) != 0 && errno == ENOENT ? ReadResult::Absent : ReadResult::Failed;
  }
  std::string text;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      reason = errnoText(errno);
      ::close(fd);
      return ReadResult::Failed;
    }
    if (n == 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  // Set only once the whole file is in, so a read that fails halfway leaves `out` as it was.
  out = std::move(text);
  return ReadResult::Ok;
}

// Picks an unused name beside the save: the key, ".corrupt-" and the UTC time, then "-1", "-2" and
// so on while that name is taken. symlink_status makes a dangling link count as taken too.
std::filesystem::path asideName(const std::filesystem::path& folder, const std::string& key) {
  std::error_code ec;
  std::filesystem::path to = folder / (key + ".corrupt-" + utcStamp());
  // Two within one second must not overwrite the first one.
  for (int n = 1; std::filesystem::exists(std::filesystem::symlink_status(to, ec)); ++n)
    to = folder / (key + ".corrupt-" + utcStamp() + "-" + std::to_string(n));
  return to;
}

}  // namespace

// Replaces `path` as a whole: a reader finds the old text or the new one, never a part. The text
// is synced before the rename, since otherwise a power cut could leave the new name on a file
// without its data. When it returns false the old file is still in place; `error` may be null.
bool writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                         const std::function<void()>& beforeRename, std::string* error) {
  std::string reason;
  std::filesystem::path tmp = path;
  // In the same folder as the target, because a rename cannot cross file systems. The process id
  // keeps two processes off each other's temporary file, and removeLeftovers looks for the ".tmp-"
  // part.
  tmp += ".tmp-" + std::to_string(static_cast<long>(::getpid()));
  int fd = openDataFile(tmp, O_WRONLY | O_CREAT | O_TRUNC, reason);
  if (fd < 0) {
    if (error) *error = reason;
    return false;
  }
  bool ok = writeAll(fd, text, reason);
  if (ok && ::fsync(fd) != 0) {
    reason = errnoText(errno);
    ok = false;
  }
  // close() can report a late write error, so it counts as well; an earlier reason is kept.
  if (::close(fd) != 0 && ok) {
    reason = errnoText(errno);
    ok = false;
  }
  std::error_code ec;
  if (!ok) {
    std::filesystem::remove(tmp, ec);
    if (error) *error = reason;
    return false;
  }
  // An exception from the seam stands for the process dying here: the temporary file stays.
  if (beforeRename) beforeRename();
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    if (error) *error = ec.message();
    return false;
  }
  syncFolder(path.parent_path());
  return true;
}

SaveStore::SaveStore(std::filesystem::path folder) : folder_(std::move(folder)) {}

// A refused key gives an empty path.
std::filesystem::path SaveStore::pathOf(std::string_view key) const {
  if (!isPlainFileName(key)) return {};
  return folder_ / std::string(key);
}

bool SaveStore::validKey(std::string_view key) { return isPlainFileName(key); }

// True also for a file that is there but cannot be read, so that a caller does not take a damaged
// save for a missing one.
bool SaveStore::exists(std::string_view key) {
  if (!isPlainFileName(key)) return false;
  std::string k(key);
  auto it = cache_.find(k);
  // An entry without a value means that the file is known to be absent.
  if (it != cache_.end()) return it->second.has_value();
  std::string text;
  std::string reason;
  switch (readWhole(pathOf(key), text, reason)) {
    case ReadResult::Ok: cache_[k] = std::move(text); return true;
    case ReadResult::Absent: cache_[k] = std::nullopt; return false;
    case ReadResult::Failed: return true;  // there, but unreadable: a read will say so
  }
  return false;
}

// Gives nullopt both for an absent file and for one that cannot be read; exists() tells them
// apart. Once cached, a change made to the file by someone else goes unseen until quarantine or a
// failed write drops the entry.
std::optional<std::string> SaveStore::read(std::string_view key) {
  if (!isPlainFileName(key)) return std::nullopt;
  std::string k(key);
  auto it = cache_.find(k);
  if (it != cache_.end()) return it->second;
  std::string text;
  std::string reason;
  switch (readWhole(pathOf(key), text, reason)) {
    case ReadResult::Ok: cache_[k] = text; return text;
    case ReadResult::Absent: cache_[k] = std::nullopt; return std::nullopt;
    case ReadResult::Failed:
      Debug::log("save: cannot read " + pathOf(key).string() + ": " + reason);
      return std::nullopt;
  }
  return std::nullopt;
}

void SaveStore::removeLeftovers(const std::string& key) {
  std::error_code ec;
  const std::string prefix = key + ".tmp-";
  // The error-code forms do not throw for file system errors: a folder that cannot be listed just
  // ends the loop.
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

bool SaveStore::write(std::string_view key, std::string_view text) {
  lastError_.clear();
  if (!isPlainFileName(key)) {
    lastError_ = "not a plain file name";
    Debug::log("save: cannot write key '" + std::string(key) + "': " + lastError_);
    return false;
  }
  std::string k(key);
  std::filesystem::path path = pathOf(key);
  try {
    // A process that died before its rename left a file under its own process id, which a later
    // run would not overwrite.
    removeLeftovers(k);
    // A non-empty answer from the failWrite hook becomes the reason of the failure, and the disk
    // write is skipped.
    std::string reason = failWrite ? failWrite(key) : std::string();
    if (!reason.empty() || !writeFileAtomically(path, text, beforeRename, &reason)) {
      cache_.erase(k);  // the file stays the truth
      lastError_ = reason;
      Debug::log("save: cannot write " + path.string() + ": " + reason);
      return false;
    }
    cache_[k] = std::string(text);
    return true;
  } catch (const std::bad_alloc&) {
    cache_.erase(k);
    lastError_ = "out of memory";
    Debug::log("save: cannot write " + path.string() + ": out of memory");
    return false;
  }
}

// Moves the save out of the way and returns its new path, or nullopt when there was nothing to
// move or the rename failed. The cache entry goes first, so the next read looks at the disk in
// either case.
std::optional<std::filesystem::path> SaveStore::quarantine(std::string_view key) {
  if (!isPlainFileName(key)) return std::nullopt;
  std::string k(key);
  cache_.erase(k);
  std::filesystem::path from = pathOf(key);
  std::error_code ec;
  if (!std::filesystem::exists(std::filesystem::symlink_status(from, ec))) return std::nullopt;
  std::filesystem::path to = asideName(folder_, k);
  std::filesystem::rename(from, to, ec);
  if (ec) {
    Debug::log("save: cannot move " + from.string() + " aside: " + ec.message());
    return std::nullopt;
  }
  syncFolder(folder_);
  Debug::log("save: moved unreadable " + from.string() + " to " + to.filename().string());
  return to;
}

// Writes the text the caller passes, not what the file holds now; the save itself and its cache
// entry stay untouched.
std::optional<std::filesystem::path> SaveStore::keepCopyAside(std::string_view key, std::string_view original) {
  if (!isPlainFileName(key)) return std::nullopt;
  std::filesystem::path to = asideName(folder_, std::string(key));
  std::string reason;
  if (!writeFileAtomically(to, original, {}, &reason)) {
    Debug::log("save: cannot keep a copy of " + pathOf(key).string() + " aside: " + reason);
    return std::nullopt;
  }
  return to;
}

}  // namespace eng
