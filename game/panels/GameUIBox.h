#pragma once

#include "eng/ProcessState.h"
#include "eng/Ui.h"
#include "panels/BaseBox.h"

/// The level HUD: level, the gold of this run and a progress bar (the way from the start to the
/// flag, with a marker at the level's best). The end of its opening animation starts the run.
class GameUIBox : public BaseBox {
 public:
  eng::Ref<eng::Text> txt_gold;
  eng::Ref<eng::Text> txt_lv;
  /// The bar's fill, anchored at the bar's left end; its width follows the runner.
  eng::Ref<eng::UIRect> img_progress;
  /// The best-progress marker, placed along the bar.
  eng::Ref<eng::Node> img_best;

  static GameUIBox* Instance() { return _instance; }
  static void ShowBox();
  void setGold();
  /// Brings the bar up to date with the runner and the records (every frame).
  void setProgress();
  void start() override;
  void update() override;
  void onDestroy() override;
  void showOver();
  /// The HUD's pause button: the pause panel opens over a live run.
  void onPause();

 private:
  static inline GameUIBox* _instance = nullptr;
  static inline const bool tracked_ = (eng::ProcessState::track(_instance), true);
};
