#pragma once

#include <cstdint>
#include <optional>
#include <string>

/// Options of the `runner` command line.
struct CommandLine {
  bool headless = false;
  std::string dataDir;
  std::string assets;
  std::string script;  ///< a file, or "-" for standard input
  uint64_t seed = 0;
  bool seedGiven = false;
  uint64_t maxFrames = 0;
  bool logStderr = false;
  bool autoplay = false;
  std::string level;   ///< developer option: start the level scene of this level at once
  bool fps = false;    ///< developer option: the frame-time overlay in every scene
  bool help = false;

  /// Parses argv; on failure returns nullopt and sets `error`.
  static std::optional<CommandLine> parse(int argc, char** argv, std::string& error);
  static const char* usage();
};
