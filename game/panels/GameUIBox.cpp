/*
 * Builds the level HUD from the GameScene template and keeps its labels and bar current. ShowBox
 * needs a live scene; start then fills the gold and level labels, and update redraws the bar from
 * RunRecorder. Control goes back to the scene through showOver, which starts the run, and onPause,
 * which stops it.
 */
#include "panels/GameUIBox.h"

#include "data/GameData.h"
#include "data/Language.h"
#include "data/TollgateData.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Template.h"
#include "runner/RunRecorder.h"
#include "scenes/GameScene.h"

#include <algorithm>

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
  setProgress();
}

void GameUIBox::update() {
  setProgress();
  BaseBox::update();
}

void GameUIBox::setProgress() {
  eng::UIRect* fill = img_progress.get();
  eng::Node* bar = fill && fill->node() ? fill->node()->parent() : nullptr;
  eng::UIRect* barRect = bar ? bar->getComponent<eng::UIRect>() : nullptr;
  if (!barRect) return;
  const RunRecorder* run = RunRecorder::Instance();
  // The bar can have a different size on upright and wide screens, so its width is asked for on
  // each call instead of being kept.
  const float width = barRect->sizeFor(eng::isUpright(eng::Screen::width(), eng::Screen::height())).x;
  const float now = run ? run->currentProgress() : 0.0f;
  // Progress is a percentage: 25 on a bar 400 wide gives a fill of 100. The clamp keeps values
  // outside 0 to 100 within the bar.
  fill->size.x = std::clamp(now, 0.0f, 100.0f) / 100.0f * width;
  if (eng::Node* marker = img_best.get()) {
    const float best = run ? run->bestProgress() : 0.0f;
    marker->setActive(best > 0.0f);
    const eng::Vec3 p = marker->localPosition();
    const float x = std::clamp(best, 0.0f, 100.0f) / 100.0f * width;
    // Uses the fill's scale, so the marker and the fill's end meet when the run draws level with
    // the best.
    if (p.x != x) marker->setLocalPosition({x, p.y, p.z});
  }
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
