/*
 * Opens the pause panel and decides what follows it. Resume and Home record the choice in isHome
 * and start the closing; onDestroy reads it and either loads the main menu or lets the scene
 * resume the run. The ghost switch works while the panel stays open.
 */
#include "panels/PauseBox.h"

#include "data/GhostSwitch.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Template.h"
#include "feedback/AudioManage.h"
#include "scenes/GameScene.h"

void PauseBox::ShowBox() {
  GameScene* g = GameScene::Instance();
  const eng::Template* t = g ? g->pauseBox.get() : nullptr;
  if (!t) throw eng::DataError("GameScene: the pause panel template is missing");
  eng::instantiate(*t, g->uidata.get());
}

void PauseBox::start() {
  _instance = this;
  init();
  isHome = false;
  setGhostLabel();
}

void PauseBox::setGhostLabel() {
  if (eng::Text* t = txt_ghost.get()) t->setText(comm::GhostSwitch::getStatus() ? "Ghost: on" : "Ghost: off");
}

void PauseBox::onGhost() {
  // The handlers ignore taps once the closing has begun. Otherwise a tap on Home after Resume
  // would change isHome before onDestroy reads it.
  if (closing()) return;
  if (AudioManage* audio = AudioManage::Instance()) audio->playSound("m10");
  if (GameScene* g = GameScene::Instance()) g->setGhostsOn(!comm::GhostSwitch::getStatus());
  // Reads the setting back after the change, so the label tells what is really in force.
  setGhostLabel();
}

void PauseBox::onResume() {
  if (closing()) return;
  if (AudioManage* audio = AudioManage::Instance()) audio->playSound("m10");
  isHome = false;
  hideBox();
}

void PauseBox::onHome() {
  if (closing()) return;
  if (AudioManage* audio = AudioManage::Instance()) audio->playSound("m10");
  isHome = true;
  hideBox();
}

void PauseBox::onDestroy() {
  if (_instance == this) _instance = nullptr;
  // Destroyed with its scene: the level script puts the clock right itself.
  if (!closing()) return;
  if (isHome) {
    eng::SceneManager::loadScene("MainScene");
    return;
  }
  if (GameScene* g = GameScene::Instance()) g->resumeGame();
}
