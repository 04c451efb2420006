/*
 * Opens the level intro from the GameScene template and passes on to the HUD. A tap only starts
 * the closing through nextClick; the HUD is created from onDestroy, once the intro itself goes.
 */
#include "panels/GuideBox.h"

#include "data/GameData.h"
#include "data/Language.h"
#include "data/TollgateData.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Template.h"
#include "panels/GameUIBox.h"
#include "scenes/GameScene.h"
#include "services/AdManager.h"

void GuideBox::ShowBox() {
  GameScene* g = GameScene::Instance();
  const eng::Template* t = g ? g->guidebox.get() : nullptr;
  if (!t) throw eng::DataError("GameScene: the intro panel template is missing");
  eng::instantiate(*t, g->uidata.get());
}

void GuideBox::start() {
  init();
  int level = comm::GameData::selecTollData->level;
  if (eng::Text* t = txt_lv.get()) t->setText(Language::getMsgByKey(Language::LEVEL_CAPTION, std::to_string(level)));
  // Levels 1 and 2 skip this call; it is made from level 3 on.
  if (level >= 3) AdManager::showRaterAD();
}

void GuideBox::nextClick() { hideBox(); }
void GuideBox::onDestroy() {
  // The intro is also destroyed when its scene goes; only a closing intro opens the HUD.
  if (closing()) GameUIBox::ShowBox();
}
