#pragma once

#include "eng/ProcessState.h"
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace eng {
class Node;
}

namespace comm {

/// What the player has done on one level, over every run.
struct LevelRecord {
  int attempts = 0;         ///< runs started from the level's start (a revival is not one)
  int deaths = 0;
  float bestProgress = 0.0f;  ///< furthest x reached, percent of the way from the start to the flag, one decimal
  bool finished = false;
  std::optional<double> bestTime;  ///< seconds of play of the fastest finished run
  std::optional<int> bestCoins;    ///< most coins taken in one finished run
};

/// How the last finished run compared with the records (read by the reward panel).
struct FinishResult {
  int level = 0;
  double time = 0.0;      ///< seconds of play
  bool newBestTime = false;
};

/// The records of every level, kept in "records.json" in the data folder beside the progress
/// record (which they never touch). Loaded on first use; an unreadable file is moved aside and the
/// records start afresh.
class LevelRecords {
 public:
  static constexpr std::string_view RECORDS_KEY = "records.json";

  /// The record of `level`, created empty when there is none yet.
  static LevelRecord& of(int level);
  /// The record of `level`, or nullptr when the level has none.
  static const LevelRecord* find(int level);
  /// Writes every record, replacing the file. False when it could not be written.
  static bool save();

  /// A run started from the level's start.
  static void addAttempt(int level);
  /// The runner died `progress` percent of the way along. Returns true when that beat the best.
  static bool addDeath(int level, float progress);
  /// The run got `progress` percent of the way without dying or finishing (it was left).
  static void addProgress(int level, float progress);
  /// The run reached the flag after `seconds` of play with `coins` taken.
  static FinishResult addFinish(int level, double seconds, int coins);
  /// The last finish recorded in this process, if any.
  static const std::optional<FinishResult>& lastFinish() { return lastFinish_; }

  /// The file's text: {"levels":{"<level>":{"attempts":..,"deaths":..,"bestProgress":..,
  /// "finished":..,"bestTime":..,"bestCoins":..}}}.
  static std::string toJson(const std::map<int, LevelRecord>& records);
  /// Reads the file's text; false with the reason in `error` when it is not such a document.
  static bool fromJson(std::string_view text, std::map<int, LevelRecord>& records, std::string& error);

  /// False in the level tools' runs: nothing is read or written and no ghost is kept.
  static inline bool keep = true;
  /// Test seam: forgets what was loaded (the next use reads the file again).
  static void resetForTests();

 private:
  static void ensureLoaded();
  static inline std::map<int, LevelRecord> records_;
  static inline bool loaded_ = false;
  static inline std::optional<FinishResult> lastFinish_;
  static inline const bool tracked_ = [] {
    eng::ProcessState::track(keep);
    eng::ProcessState::track(records_, eng::ProcessState::rehomeContainer<decltype(records_)>);
    eng::ProcessState::track(loaded_);
    eng::ProcessState::track(lastFinish_);
    return true;
  }();
};

/// Percent of the way from `startX` to `flagX` that `x` stands at, 0 to 100, rounded down to one
/// decimal; 0 when the flag does not stand ahead of the start.
float progressPercent(float x, float startX, float flagX);

/// World x of the finish flag of a level map (its first node whose name holds "Finish"), or
/// nothing when the map has none.
std::optional<float> finishFlagX(const eng::Node& mapRoot);

/// "62%": the percentage rounded down to a whole number.
std::string percentText(float progress);
/// "41.52 s".
std::string timeText(double seconds);
/// A level-select card's line: "✓ 41.52 s · 3 tries" once finished, else "75% · 3 tries".
std::string recordText(const LevelRecord* record);

}  // namespace comm
