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
  bool version = false;

  /// Parses argv; on failure returns nullopt and sets `error`.
  static std::optional<CommandLine> parse(int argc, char** argv, std::string& error);
  /// The one-line synopsis of `command` (the name the program was started by).
  static std::string usage(const std::string& command);

  /// What `--help` says about the files of this run.
  struct Files {
    std::string name;                          ///< the game's own name (its data and asset folders)
    std::string dataFolder;                    ///< the data folder this run would use
    std::string dataNote;                      ///< "" or how it comes to be (a move from an old place)
    std::string assetRoot;                     ///< the asset root this run would use; "" when none is found
    std::string installedAssets;               ///< the installed asset root relative to the executable's folder
    bool checkoutAssets = false;               ///< the checkout the game was built in is searched too
  };
  /// The `--help` text: synopsis, every option, the default folders and the ones of this run.
  static std::string helpText(const std::string& command, const Files& files);
};
