#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <string>
#include <vector>

#include "eng/Object.h"

namespace eng {
class Engine;
class Button;
}  // namespace eng

/// Runs an automation script against a running engine: commands at frame boundaries, input
/// applied to the next frame, waits and conditions, ad control, state dumps.
class ScriptRunner {
 public:
  struct Command {
    int line = 0;
    std::vector<std::string> words;
    std::string rest;  ///< for "until log": the text after "log", spaces kept
  };

  /// With `watchLog` false the runner keeps no ring of the engine's log lines and refuses
  /// `until log`: for callers that play no script (the level runs, whose snapshots would copy the
  /// ring).
  ScriptRunner(eng::Engine& engine, double frameSeconds, uint64_t maxFrames, bool watchLog = true);
  ~ScriptRunner();

  /// Reads the script; blank lines and lines starting with '#' are skipped.
  void load(std::istream& in);
  /// Runs every command. Returns 0 when the script ran to its end, quit or hit the frame limit,
  /// 1 after writing "script:LINE: reason" to `err`.
  int run(std::ostream& err);

  /// The folder that relative `dump` and `screenshot` file names are in (default: the working folder).
  void setOutputFolder(std::filesystem::path folder) { outputFolder_ = std::move(folder); }

  /// Why the game has no window though one was asked for; named by a screenshot that fails.
  void setNoWindowReason(std::string why) { noWindow_ = std::move(why); }

  /// Shows windowed frames at `framesPerSecond` in real time (the autoplay demo, for someone
  /// watching) instead of as fast as they are made (scripts); 0 turns pacing off.
  void setRealTimeRate(int framesPerSecond) { realTimeRate_ = framesPerSecond; }

  /// Advances one frame (also used by the autoplay bot).
  void advance();
  bool stopped() const;

  // Building blocks shared with the bot.
  void queueDown(uint64_t frame);
  void queueUp(uint64_t frame);
  uint64_t nextFrame() const;
  /// Finds a button by node name (active, interactable; the most recently created wins).
  eng::Button* findButtonByName(const std::string& name) const;
  /// Finds the button bound to `handler` on the `index`-th (from 1) behaviour that has one.
  eng::Button* findButtonByHandler(const std::string& handler, int index, std::string& why) const;
  void queueClick(eng::Button* button);

 private:
  struct Failed {
    std::string reason;
  };
  std::string noWindow_;
  std::filesystem::path outputFolder_;
  std::filesystem::path outputPath(const std::string& name) const { return outputFolder_.empty() ? std::filesystem::path(name) : outputFolder_ / name; }
  int realTimeRate_ = 0;
  std::chrono::steady_clock::time_point nextShow_{};
  /// One script command: its name, the words it needs at least (the name counted) and its handler.
  struct CommandKind {
    const char* name;
    size_t words;
    void (ScriptRunner::*handler)(const Command&);
  };
  static const CommandKind kCommands[];
  static const CommandKind* findCommand(const std::string& name);
  static constexpr int kDefaultUntilFrames = 1200;
  static void need(const Command& c, size_t words);

  void execute(const Command& c);
  void cmdWait(const Command& c);
  void cmdDown(const Command& c);
  void cmdUp(const Command& c);
  void cmdTap(const Command& c);
  /// `key NAME` and `pad NAME`: a keyboard key or a gamepad button in the next frame.
  void cmdKey(const Command& c);
  /// `drag X Y DX DY N`: the pointer goes down at (X, Y), moves by (DX, DY) over N frames, goes up.
  void cmdDrag(const Command& c);
  void cmdHold(const Command& c);
  void cmdClick(const Command& c);
  void cmdPress(const Command& c);
  void cmdUntil(const Command& c);
  void cmdAd(const Command& c);
  void cmdDump(const Command& c);
  void cmdScreenshot(const Command& c);
  void cmdQuit(const Command& c);
  void untilScene(const Command& c, int limit);
  void untilPanel(const Command& c, int limit);
  void untilGone(const Command& c, int limit);
  void untilLog(const Command& c, int limit);
  void untilRunner(const Command& c, int limit);
  void until(const Command& c, const std::string& what, int limit, const std::function<bool()>& cond);
  int parseCount(const Command& c, size_t index, int fallback) const;

  eng::Engine& engine_;
  double frameSeconds_;
  uint64_t maxFrames_;
  uint64_t framesRun_ = 0;
  bool quit_ = false;
  std::vector<Command> commands_;
  struct Pending {
    uint64_t frame = 0;
    bool down = false;
  };
  std::vector<Pending> pending_;
  struct PendingKeys {
    uint64_t frame = 0;
    uint32_t keys = 0;
  };
  std::vector<PendingKeys> pendingKeys_;
  struct PendingMove {
    uint64_t frame = 0;
    float x = 0.0f, y = 0.0f;
  };
  std::vector<PendingMove> pendingMoves_;
  std::vector<eng::ObjectId> clicks_;
  // The latest debug lines, for `until log`: a ring of kLogKept lines whose slots keep their
  // storage, so a long session neither grows nor allocates per line once a slot has been used.
  static constexpr size_t kLogKept = 1024;
  static constexpr size_t kLogLineReserve = 160;
  std::vector<std::string> logRing_;
  uint64_t logWritten_ = 0;  ///< lines written since the runner was made
  uint64_t logCursor_ = 0;   ///< the first line the next `until log` looks at
};
