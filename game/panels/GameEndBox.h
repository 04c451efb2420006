#pragma once

#include "eng/ProcessState.h"
#include "eng/Ui.h"
#include "panels/BaseBox.h"

/// The level-end reward panel: the gold earned and a drawn multiplier that a watched video pays.
class GameEndBox : public BaseBox {
 public:
  static GameEndBox* Instance() { return _instance; }
  eng::Ref<eng::Text> txt_gold;
  eng::Ref<eng::Text> txt_times;
  eng::Ref<eng::Button> btn_ad;
  /// The finished run's time of play.
  eng::Ref<eng::Text> txt_time;
  /// "New best time!", shown when the run beat the level's best time.
  eng::Ref<eng::Text> txt_newbest;
  /// Where the time label stands (x) when "New best time!" is beside it.
  float TIME_BESIDE_BEST_X = -130.0f;
  bool isNext = false;
  bool isUpdate = false;
  int times = 1;
  bool isAD = false;

  static void ShowBox();
  void start() override;
  void update() override;
  void onDestroy() override;
  void onAd();
  void onNext();
  void showOver();

 private:
  void onAdBack(bool over);
  void setTime();
  static inline GameEndBox* _instance = nullptr;
  static inline const bool tracked_ = (eng::ProcessState::track(_instance), true);
};
