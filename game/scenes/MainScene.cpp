/*
 * Shows the menu panel in front of the selected level's map and the worn skin. start() builds all
 * three, and updateRole() and updateMap() can be called again later to replace the skin or map
 * after a change. The node references kept here let each of them destroy the old instance before
 * making the new one.
 */
#include "scenes/MainScene.h"

#include "data/GameData.h"
#include "data/RoleData.h"
#include "data/SaveKeeper.h"
#include "data/TollgateData.h"
#include "data/UserInfo.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Resources.h"
#include "eng/Template.h"
#include "feedback/AudioManage.h"
#include "panels/NoviceguideBox.h"
#include "panels/SysTips.h"
#include "services/EventTracker.h"

void MainScene::start() {
  _instance = this;
  stats::EventTracker::onEvent(1);
  showMainBox();
  if (AudioManage* a = AudioManage::Instance()) a->playBgMusic("m1");
  updateRole();
  updateMap();
}

void MainScene::update() { SysTips::showSaveNotice(uiData.get()); }

void MainScene::onApplicationPause(bool paused) {
  if (paused) comm::SaveKeeper::retry();
}

void MainScene::onDestroy() {
  eng::Debug::log("Mainscene destroy");
  if (_instance == this) _instance = nullptr;
}

void MainScene::showMainBox() {
  const eng::Template* t = mainBox.get();
  if (!t) throw eng::DataError("MainScene: mainBox template '" + mainBox.path + "' not found");
  eng::instantiate(*t, uiData.get());
}

void MainScene::showSelelctBox() {
  if (!selectBox) return;
  // Compared by address, so selectBox must point at this scene's own member; a copy with the same
  // path would take the generic route below.
  if (selectBox == &noviceguideBox) {
    NoviceguideBox::showBox();
    return;
  }
  const eng::Template* t = selectBox->get();
  if (!t) throw eng::DataError("MainScene: panel template '" + selectBox->path + "' not found");
  eng::instantiate(*t, uiData.get());
}

void MainScene::updateRole() {
  if (eng::Node* r = gameRole.get()) eng::destroy(r);
  gameRole = eng::instantiate(comm::GameData::Userinfo()->RoleData()->anim, roleData.get());
}

void MainScene::updateMap() {
  TollgateData* current = comm::GameData::selecTollData;
  // Levels are compared by number: picking level 5 while its map is shown keeps the existing
  // instance.
  if (showTollgate && current && showTollgate->level == current->level) return;
  if (eng::Node* m = gameMap.get()) eng::destroy(m);
  showTollgate = current;
  gameMap = eng::instantiate(showTollgate->Url(), mapData.get());
}
