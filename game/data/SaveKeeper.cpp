/*
 * Puts each text into `kept_` first and writes it to the store second, so a refused text is
 * already held. A written entry leaves the list; a failed one stays with the store's reason until
 * a later save or retry() gets it through. A key has at most one entry here, holding its newest
 * text.
 */
#include "data/SaveKeeper.h"

#include "eng/Engine.h"
#include "eng/SaveStore.h"

namespace comm {

bool SaveKeeper::writeKept(size_t index) {
  eng::SaveStore& store = eng::Engine::get().save();
  Kept& record = kept_[index];
  if (store.write(record.key, record.text)) {
    // `record` refers into the vector and must not be used after this erase.
    kept_.erase(kept_.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
  }
  record.reason = store.lastError();
  // Once the notice has been taken, later failures do not raise it again.
  if (!noticeGiven_) noticeOwed_ = true;
  return false;
}

bool SaveKeeper::save(std::string_view key, std::string_view text) {
  size_t index = kept_.size();
  for (size_t i = 0; i < kept_.size(); ++i) {
    if (kept_[i].key == key) index = i;
  }
  // The newest text replaces a kept one: each record is written whole.
  if (index == kept_.size()) {
    kept_.push_back({std::string(key), std::string(text), {}});
  } else {
    kept_[index].text = std::string(text);
  }
  if (!writeKept(index)) return false;
  // The store takes writes again: what it refused before goes now.
  retry();
  return true;
}

const std::string* SaveKeeper::kept(std::string_view key) {
  for (const Kept& record : kept_) {
    if (record.key == key) return &record.text;
  }
  return nullptr;
}

bool SaveKeeper::retry() {
  // Runs from the back because a successful write erases its entry: removing index 2 leaves 0 and
  // 1 where they were.
  for (size_t i = kept_.size(); i-- > 0;) writeKept(i);
  return kept_.empty();
}

std::string SaveKeeper::unsavedLine() {
  if (kept_.empty()) return {};
  std::string keys;
  for (const Kept& record : kept_) keys += (keys.empty() ? "" : ", ") + record.key;
  const std::string& reason = kept_.front().reason;
  return "progress could not be saved: " + keys + (reason.empty() ? std::string() : " (" + reason + ")");
}

bool SaveKeeper::takeNotice() {
  if (!noticeOwed_) return false;
  noticeOwed_ = false;
  noticeGiven_ = true;
  return true;
}

void SaveKeeper::resetForTests() {
  kept_.clear();
  noticeOwed_ = false;
  noticeGiven_ = false;
}

}  // namespace comm
