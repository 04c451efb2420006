#pragma once

#include "panels/BaseBox.h"

/// The tutorial panel shown before levels 1 to 5; its closing loads the level scene.
class NoviceguideBox : public BaseBox {
 public:
  /// Level 6 and up: the level scene at once; otherwise the tutorial panel.
  static void showBox();
  void start() override;
  void nextClick();
  void onDestroy() override;
};
