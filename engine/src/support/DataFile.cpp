#include "eng/DataFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace eng {

int openDataFile(const std::filesystem::path& path, int flags, std::string& error, unsigned mode) {
  // Non-blocking only for the open itself, so that a pipe put in the file's place cannot hang it.
  int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, static_cast<mode_t>(mode));
  if (fd < 0) {
    const int openError = errno;
    // A link (refused by O_NOFOLLOW), a folder, or a pipe that no one reads.
    struct stat entry {};
    const bool otherKind = ::lstat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode);
    error = otherKind ? kNotRegularFile : std::strerror(openError);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return -1;
  }
  if (!S_ISREG(st.st_mode)) {
    error = kNotRegularFile;
    ::close(fd);
    return -1;
  }
  const int status = ::fcntl(fd, F_GETFL);
  if (status >= 0) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

}  // namespace eng
