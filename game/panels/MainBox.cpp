/*
 * Runs the main menu and passes the player's choice to the next panel. The play, level select and
 * shop handlers store the address of a MainScene template in selectBox and then hide the menu;
 * onDestroy asks the scene to go on from there. The two switches change their setting first and
 * then redraw their buttons from it.
 */
#include "panels/MainBox.h"

#include "data/GameData.h"
#include "data/Language.h"
#include "data/TollgateData.h"
#include "data/UserInfo.h"
#include "eng/Engine.h"
#include "feedback/AudioManage.h"
#include "feedback/VibratorManage.h"
#include "scenes/MainScene.h"
#include "services/EventTracker.h"

namespace {
void sound(const char* id) {
  if (AudioManage* a = AudioManage::Instance()) a->playSound(id);
}
// Without an AudioManage the music counts as on, so the menu still shows a definite state.
bool musicOn() { return AudioManage::Instance() ? AudioManage::Instance()->getPlayStatus() : true; }
}  // namespace

// The menu is set up when its object is created, before it is first drawn.
void MainBox::awake() {
  init();
  // Drops the choice left by an earlier menu, so a stale template is not opened when this one
  // goes.
  if (MainScene* m = MainScene::Instance()) m->selectBox = nullptr;
  setMusicBtn();
  shockBtn();
  setGold();
}

void MainBox::setGold() {
  if (eng::Text* t = txt_gold.get()) t->setText(std::to_string(comm::GameData::Userinfo()->gold));
  if (eng::Text* t = txt_level.get())
    t->setText(Language::getMsgByKey(Language::LEVEL_CAPTION, std::to_string(comm::GameData::selecTollData->level)));
}

void MainBox::setMusicBtn() {
  if (eng::Node* c = btn_mclose.get()) c->setActive(!musicOn());
  // Reads the node switched just above, so the order matters: one of the pair shows and the other
  // hides. If btn_mclose is missing, btn_mopen is shown whatever the setting.
  if (eng::Node* o = btn_mopen.get()) o->setActive(!(btn_mclose && btn_mclose->activeSelf()));
}

void MainBox::shockBtn() {
  if (eng::Node* c = btn_vibclose.get()) c->setActive(!utils::VibratorManage::getStauts());
  if (eng::Node* o = btn_vibopen.get()) o->setActive(!(btn_vibclose && btn_vibclose->activeSelf()));
}

void MainBox::onStart() {
  stats::EventTracker::onEvent(12);
  sound("m9");
  // The choice is stored before hideBox, because the scene is asked to act on it when the menu is
  // destroyed.
  if (MainScene* m = MainScene::Instance()) m->selectBox = &m->noviceguideBox;
  hideBox();
}

void MainBox::onCheck() {
  stats::EventTracker::onEvent(9);
  sound("m10");
  if (MainScene* m = MainScene::Instance()) m->selectBox = &m->checkpointBox;
  hideBox();
}

void MainBox::onShop() {
  sound("m10");
  if (MainScene* m = MainScene::Instance()) m->selectBox = &m->shopBox;
  hideBox();
}

void MainBox::onMusic() {
  AudioManage* a = AudioManage::Instance();
  if (a) {
    // One switch drives both music and sounds: the music's state is flipped and given to both, so
    // they agree afterwards even if they differed before.
    bool p = !a->getPlayStatus();
    a->setPlayStatus(p);
    a->setSoundStatus(p);
  }
  stats::EventTracker::onEvent(7);
  setMusicBtn();
}

void MainBox::onShock() {
  stats::EventTracker::onEvent(8);
  utils::VibratorManage::setStauts(!utils::VibratorManage::getStauts());
  shockBtn();
}

void MainBox::onDestroy() {
  eng::Debug::log("mainbox ondestroy");
  if (MainScene* m = MainScene::Instance()) m->showSelelctBox();
}
