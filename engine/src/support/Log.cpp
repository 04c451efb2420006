#include "eng/Log.h"

#include <filesystem>
#include <system_error>

namespace eng {

Log::~Log() {
  if (file_) std::fclose(file_);
}

void Log::openFile(const std::string& path) {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  // Each run starts a fresh file; the previous run's log is kept beside it, so the lines of a
  // run that crashed survive the restart that follows.
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) std::filesystem::rename(path, path + ".prev", ec);
  file_ = std::fopen(path.c_str(), "w");
}

void Log::write(std::string_view line) {
  if (capture_) captured_.emplace_back(line);
  if (stderr_) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
  }
  if (file_) {
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fputc('\n', file_);
    // Flushed per line so that a crash loses nothing already written.
    std::fflush(file_);
  }
  if (listener_) listener_(line);
}

}  // namespace eng
