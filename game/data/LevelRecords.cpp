/*
 * Keeps one record per level in memory, saves the whole set as JSON when an event changes it, and
 * builds the texts shown to the player. Lookups and saves pass through ensureLoaded(), which reads
 * the file the first time. The add functions change the entry they get from of() and then call
 * save(), which hands the complete text to SaveKeeper. progressPercent() and the file reader share
 * one rounding, down to a tenth.
 */
#include "data/LevelRecords.h"

#include "data/SaveKeeper.h"
#include "eng/Engine.h"
#include "eng/Log.h"
#include "eng/Node.h"
#include "eng/SaveStore.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace comm {

namespace {

using nlohmann::json;

// One decimal, rounded down, so that 99.96 % of the way is not shown as the flag.
float oneDecimalDown(double percent) {
  // The small addend absorbs binary error before the floor: a product that lands at 622.9999999
  // still counts as 623 tenths. 99.96 gives 999.6 tenths and so 99.9.
  const double tenths = std::floor(percent * 10.0 + 1e-6);
  return static_cast<float>(std::clamp(tenths, 0.0, 1000.0) / 10.0);
}

// Reads an optional count. A missing member leaves `out` as it was and succeeds, so the default
// stands; a value above the int range is refused before the cast below could change it.
bool readCount(const json& entry, const char* member, int& out, std::string& error) {
  auto it = entry.find(member);
  if (it == entry.end()) return true;
  if (!it->is_number_integer() || it->get<int64_t>() < 0 || it->get<int64_t>() > std::numeric_limits<int>::max()) {
    error = std::string("member \"") + member + "\" is not a count";
    return false;
  }
  out = static_cast<int>(it->get<int64_t>());
  return true;
}

// Missing members keep the defaults of `r`, and a null bestTime or bestCoins means there is none
// yet, as toJson() writes it. On false `r` may be partly filled, so fromJson() stores it only
// after success.
bool readEntry(const json& entry, LevelRecord& r, std::string& error) {
  if (!entry.is_object()) {
    error = "a level's record is not an object";
    return false;
  }
  if (!readCount(entry, "attempts", r.attempts, error) || !readCount(entry, "deaths", r.deaths, error)) return false;
  if (auto it = entry.find("bestProgress"); it != entry.end()) {
    if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0.0 || it->get<double>() > 100.0) {
      error = "member \"bestProgress\" is not a percentage";
      return false;
    }
    r.bestProgress = oneDecimalDown(it->get<double>());
  }
  if (auto it = entry.find("finished"); it != entry.end()) {
    if (!it->is_boolean()) {
      error = "member \"finished\" is not true or false";
      return false;
    }
    r.finished = it->get<bool>();
  }
  if (auto it = entry.find("bestTime"); it != entry.end() && !it->is_null()) {
    if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() < 0.0) {
      error = "member \"bestTime\" is not a time";
      return false;
    }
    r.bestTime = it->get<double>();
  }
  if (auto it = entry.find("bestCoins"); it != entry.end() && !it->is_null()) {
    int coins = 0;
    if (!readCount(entry, "bestCoins", coins, error)) return false;
    r.bestCoins = coins;
  }
  return true;
}

// Depth first, a node before its children and the children in order; the first match on that walk
// wins.
const eng::Node* findFinish(const eng::Node& n) {
  if (n.name().find("Finish") != std::string::npos) return &n;
  for (int i = 0; i < n.childCount(); ++i)
    if (const eng::Node* found = findFinish(*n.child(i))) return found;
  return nullptr;
}

}  // namespace

float progressPercent(float x, float startX, float flagX) {
  const double way = static_cast<double>(flagX) - static_cast<double>(startX);
  // Written as a negation so that a NaN distance also gives 0 instead of reaching the division.
  // From 10 to 210, x = 133.37 is 61.685 percent of the way and becomes 61.6.
  if (!(way > 0.0) || !std::isfinite(x)) return 0.0f;
  return oneDecimalDown((static_cast<double>(x) - startX) / way * 100.0);
}

std::optional<float> finishFlagX(const eng::Node& mapRoot) {
  if (const eng::Node* flag = findFinish(mapRoot)) return flag->position().x;
  return std::nullopt;
}

std::string percentText(float progress) {
  return std::to_string(static_cast<int>(std::floor(std::clamp(progress, 0.0f, 100.0f)))) + "%";
}

std::string timeText(double seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2f s", std::max(seconds, 0.0));
  return buf;
}

// A null record reads as 0% and 0 tries. The time form needs both the flag and a time, since a
// file may hold a finished level with a null bestTime.
std::string recordText(const LevelRecord* record) {
  const LevelRecord none;
  const LevelRecord& r = record ? *record : none;
  const std::string tries = std::to_string(r.attempts) + (r.attempts == 1 ? " try" : " tries");
  if (r.finished && r.bestTime) return "\u2713 " + timeText(*r.bestTime) + " \u00b7 " + tries;
  return percentText(r.bestProgress) + " \u00b7 " + tries;
}

void LevelRecords::ensureLoaded() {
  if (loaded_) return;
  // Set before the read, so the file is tried once even when it proves unreadable. While `keep` is
  // false the records start empty.
  loaded_ = true;
  records_.clear();
  if (!keep) return;
  eng::SaveStore& store = eng::Engine::get().save();
  if (!store.exists(RECORDS_KEY)) return;
  std::string error = "the file could not be read";
  if (std::optional<std::string> text = store.read(RECORDS_KEY)) {
    // Parsed into a separate map, because fromJson() can fail after adding some levels and those
    // must not reach records_.
    std::map<int, LevelRecord> read;
    if (fromJson(*text, read, error)) {
      records_ = std::move(read);
      return;
    }
  }
  const std::optional<std::filesystem::path> moved = store.quarantine(RECORDS_KEY);
  eng::Debug::log("records: " + std::string(RECORDS_KEY) + " unreadable (" + error + "), " +
                  (moved ? "moved aside to " + moved->filename().string() : std::string("could not be moved aside")) +
                  "; starting afresh");
}

LevelRecord& LevelRecords::of(int level) {
  ensureLoaded();
  return records_[level];
}

const LevelRecord* LevelRecords::find(int level) {
  ensureLoaded();
  auto it = records_.find(level);
  return it == records_.end() ? nullptr : &it->second;
}

bool LevelRecords::save() {
  ensureLoaded();
  if (!keep) return true;
  return SaveKeeper::save(RECORDS_KEY, toJson(records_));
}

void LevelRecords::addAttempt(int level) {
  // The reference stays valid through save(): the records are loaded by now, and nothing there
  // inserts or removes an entry.
  LevelRecord& r = of(level);
  if (r.attempts < std::numeric_limits<int>::max()) ++r.attempts;
  save();
}

bool LevelRecords::addDeath(int level, float progress) {
  LevelRecord& r = of(level);
  if (r.deaths < std::numeric_limits<int>::max()) ++r.deaths;
  const bool beaten = progress > r.bestProgress;
  if (beaten) r.bestProgress = progress;
  save();
  return beaten;
}

void LevelRecords::addProgress(int level, float progress) {
  LevelRecord& r = of(level);
  if (progress <= r.bestProgress) return;
  r.bestProgress = progress;
  save();
}

FinishResult LevelRecords::addFinish(int level, double seconds, int coins) {
  LevelRecord& r = of(level);
  FinishResult result;
  result.level = level;
  result.time = seconds;
  // Decided before bestTime is overwritten; an equal time is no new best. Coins are judged on
  // their own, so bestTime and bestCoins can come from different runs.
  result.newBestTime = !r.bestTime || seconds < *r.bestTime;
  r.finished = true;
  r.bestProgress = 100.0f;
  if (result.newBestTime) r.bestTime = seconds;
  if (!r.bestCoins || coins > *r.bestCoins) r.bestCoins = coins;
  save();
  lastFinish_ = result;
  return result;
}

std::string LevelRecords::toJson(const std::map<int, LevelRecord>& records) {
  nlohmann::ordered_json levels = nlohmann::ordered_json::object();
  for (const auto& [level, r] : records) {
    nlohmann::ordered_json e;
    e["attempts"] = r.attempts;
    e["deaths"] = r.deaths;
    // Rounding as a double drops float noise: 62.3f widens to about 62.2999992, and reading that
    // back would cut it to 62.2.
    e["bestProgress"] = std::round(static_cast<double>(r.bestProgress) * 10.0) / 10.0;
    e["finished"] = r.finished;
    e["bestTime"] = r.bestTime ? nlohmann::ordered_json(std::round(*r.bestTime * 100.0) / 100.0) : nlohmann::ordered_json();
    e["bestCoins"] = r.bestCoins ? nlohmann::ordered_json(*r.bestCoins) : nlohmann::ordered_json();
    levels[std::to_string(level)] = e;
  }
  nlohmann::ordered_json doc;
  doc["levels"] = levels;
  return doc.dump();
}

bool LevelRecords::fromJson(std::string_view text, std::map<int, LevelRecord>& records, std::string& error) {
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    error = "not valid JSON";
    return false;
  }
  if (!doc.is_object()) {
    error = "not a JSON object";
    return false;
  }
  auto levels = doc.find("levels");
  if (levels == doc.end()) return true;
  if (!levels->is_object()) {
    error = "member \"levels\" is not an object";
    return false;
  }
  for (const auto& [key, entry] : levels->items()) {
    int level = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), level);
    // The whole key must be a positive number: "3x" stops early, "0" fails the lower bound, and a
    // number beyond int sets `ec`.
    if (ec != std::errc() || end != key.data() + key.size() || level < 1) {
      error = "level \"" + key + "\" is not a level number";
      return false;
    }
    LevelRecord r;
    if (!readEntry(entry, r, error)) {
      error = "level " + key + ": " + error;
      return false;
    }
    records[level] = r;
  }
  return true;
}

void LevelRecords::resetForTests() {
  records_.clear();
  loaded_ = false;
  lastFinish_.reset();
  keep = true;
}

}  // namespace comm
