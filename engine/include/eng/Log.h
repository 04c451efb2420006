#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

/// Plain debug lines, no levels: to a log file, to stderr when asked, and to listeners.
/// When the file cannot be opened or a line cannot be written to it (a full disk, a read-only
/// folder), one line saying so goes to stderr, once until a line is written again.
class Log {
 public:
  Log() = default;
  ~Log();
  Log(const Log&) = delete;
  Log& operator=(const Log&) = delete;
  /// Starts a fresh file at `path` (the previous one is kept as `path` + ".prev"); the file is
  /// never opened through a link and must be a regular file.
  void openFile(const std::string& path);
  void setStderr(bool on) { stderr_ = on; }
  /// The name that starts the line saying the file cannot be written ("runner" unless told).
  void setProgramName(std::string name) { programName_ = std::move(name); }
  void write(std::string_view line);
  /// Listener called for every line (the automation's "until log", tests).
  void setListener(std::function<void(std::string_view)> listener) { listener_ = std::move(listener); }
  /// Lines written so far are kept when capturing (tests).
  void setCapture(bool on) { capture_ = on; }
  const std::vector<std::string>& captured() const { return captured_; }
  void clearCaptured() { captured_.clear(); }

 private:
  void fileFailed(const std::string& reason);
  int fd_ = -1;
  std::string path_;
  std::string programName_ = "runner";
  bool fileFailing_ = false;
  bool stderr_ = false;
  bool capture_ = false;
  std::vector<std::string> captured_;
  std::function<void(std::string_view)> listener_;
};

/// The debug log of the running engine.
struct Debug {
  static void log(std::string_view line);
};

}  // namespace eng
