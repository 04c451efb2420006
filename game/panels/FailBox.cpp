/*
 * Handles a failed run: it records the death, prices a gold revival and offers a second route that
 * is free at revive point 0 and otherwise costs a video. `start` fixes the revive point and the
 * price, and both routes end by setting `isAdOver` and calling `hideBox`. Nothing resumes until
 * the closing animation has destroyed the panel; `onDestroy` then reads `isAdOver` to revive the
 * runner at `restV` or load the main scene.
 */
#include "panels/FailBox.h"

#include "data/GameData.h"
#include "data/LevelRecords.h"
#include "data/Language.h"
#include "data/TollgateData.h"
#include "data/UserInfo.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Template.h"
#include "feedback/AudioManage.h"
#include "panels/SysTips.h"
#include "runner/RoleManager.h"
#include "runner/RunRecorder.h"
#include "scenes/GameScene.h"
#include "services/AdManager.h"
#include "services/EventTracker.h"

namespace {

// Both callers raise `goldRNum` first, so the label includes the revival being reported: the
// second counted one on level 5 at point 2 gives "5_2_2".
std::string reviveLabel(int restIndex) {
  return std::to_string(comm::GameData::selecTollData->level) + "_" + std::to_string(restIndex) + "_" +
         std::to_string(comm::GameData::goldRNum);
}

bool videoReady() { return AdManager::adManager && AdManager::adManager->vADLoadOk(AdManager::adManager->Relive); }

}  // namespace

void FailBox::ShowBox() {
  GameScene* g = GameScene::Instance();
  const eng::Template* t = g ? g->gameFailBox.get() : nullptr;
  if (!t) throw eng::DataError("GameScene: the fail panel template is missing");
  eng::instantiate(*t, g->uidata.get());
}

void FailBox::start() {
  stats::EventTracker::failLevel(comm::GameData::selecTollData->level);
  comm::GameData::failNum += 1;
  init();
  setRest();
  isUpdate = false;
  int n = comm::GameData::goldRNum;
  // The price climbs by a growing step with the counted revivals: 8, 9, 11, 14 for n = 0, 1, 2, 3.
  // Video revivals raise `goldRNum` too, so they also make gold revivals dearer.
  needGold = n * (n + 1) / 2 + 8;
  if (eng::Text* t = txt_gold.get()) t->setText("x" + std::to_string(needGold));
  const int bank = comm::GameData::Userinfo()->gold;
  if (eng::Text* t = text_usergold.get()) t->setText(Language::getMsgByKey(Language::GOLD_LINE, std::to_string(bank)));
  if (eng::Button* b = btn_gold.get()) b->dimmed = bank < needGold;
  setProgress();
}

void FailBox::setProgress() {
  RunRecorder* run = RunRecorder::Instance();
  // The death is committed before the texts are read, so the best progress and the new-best flag
  // shown below already take this run into account.
  if (run) run->commitDeath();
  if (eng::Text* t = txt_progress.get()) {
    t->node()->setActive(run != nullptr);
    if (run)
      t->setText(comm::percentText(run->runProgress()) + " \u00b7 best " + comm::percentText(run->bestProgress()));
  }
  if (eng::Text* t = txt_newbest.get()) t->node()->setActive(run && run->newBest());
}

// Returns true just for point 0, the free one. When no point is found, `restIndex` and `restV`
// keep their earlier values and false selects the video route.
bool FailBox::getRelivP() {
  RoleManager* runner = RoleManager::Instance();
  GameScene* g = GameScene::Instance();
  eng::Node* points = g ? g->Reliveps() : nullptr;
  if (!runner || !points) return false;
  const int i = GameScene::relivePointAt(points, runner->node()->position().x);
  if (i < 0) return false;
  restIndex = i;
  restV = points->child(i)->position();
  return i == 0;
}

void FailBox::setRest() {
  bool first = getRelivP();
  if (eng::Node* r = spr_rest.get()) r->setActive(first);
  // Read back from the node rather than from `first`, so a panel without `spr_rest` falls back to
  // the video offer. The free route needs no loaded video, hence its button is enabled at once.
  bool adShown = !(spr_rest && spr_rest->activeSelf());
  if (eng::Node* a = spr_ad.get()) a->setActive(adShown);
  if (eng::Button* b = btn_ad.get()) b->interactable = adShown ? videoReady() : true;
}

void FailBox::revive() {
  // The controls stay live while the panel closes: nothing is granted once closing has begun.
  if (closing()) return;
  userData::UserInfo* u = comm::GameData::Userinfo();
  if (u->gold < needGold) {
    GameScene* g = GameScene::Instance();
    SysTips::showBox(Language::getMsgByKey(Language::NOT_ENOUGH_GOLD), g ? g->uidata.get() : node()->parent());
    return;
  }
  comm::GameData::goldRNum += 1;
  // `needGold` was fixed in `start`, so raising the counter above does not change what is charged
  // here.
  stats::EventTracker::onEventByLabel(13, reviveLabel(restIndex));
  u->gold -= needGold;
  comm::GameData::SaveUserinfo();
  isAdOver = true;
  isUpdate = false;
  hideBox();
}

void FailBox::onAd() {
  if (AudioManage* a = AudioManage::Instance()) a->playSound("m10");
  if (closing()) return;
  if (spr_rest && spr_rest->activeSelf()) {
    eng::Debug::log("直接复活");
    // Shares the ending of the video route. `spr_ad` is inactive here, so the free revival leaves
    // `goldRNum`, and with it the next price, unchanged.
    onAdBack(true);
    stats::EventTracker::onEvent(11);
  } else if (AdManager* ads = AdManager::adManager) {
    // The outcome may arrive after this panel is gone: reach it through a handle.
    eng::Ref<FailBox> self(this);
    ads->playAd(ads->Relive, [self](bool over) {
      if (FailBox* box = self.get(); box && !box->destroyRequested()) box->onAdBack(over);
    });
    eng::Debug::log("看广告复活");
  }
}

void FailBox::onAdBack(bool over) {
  eng::Debug::log(std::string("看复活广告返回：") + (over ? "True" : "False"));
  if (!over) {
    // An unfinished video leaves the panel open, and from here `update` polls until the button can
    // be enabled again.
    isUpdate = true;
    if (eng::Button* b = btn_ad.get()) b->interactable = videoReady();
    return;
  }
  // A video that finishes after the player has given up must not turn that choice into a revival.
  if (closing()) return;
  if (spr_ad && spr_ad->activeSelf()) {
    stats::EventTracker::onEvent(6);
    comm::GameData::goldRNum += 1;
    stats::EventTracker::onEventByLabel(14, reviveLabel(restIndex));
  }
  isAdOver = true;
  isUpdate = false;
  hideBox();
  if (AdManager* ads = AdManager::adManager) ads->vADLoad(ads->Relive);
}

void FailBox::onBack() {
  if (closing() && isAdOver) return;  // a revival is already on its way
  stats::EventTracker::onEvent(10);
  hideBox();
}

void FailBox::update() {
  if (isUpdate) {
    if (eng::Button* b = btn_ad.get(); b && !b->interactable) b->interactable = videoReady();
  }
  // This override replaces `BaseBox::update`, so it has to run the closing test itself; without it
  // the panel would never destroy itself.
  onBoxHideOver();
}

void FailBox::onDestroy() {
  eng::Debug::log(std::string("failbox isAdOver:") + (isAdOver ? "True" : "False"));
  if (!closing()) return;  // torn down with its scene
  if (isAdOver) {
    if (GameScene* g = GameScene::Instance()) g->reliveRole(restV);
  } else {
    eng::SceneManager::loadScene("MainScene");
  }
}
