#pragma once

#include <optional>
#include <string>

#include "eng/Animator.h"
#include "eng/Behaviour.h"

/// Base of every panel. A panel opens with its own opening state (which calls `showOver` by an
/// animation event when it ends), closes by playing "BoxHide", and destroys itself once that state
/// has played out. What follows a panel is started from its destruction handler, so every
/// transition waits for the closing animation.
class BaseBox : public eng::Behaviour {
 public:
  const std::string HIDEBOX = "BoxHide";
  eng::Ref<eng::Animator> boxAnim;
  /// The state last requested by `hideBox`; absent after `init`.
  std::optional<std::string> playName;

  /// Starts closing. Calling it again while closing changes nothing.
  void hideBox();
  /// The closing test, run every frame.
  void update() override { onBoxHideOver(); }
  bool closing() const { return playName && *playName == HIDEBOX; }
  /// The end of the opening animation calls it by name.
  void showOver();

 protected:
  void init();
  void onBoxHideOver();
};
