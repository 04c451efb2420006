#include "scenes/LogoScene.h"

#include "data/DataCenter.h"
#include "data/GameData.h"
#include "data/Language.h"
#include "data/UserInfo.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Log.h"
#include "eng/Reflect.h"
#include "feedback/VibratorManage.h"
#include "services/AdManager.h"
#include "services/EventTracker.h"

#include <string>

namespace {

// A progress file written by a build with more levels, or edited by hand, can name a level that
// the level table lacks. The player then starts on the nearest level below it that the table
// holds (or the first level), and the file keeps its value: nothing of the progress is lost.
TollgateData* levelToShow(userData::UserInfo& info) {
  if (TollgateData* row = info.TollgateInfo()) return row;
  const int level = info.Level();
  TollgateData* below = nullptr;
  TollgateData* lowest = nullptr;
  for (TollgateData& row : DataCenter::dataCeneter->GetTollgateDataList()) {
    if (row.level <= level && (!below || row.level > below->level)) below = &row;
    if (!lowest || row.level < lowest->level) lowest = &row;
  }
  TollgateData* chosen = below ? below : lowest;
  if (!chosen)
    throw eng::DataError(std::string(DataCenter::DATA_URL).append(DataCenter::TOLLGATE_DATA) + ": the level table has no rows");
  eng::Debug::log("no level " + std::to_string(level) + " in the level table: showing level " + std::to_string(chosen->level));
  return chosen;
}

}  // namespace

void LogoScene::start() {
  stats::EventTracker::init();
  eng::Application::setTargetFrameRate(60);
  DataCenter::Init();
  Language::loadTable();
  comm::GameData::InitUserInfo();
  utils::VibratorManage::init();
  comm::GameData::selecTollData = levelToShow(*comm::GameData::Userinfo());
  eng::SceneManager::loadScene("MainScene");
  // The scene switch takes effect after this frame, so the ads start before the main menu does.
  AdManager::initAD();
  AdManager::setFistShowTime();
}

void registerLogoScene() { eng::ComponentRegistry::instance().add<LogoScene>("LogoScene"); }
