#pragma once

#include <string>

#include "eng/Animator.h"
#include "eng/Behaviour.h"
#include "eng/Ui.h"

/// The toast: a short-lived message that plays "Tips_1" by itself and then destroys itself.
class SysTips : public eng::Behaviour {
 public:
  eng::Ref<eng::Text> txt_info;
  eng::Ref<eng::Animator> boxAnim;

  /// Creates a toast showing `text` under `parent` (the scene's UI root).
  static void showBox(const std::string& text, eng::Node* parent);
  /// The first time a save has failed, a toast under `parent` (the scene's UI root) says that
  /// progress could not be saved; the scenes ask every frame, so a failure at boot is shown on
  /// the first screen.
  static void showSaveNotice(eng::Node* parent);
  void showTips(const std::string& text);
  void update() override;
};
