#pragma once

#include "eng/Node.h"
#include "eng/Ui.h"
#include "panels/BaseBox.h"

/// The main menu: gold, current level, music and vibration switches; play, level select, shop.
class MainBox : public BaseBox {
 public:
  eng::Ref<eng::Text> txt_gold;
  eng::Ref<eng::Text> txt_level;
  eng::Ref<eng::Node> btn_mclose;
  eng::Ref<eng::Node> btn_mopen;
  eng::Ref<eng::Node> btn_vibclose;
  eng::Ref<eng::Node> btn_vibopen;

  void awake() override;
  void onDestroy() override;
  void onStart();
  void onShop();
  void onMusic();
  void onShock();
  void onCheck();

 private:
  void setGold();
  void setMusicBtn();
  void shockBtn();
};
