#pragma once

#include "eng/Ui.h"
#include "panels/BaseBox.h"

/// The level HUD: level and the gold of this run. The end of its opening animation starts the run.
class GameUIBox : public BaseBox {
 public:
  eng::Ref<eng::Text> txt_gold;
  eng::Ref<eng::Text> txt_lv;

  static GameUIBox* Instance() { return _instance; }
  static void ShowBox();
  void setGold();
  void start() override;
  void onDestroy() override;
  void showOver();
  /// The HUD's pause button: the pause panel opens over a live run.
  void onPause();

 private:
  static inline GameUIBox* _instance = nullptr;
};
