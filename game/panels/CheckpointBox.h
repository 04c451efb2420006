#pragma once

#include <vector>

#include "eng/Node.h"
#include "eng/Reflect.h"
#include "eng/Ui.h"
#include "panels/BaseBox.h"

class TollgateData;
class CheckpointItem;

/// Level select: every level in one row; locked above the reached level, the current one selected.
class CheckpointBox : public BaseBox {
 public:
  static CheckpointBox* Instance() { return _instance; }
  const float SPX = 416.0f;
  eng::TemplateRef checkItem;
  eng::Ref<eng::UIRect> item_data;
  std::vector<eng::Ref<CheckpointItem>> itemlist;
  std::vector<TollgateData*> list;
  bool isItemClick = false;
  int selectId = 0;

  void start() override;
  void onDestroy() override;
  void itemClick();
  /// Scroll controls: move the row by one item width (clamped to the row).
  void onPrev();
  void onNext();

 private:
  void setItem();
  void centreRow();
  static inline CheckpointBox* _instance = nullptr;
  eng::Vec3 viewHome_{};
  bool viewHomeKnown_ = false;
};

/// One level of the level select row.
class CheckpointItem : public eng::Behaviour {
 public:
  eng::Ref<eng::Node> btn_lock;
  eng::Ref<eng::Node> btn_unlock;
  eng::Ref<eng::Text> txt_lock_lv;
  eng::Ref<eng::Text> txt_unlock_lv;
  eng::Ref<eng::Text> txt_select_lv;
  eng::Ref<eng::Text> show_lv;
  eng::Ref<eng::Node> img_select;
  /// The level's record on an unlocked card: best progress (or a finished mark and the best time)
  /// and the attempts.
  eng::Ref<eng::Text> txt_record;
  TollgateData* tolIinfo = nullptr;

  void setValue(TollgateData* row);
  void onItemClick();
  void setInfo();
};
