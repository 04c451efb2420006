/*
 * Loads, repairs and saves the player's progress record, and draws the reward multiplier.
 * InitUserInfo has to run before SaveUserinfo, which writes the record held in memory through
 * SaveKeeper. Skins are checked against the skin table only if DataCenter exists by then, and the
 * multiplier draw requires it.
 */
#include "data/GameData.h"

#include "data/DataCenter.h"
#include "data/LevelRecords.h"
#include "data/SaveKeeper.h"
#include "eng/Engine.h"
#include "eng/Log.h"
#include "eng/SaveStore.h"

#include <cassert>
#include <stdexcept>

namespace comm {
namespace {

// Without a DataCenter there is no table to ask, so every skin counts as known and none is
// reported as unknown.
bool knownSkin(const std::string& roleid) {
  if (!DataCenter::dataCeneter) return true;
  try {
    DataCenter::dataCeneter->getRoleDataByRoleID(roleid);
    return true;
  } catch (const std::out_of_range&) {
    return false;
  }
}

}  // namespace

// Copies the original text aside before SaveUserinfo replaces the file. The caller must have set
// userinfo already, since that is what gets saved.
void GameData::keepRepaired(const std::string& original, const std::string& changes) {
  eng::SaveStore& store = eng::Engine::get().save();
  const std::optional<std::filesystem::path> aside = store.keepCopyAside(USERINFO_KEY, original);
  if (!aside) {
    // Without a copy of the original the file is not replaced yet; the next save point does it.
    eng::Debug::log("progress: " + std::string(USERINFO_KEY) + " read as the nearest sound record (" + changes +
                    "); the original could not be kept aside");
    return;
  }
  eng::Debug::log("progress: " + std::string(USERINFO_KEY) + " read as the nearest sound record (" + changes +
                  "); the original kept aside as " + aside->filename().string());
  SaveUserinfo();
}

void GameData::InitUserInfo() {
  eng::SaveStore& store = eng::Engine::get().save();
  if (store.exists(USERINFO_KEY)) {
    // This text stands when read() returns nothing; fromJson receives the same string to describe
    // a parse failure.
    std::string error = "the file could not be read";
    if (std::optional<std::string> text = store.read(USERINFO_KEY)) {
      if (auto record = userData::UserInfo::fromJson(*text, error)) {
        const std::string changes = record->makeSound(knownSkin);
        // Set before keepRepaired runs, because the save in there writes userinfo.
        userinfo = std::move(record);
        if (!changes.empty()) keepRepaired(*text, changes);
        return;
      }
    }
    const std::optional<std::filesystem::path> moved = store.quarantine(USERINFO_KEY);
    eng::Debug::log("progress: " + std::string(USERINFO_KEY) + " unreadable (" + error + "), " +
                    (moved ? "moved aside to " + moved->filename().string() : std::string("could not be moved aside")) +
                    "; starting as a new player");
  }
  userinfo = std::make_unique<userData::UserInfo>();
  userinfo->setDefault();
  SaveUserinfo();
}

void GameData::SaveUserinfo() {
  assert(userinfo);
  if (!userinfo) return;
  SaveKeeper::save(USERINFO_KEY, userinfo->toJson());
}

int GameData::getTimesByGetD(int dnum) {
  assert(DataCenter::dataCeneter);
  const DTimesData* row = DataCenter::dataCeneter->getDTimesDataByGetNum(dnum);
  const size_t n = row->probability.size();
  // Running sums in 32-bit floats; at most a handful of weights, so no buffer is kept.
  float total = 0.0f;
  for (float p : row->probability) total += p;
  // Scales the draw to the sum of the weights, which need not be 1. With weights 1 and 3 a draw of
  // 0.5 gives r = 2: the running sum 1 is too small, 4 is enough, and the second multiplier is
  // returned.
  const float r = eng::Random::value() * total;
  float c = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    c += row->probability[i];
    if (r <= c) return row->times[i];
  }
  // Taken when r is not reached by the final sum; it relies on the row having at least one weight.
  return row->times[n - 1];
}

void GameData::resetForTests() {
  LevelRecords::resetForTests();
  userinfo.reset();
  selecTollData = nullptr;
  addGold = 0;
  failNum = 0;
  goldRNum = 0;
  SaveKeeper::resetForTests();
}

}  // namespace comm
