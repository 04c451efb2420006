#pragma once

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace test {

/// Puts the process in a C locale whose decimal point is a comma (German), compiled with localedef
/// into a folder of its own, and back to "C" when it goes. `why()` says why it could not be made.
class CommaLocale {
 public:
  CommaLocale() {
    dir_ = std::filesystem::temp_directory_path() / ("runner-locale-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    const std::string target = (dir_ / "de_DE.UTF-8").string();
    if (!std::filesystem::exists(target)) {
      std::string cmd = "localedef -i de_DE -f UTF-8 '" + target + "' >/dev/null 2>&1";
      if (std::system(cmd.c_str()) != 0) {
        why_ = "localedef could not build de_DE.UTF-8 (the locales package has its sources)";
        return;
      }
    }
    ::setenv("LOCPATH", dir_.c_str(), 1);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) {
      why_ = "setlocale refused the comma locale";
      return;
    }
    active_ = true;
  }
  ~CommaLocale() {
    std::setlocale(LC_ALL, "C");
    ::unsetenv("LOCPATH");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;

  bool active() const { return active_; }
  const std::string& why() const { return why_; }

 private:
  std::filesystem::path dir_;
  bool active_ = false;
  std::string why_;
};

}  // namespace test
