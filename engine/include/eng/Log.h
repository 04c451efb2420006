#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

/// Plain debug lines, no levels: to a log file, to stderr when asked, and to listeners.
class Log {
 public:
  ~Log();
  void openFile(const std::string& path);
  void setStderr(bool on) { stderr_ = on; }
  void write(std::string_view line);
  /// Listener called for every line (the automation's "until log", tests).
  void setListener(std::function<void(std::string_view)> listener) { listener_ = std::move(listener); }
  /// Lines written so far are kept when capturing (tests).
  void setCapture(bool on) { capture_ = on; }
  const std::vector<std::string>& captured() const { return captured_; }
  void clearCaptured() { captured_.clear(); }

 private:
  std::FILE* file_ = nullptr;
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
