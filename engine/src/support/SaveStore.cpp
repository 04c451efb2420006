#include "eng/SaveStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>

#include "eng/Engine.h"
#include "eng/Log.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

// The page (web/pre.js) copies the data folder to IndexedDB once after the current frame.
EM_JS(void, runnerStorageChanged, (), {
  if (Module["runnerStorageChanged"]) Module["runnerStorageChanged"]();
});

// The page reports a copy to IndexedDB that failed: the saves since the last good copy are lost.
extern "C" EMSCRIPTEN_KEEPALIVE void runner_storage_failed(const char* why) {
  if (eng::Engine* engine = eng::Engine::current()) engine->save().reportLostWrite(why ? why : "unknown");
}
#endif

namespace eng {
namespace {

std::string errnoText(int err) { return std::strerror(err); }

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

bool isPlainFileName(std::string_view key) {
  if (key.empty() || key == "." || key == "..") return false;
  if (key.find("..") != std::string_view::npos) return false;
  for (char c : key)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

enum class ReadResult { Ok, Absent, Failed };

ReadResult readWhole(const std::filesystem::path& path, std::string& out) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) {
    return std::filesystem::exists(path, ec) ? ReadResult::Failed : ReadResult::Absent;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) return ReadResult::Failed;
  std::ostringstream ss;
  ss << in.rdbuf();
  if (in.bad()) return ReadResult::Failed;
  out = ss.str();
  return ReadResult::Ok;
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& path, std::string_view text,
                         const std::function<void()>& beforeRename, std::string* error) {
  std::string reason;
  std::filesystem::path tmp = path;
  tmp += ".tmp-" + std::to_string(static_cast<long>(::getpid()));
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    if (error) *error = errnoText(errno);
    return false;
  }
  bool ok = writeAll(fd, text, reason);
  if (ok && ::fsync(fd) != 0) {
    reason = errnoText(errno);
    ok = false;
  }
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

std::filesystem::path SaveStore::pathOf(std::string_view key) const {
  if (!isPlainFileName(key)) return {};
  return folder_ / std::string(key);
}

bool SaveStore::validKey(std::string_view key) { return isPlainFileName(key); }

bool SaveStore::exists(std::string_view key) {
  if (!isPlainFileName(key)) return false;
  std::string k(key);
  auto it = cache_.find(k);
  if (it != cache_.end()) return it->second.has_value();
  std::string text;
  switch (readWhole(pathOf(key), text)) {
    case ReadResult::Ok: cache_[k] = std::move(text); return true;
    case ReadResult::Absent: cache_[k] = std::nullopt; return false;
    case ReadResult::Failed: return true;  // there, but unreadable: a read will say so
  }
  return false;
}

std::optional<std::string> SaveStore::read(std::string_view key) {
  if (!isPlainFileName(key)) return std::nullopt;
  std::string k(key);
  auto it = cache_.find(k);
  if (it != cache_.end()) return it->second;
  std::string text;
  switch (readWhole(pathOf(key), text)) {
    case ReadResult::Ok: cache_[k] = text; return text;
    case ReadResult::Absent: cache_[k] = std::nullopt; return std::nullopt;
    case ReadResult::Failed:
      Debug::log("save: cannot read " + pathOf(key).string());
      return std::nullopt;
  }
  return std::nullopt;
}

void SaveStore::removeLeftovers(const std::string& key) {
  std::error_code ec;
  const std::string prefix = key + ".tmp-";
  for (std::filesystem::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
      std::error_code ignored;
      std::filesystem::remove(it->path(), ignored);
    }
  }
}

bool SaveStore::write(std::string_view key, std::string_view text) {
  if (!isPlainFileName(key)) {
    Debug::log("save: cannot write key '" + std::string(key) + "': not a plain file name");
    return false;
  }
  std::string k(key);
  std::filesystem::path path = pathOf(key);
  try {
    removeLeftovers(k);
    std::string reason;
    if (!writeFileAtomically(path, text, beforeRename, &reason)) {
      cache_.erase(k);  // the file stays the truth
      Debug::log("save: cannot write " + path.string() + ": " + reason);
      if (onWriteFailed) onWriteFailed(reason);
      return false;
    }
    cache_[k] = std::string(text);
#ifdef __EMSCRIPTEN__
    // The folder is a copy in memory: the page copies it to IndexedDB right after this frame.
    runnerStorageChanged();
#endif
    return true;
  } catch (const std::bad_alloc&) {
    cache_.erase(k);
    Debug::log("save: cannot write " + path.string() + ": out of memory");
    return false;
  }
}

void SaveStore::reportLostWrite(std::string_view why) {
  ++lostWrites_;
  Debug::log("save: the saved game was not kept: " + std::string(why));
  if (onWriteFailed) onWriteFailed(why);
}

std::optional<std::filesystem::path> SaveStore::quarantine(std::string_view key) {
  if (!isPlainFileName(key)) return std::nullopt;
  std::string k(key);
  cache_.erase(k);
  std::filesystem::path from = pathOf(key);
  std::error_code ec;
  if (!std::filesystem::exists(from, ec)) return std::nullopt;
  std::filesystem::path to = folder_ / (k + ".corrupt-" + utcStamp());
  // Two quarantines within one second must not overwrite the first one.
  for (int n = 1; std::filesystem::exists(to, ec); ++n)
    to = folder_ / (k + ".corrupt-" + utcStamp() + "-" + std::to_string(n));
  std::filesystem::rename(from, to, ec);
  if (ec) {
    Debug::log("save: cannot move " + from.string() + " aside: " + ec.message());
    return std::nullopt;
  }
  syncFolder(folder_);
#ifdef __EMSCRIPTEN__
  runnerStorageChanged();
#endif
  Debug::log("save: moved unreadable " + from.string() + " to " + to.filename().string());
  return to;
}

}  // namespace eng
