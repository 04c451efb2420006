#include "data/GameData.h"

#include "data/DataCenter.h"
#include "data/LevelRecords.h"
#include "eng/Engine.h"
#include "eng/Log.h"
#include "eng/SaveStore.h"

#include <cassert>

namespace comm {

void GameData::InitUserInfo() {
  eng::SaveStore& store = eng::Engine::get().save();
  if (store.exists(USERINFO_KEY)) {
    std::string error = "the file could not be read";
    if (std::optional<std::string> text = store.read(USERINFO_KEY)) {
      if (auto record = userData::UserInfo::fromJson(*text, error)) {
        userinfo = std::move(record);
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
  SaveFile(USERINFO_KEY, userinfo->toJson());
}

bool GameData::SaveFile(std::string_view key, std::string_view text) { return eng::Engine::get().save().write(key, text); }

int GameData::getTimesByGetD(int dnum) {
  assert(DataCenter::dataCeneter);
  const DTimesData* row = DataCenter::dataCeneter->getDTimesDataByGetNum(dnum);
  const size_t n = row->probability.size();
  // Running sums in 32-bit floats; at most a handful of weights, so no buffer is kept.
  float total = 0.0f;
  for (float p : row->probability) total += p;
  const float r = eng::Random::value() * total;
  float c = 0.0f;
  for (size_t i = 0; i < n; ++i) {
    c += row->probability[i];
    if (r <= c) return row->times[i];
  }
  return row->times[n - 1];
}

void GameData::resetForTests() {
  LevelRecords::resetForTests();
  userinfo.reset();
  selecTollData = nullptr;
  addGold = 0;
  failNum = 0;
  goldRNum = 0;
}

}  // namespace comm
