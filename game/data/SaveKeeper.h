#pragma once

#include "eng/ProcessState.h"
#include <string>
#include <string_view>
#include <vector>

namespace comm {

/// Every save of the game goes through here: the progress record, the switches, and any other
/// record written whole under a key of the save store. The store writes atomically and says when
/// it could not (a full disk, a read-only folder, browser storage that did not take it); the
/// record is then kept in memory, written again at every later save and when the game quits,
/// and the player is told once that progress could not be saved. The file on disk stays the last
/// good one meanwhile.
class SaveKeeper {
 public:
  /// The toast shown the first time a save fails.
  static constexpr std::string_view NOTICE = "Progress could not be saved";

  /// Writes `text` under `key`, then, when that worked, every record still kept from an earlier
  /// failure. Returns whether `key` was written; when it was not, its text is kept to be written
  /// again.
  static bool save(std::string_view key, std::string_view text);
  /// The text kept for `key` because it could not be written yet; nullptr when there is none.
  /// This process's latest value of the key, newer than the file.
  static const std::string* kept(std::string_view key);
  /// Writes every kept record again (the game quits); true when nothing is left unsaved.
  static bool retry();
  static bool allSaved() { return kept_.empty(); }
  /// One line naming what is still unsaved and why, for the end of a run ("" when all is saved).
  static std::string unsavedLine();
  /// True once, after the first failed save: the caller shows `NOTICE`.
  static bool takeNotice();

  /// A write the store took and the storage behind its folder then lost (the browser's IndexedDB
  /// refused the copy): kept and told as a failed save, written again at the next save.
  static void lost(std::string_view key, std::string_view text, std::string_view why);

  /// Test seam: back to the state at process start.
  static void resetForTests();

 private:
  struct Kept {
    std::string key;
    std::string text;
    std::string reason;
  };
  /// Tries the kept record at `index`; removes it when written.
  static bool writeKept(size_t index);

  static inline std::vector<Kept> kept_;
  static inline bool noticeOwed_ = false;
  static inline bool noticeGiven_ = false;
  static inline const bool tracked_ = [] {
    eng::ProcessState::track(kept_, eng::ProcessState::rehomeContainer<decltype(kept_)>);
    eng::ProcessState::track(noticeOwed_);
    eng::ProcessState::track(noticeGiven_);
    return true;
  }();
};

}  // namespace comm
