#pragma once

#include "eng/ProcessState.h"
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
  void update() override;
  void onDestroy() override;
  void itemClick();
  /// Scroll controls: scroll the row by one item width from where it is heading (clamped to the
  /// row: the last level never leaves the view).
  void onPrev();
  void onNext();

  /// The row's left end (content x when the last level stands first in view).
  float lowestX() const;

 private:
  /// The row as a scroll view: a drag moves it, a swipe flings it on with inertia until it slows
  /// down or meets an end; the arrows glide it one item along.
  struct Scroll {
    float target = 0.0f;      ///< where the row glides to after an arrow press (content x)
    bool gliding = false;
    float velocity = 0.0f;    ///< content units a second, after a swipe
    bool pressed = false;     ///< the pointer went down inside the view
    bool dragging = false;    ///< ... and moved far enough to be a drag
    float pressPointer = 0.0f, pressX = 0.0f;
    float lastPointer = 0.0f;
  };
  void setItem();
  void startRow();
  std::size_t lastSteps() const;
  void placeView();
  void fitView();
  void moveRowTo(float x);
  /// Content units per pixel of the screen.
  float unitsPerPixel() const;
  static inline CheckpointBox* _instance = nullptr;
  static inline const bool tracked_ = (eng::ProcessState::track(_instance), true);
  eng::Vec3 viewHome_{};
  bool viewHomeKnown_ = false;
  Scroll scroll_;
  bool upright_ = false;      ///< laid out for an upright window
  float firstSlot_ = -1.0f;   ///< where the layout puts the first card lying down (view units)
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
  void update() override;

  /// A tap on a locked card: a short shake and a toast naming the level to finish first; nothing
  /// else changes.
  void onLockedClick();
  float shakeSeconds = 0.0f;  ///< what is left of the shake
};
