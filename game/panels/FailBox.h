#pragma once

#include "eng/Math.h"
#include "eng/Node.h"
#include "eng/Ui.h"
#include "panels/BaseBox.h"

/// The fail panel: revive for gold, after a video (free in the first stretch), or give up.
class FailBox : public BaseBox {
 public:
  bool isAdOver = false;
  eng::Vec3 restV{};
  eng::Ref<eng::Node> spr_rest;
  eng::Ref<eng::Node> spr_ad;
  eng::Ref<eng::Text> text_usergold;
  eng::Ref<eng::Button> btn_ad;
  eng::Ref<eng::Text> txt_gold;
  /// How far the run got and the level's best ("62% · best 75%").
  eng::Ref<eng::Text> txt_progress;
  /// "New best!", shown when this death beat the best progress.
  eng::Ref<eng::Text> txt_newbest;
  /// The gold-revival control: dimmed while the bank cannot pay the price (it still explains why).
  eng::Ref<eng::Button> btn_gold;
  bool isUpdate = false;
  int needGold = 0;
  int restIndex = 0;

  static void ShowBox();
  void revive();
  void onAd();
  void onBack();
  void start() override;
  void update() override;
  void onDestroy() override;

 private:
  bool getRelivP();
  void setProgress();
  void setRest();
  void onAdBack(bool over);
};
