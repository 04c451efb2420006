#include "panels/GameUIBox.h"

#include "data/GameData.h"
#include "data/Language.h"
#include "data/TollgateData.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Template.h"
#include "scenes/GameScene.h"

void GameUIBox::ShowBox() {
  GameScene* g = GameScene::Instance();
  const eng::Template* t = g ? g->gameuibox.get() : nullptr;
  if (!t) throw eng::DataError("GameScene: the HUD template is missing");
  eng::instantiate(*t, g->uidata.get());
}

void GameUIBox::start() {
  _instance = this;
  init();
  setGold();
  if (eng::Text* t = txt_lv.get())
    t->setText(Language::getMsgByKey(Language::LEVEL_CAPTION, std::to_string(comm::GameData::selecTollData->level)));
}

void GameUIBox::setGold() {
  if (eng::Text* t = txt_gold.get()) t->setText(std::to_string(comm::GameData::addGold));
}

void GameUIBox::showOver() {
  BaseBox::showOver();
  if (GameScene* g = GameScene::Instance()) g->startGame();
}

void GameUIBox::onDestroy() {
  if (_instance == this) _instance = nullptr;
}

void GameUIBox::onPause() {
  if (GameScene* g = GameScene::Instance()) g->pauseGame();
}
