#include "eng/Log.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "eng/DataFile.h"

namespace eng {
namespace {

// The line and its newline in one call where the file takes them whole, with no copy made.
bool writeLine(int fd, std::string_view line, std::string& reason) {
  static const char newline = '\n';
  iovec parts[2] = {{const_cast<char*>(line.data()), line.size()}, {const_cast<char*>(&newline), 1}};
  size_t first = 0;
  while (first < 2) {
    ssize_t n = ::writev(fd, parts + first, static_cast<int>(2 - first));
    if (n < 0) {
      if (errno == EINTR) continue;
      reason = std::strerror(errno);
      return false;
    }
    size_t done = static_cast<size_t>(n);
    while (first < 2 && done >= parts[first].iov_len) done -= parts[first++].iov_len;
    if (first < 2) {
      parts[first].iov_base = static_cast<char*>(parts[first].iov_base) + done;
      parts[first].iov_len -= done;
    }
  }
  return true;
}

}  // namespace

Log::~Log() {
  if (fd_ >= 0) ::close(fd_);
}

void Log::openFile(const std::string& path) {
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
  path_ = path;
  fileFailing_ = false;
  // Each run starts a fresh file; the previous run's log is kept beside it, so the lines of a
  // run that crashed survive the restart that follows. A rename moves a link itself, never the
  // file it points to.
  std::error_code ec;
  if (std::filesystem::exists(std::filesystem::symlink_status(path, ec)))
    std::filesystem::rename(path, path + ".prev", ec);
  std::string reason;
  fd_ = openDataFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, reason);
  if (fd_ < 0) fileFailed(reason);
}

void Log::fileFailed(const std::string& reason) {
  if (fileFailing_) return;
  fileFailing_ = true;
  // The log itself cannot say it: standard error is the only place left.
  std::fprintf(stderr, "%s: the debug log %s cannot be written (%s)\n", programName_.c_str(), path_.c_str(), reason.c_str());
  std::fflush(stderr);
}

void Log::write(std::string_view line) {
  if (capture_) captured_.emplace_back(line);
  if (stderr_) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
  if (fd_ >= 0) {
    // Written straight to the file, so that a crash loses nothing already written.
    std::string reason;
    if (writeLine(fd_, line, reason)) {
      fileFailing_ = false;
    } else {
      fileFailed(reason);
    }
  }
  if (listener_) listener_(line);
}

}  // namespace eng
