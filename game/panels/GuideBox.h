#pragma once

#include "eng/Ui.h"
#include "panels/BaseBox.h"

/// The level intro panel: names the level and waits for a tap; its closing opens the HUD.
class GuideBox : public BaseBox {
 public:
  eng::Ref<eng::Text> txt_lv;
  static void ShowBox();
  void start() override;
  void nextClick();
  void onDestroy() override;
};
