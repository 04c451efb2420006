/*
 * Presents the gold earned in a finished level and offers to multiply it once by watching a video.
 * `start` fixes the multiplier, `onAdBack` pays the extra gold and sets `isAD`, and `onNext`
 * records where to go before closing. The scene change waits in `onDestroy`, after the closing
 * animation, where `isAD` also decides which total is reported.
 */
#include "panels/GameEndBox.h"

#include "data/GameData.h"
#include "data/LevelRecords.h"
#include "data/UserInfo.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Template.h"
#include "feedback/AudioManage.h"
#include "scenes/GameEndScene.h"
#include "services/AdManager.h"
#include "services/EventTracker.h"

namespace {
bool videoReady() { return AdManager::adManager && AdManager::adManager->vADLoadOk(AdManager::adManager->Reward); }
}  // namespace

void GameEndBox::ShowBox() {
  GameEndScene* s = GameEndScene::Instance();
  const eng::Template* t = s ? s->gameEndBox.get() : nullptr;
  if (!t) throw eng::DataError("GameOverScene: the reward panel template is missing");
  eng::instantiate(*t, s->uiData.get());
}

void GameEndBox::start() {
  _instance = this;
  isNext = false;
  init();
  isAD = false;
  if (eng::Text* t = txt_gold.get()) t->setText("+" + std::to_string(comm::GameData::addGold));
  if (eng::Button* b = btn_ad.get()) b->interactable = videoReady();
  // Kept for the panel's lifetime so that the offer, the credit and the reported total use the
  // same multiplier.
  times = comm::GameData::getTimesByGetD(comm::GameData::addGold);
  if (eng::Text* t = txt_times.get()) t->setText("x" + std::to_string(times));
  isUpdate = false;
  setTime();
}

void GameEndBox::setTime() {
  const std::optional<comm::FinishResult>& finish = comm::LevelRecords::lastFinish();
  const bool known = finish.has_value();
  // With no finish recorded, `known` is false and stops the dereference here, and both texts are
  // hidden.
  const bool best = known && finish->newBestTime;
  if (eng::Text* t = txt_time.get()) {
    t->node()->setActive(known);
    if (known) t->setText("Time " + comm::timeText(finish->time));
    // "New best time!" stands beside the time, which then moves left to make room.
    const eng::Vec3 p = t->node()->localPosition();
    t->node()->setLocalPosition({best ? TIME_BESIDE_BEST_X : 0.0f, p.y, p.z});
  }
  if (eng::Text* t = txt_newbest.get()) t->node()->setActive(best);
}

void GameEndBox::onAd() {
  if (AudioManage* a = AudioManage::Instance()) a->playSound("m10");
  // Once the reward is paid, or the panel is closing, no new video is requested.
  if (isAD || closing()) return;
  if (AdManager* ads = AdManager::adManager) {
    eng::Ref<GameEndBox> self(this);
    ads->playAd(ads->Reward, [self](bool over) {
      if (GameEndBox* box = self.get(); box && !box->destroyRequested()) box->onAdBack(over);
    });
  }
}

void GameEndBox::onAdBack(bool over) {
  eng::Debug::log(std::string("双倍奖励！11") + (over ? "True" : "False"));
  if (!over) {
    // Starts the polling in `update`, which re-enables the button once a video is ready; a
    // completed video stops it.
    isUpdate = true;
    if (eng::Button* b = btn_ad.get()) b->interactable = videoReady();
    return;
  }
  if (isAD) return;  // the reward is granted once per panel
  isUpdate = false;
  eng::Debug::log("双倍奖励！22");
  isAD = true;
  int gold = comm::GameData::addGold;
  stats::EventTracker::onEventByLabel(5, "AD_" + std::to_string(gold) + "_" + std::to_string(times));
  if (eng::Button* b = btn_ad.get()) b->interactable = false;
  // One share is left out of the credit, while the text below shows the full total: with 50 gold
  // and a multiplier of 3, 100 is credited and "+150" shown. The cast comes before the
  // multiplication so that the product is computed in the wider type.
  comm::GameData::Userinfo()->creditGold(static_cast<long long>(gold) * (times - 1));
  if (eng::Text* t = txt_gold.get()) t->setText("+" + std::to_string(static_cast<long long>(times) * gold));
  comm::GameData::SaveUserinfo();
}

void GameEndBox::update() {
  if (isUpdate) {
    if (eng::Button* b = btn_ad.get(); b && !b->interactable) b->interactable = videoReady();
  }
  onBoxHideOver();
}

void GameEndBox::onNext() {
  if (AudioManage* a = AudioManage::Instance()) a->playSound("m10");
  // Set even if closing has already begun, so a press during the animation still leads to the next
  // game scene. A close that never passes here goes to the main scene.
  isNext = true;
  hideBox();
}

void GameEndBox::showOver() { BaseBox::showOver(); }

void GameEndBox::onDestroy() {
  // A video completed during the closing animation still counts, since `isAD` is read at
  // destruction. The event is sent before the closing check, so it also goes out when the scene is
  // torn down.
  int factor = isAD ? times : 1;
  stats::EventTracker::onEventByLabel(15, "get_" + std::to_string(static_cast<long long>(comm::GameData::addGold) * factor) + "_" +
                                              std::to_string(factor));
  // The comparison keeps a panel that registered itself later from being cleared by this one.
  if (_instance == this) _instance = nullptr;
  if (!closing()) return;  // torn down with its scene
  eng::SceneManager::loadScene(isNext ? "GameScene" : "MainScene");
}
