/*
 * Settles a finished level before showing it. start() reports the level while selecTollData still
 * names it, credits the gold, moves the selection on and only then saves, so the save covers both
 * changes. The map is built from the advanced selection, so the backdrop is the next level if
 * there is one.
 */
#include "scenes/GameEndScene.h"

#include "data/DataCenter.h"
#include "data/GameData.h"
#include "data/RoleData.h"
#include "data/SaveKeeper.h"
#include "data/TollgateData.h"
#include "data/UserInfo.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Resources.h"
#include "eng/Template.h"
#include "panels/GameEndBox.h"
#include "panels/SysTips.h"
#include "services/EventTracker.h"

void GameEndScene::start() {
  _instance = this;
  comm::GameData::failNum = 0;
  comm::GameData::goldRNum = 0;
  stats::EventTracker::finishLevel(comm::GameData::selecTollData->level);
  userInfo = comm::GameData::Userinfo();
  userInfo->creditGold(comm::GameData::addGold);
  tolleData = DataCenter::dataCeneter->GetTollgateDataByLv(comm::GameData::selecTollData->level + 1);
  // Progress only rises: finishing level 3 with progress at 8 selects level 4 and leaves the 8.
  // Without a next row the selection stays.
  if (tolleData) {
    comm::GameData::selecTollData = tolleData;
    if (userInfo->Level() < tolleData->level) userInfo->Level(tolleData->level);
  }
  comm::GameData::SaveUserinfo();
  initMapRole();
  GameEndBox::ShowBox();
}

void GameEndScene::initMapRole() {
  eng::instantiate(comm::GameData::Userinfo()->RoleData()->anim, roleData.get());
  eng::instantiate(comm::GameData::selecTollData->Url(), mapData.get());
}

void GameEndScene::update() { SysTips::showSaveNotice(uiData.get()); }

void GameEndScene::onApplicationPause(bool paused) {
  if (paused) comm::SaveKeeper::retry();
}

void GameEndScene::onDestroy() {
  if (_instance == this) _instance = nullptr;
}
