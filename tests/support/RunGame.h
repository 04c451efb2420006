#pragma once

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace test {

struct RunResult {
  int status = -1;
  std::string out;  ///< standard output and standard error together
};

/// Runs a shell command and returns its exit status and its output (standard error included
/// when the command sends it there).
inline RunResult runCommand(const std::string& cmd) {
  RunResult r;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return r;
  std::array<char, 4096> buf{};
  size_t n = 0;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
  int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

/// Runs the game binary headless with a script (text) and returns its exit status and output.
/// `windowed` opens the game's window instead, through SDL's offscreen driver.
inline RunResult runGame(const std::filesystem::path& dataDir, const std::string& script,
                         const std::string& extraArgs = "", const std::string& assets = RUNNER_ASSETS,
                         bool windowed = false) {
  std::filesystem::path scriptFile = dataDir.parent_path() / (dataDir.filename().string() + ".script");
  {
    std::ofstream f(scriptFile);
    f << script;
  }
  std::string cmd = std::string(windowed ? "SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy '" : "'") + RUNNER_BINARY +
                    (windowed ? "'" : "' --headless") + " --data-dir '" + dataDir.string() +
                    "' --assets '" + assets + "' --script '" + scriptFile.string() + "' " + extraArgs + " 2>&1";
  RunResult r = runCommand(cmd);
  std::filesystem::remove(scriptFile);
  return r;
}

inline std::string readFile(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline int countLines(const std::string& text, const std::string& needle) {
  int n = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (line.find(needle) != std::string::npos) ++n;
  return n;
}

}  // namespace test
