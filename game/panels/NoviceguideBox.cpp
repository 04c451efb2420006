/*
 * Leads from the main menu to the level scene, either at once or by way of the tutorial panel,
 * whose destruction after a tap loads it.
 */
#include "panels/NoviceguideBox.h"

#include "data/GameData.h"
#include "data/TollgateData.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Template.h"
#include "scenes/MainScene.h"

void NoviceguideBox::showBox() {
  // Decided before MainScene is looked up, so from level 6 on a missing tutorial template does no
  // harm.
  if (comm::GameData::selecTollData->level >= 6) {
    eng::SceneManager::loadScene("GameScene");
    return;
  }
  MainScene* m = MainScene::Instance();
  const eng::Template* t = m ? m->noviceguideBox.get() : nullptr;
  if (!t) throw eng::DataError("MainScene: the tutorial panel template is missing");
  eng::instantiate(*t, m->uiData.get());
}

void NoviceguideBox::start() { init(); }
void NoviceguideBox::nextClick() { hideBox(); }
void NoviceguideBox::onDestroy() {
  if (closing()) eng::SceneManager::loadScene("GameScene");  // not when torn down with its scene
}
