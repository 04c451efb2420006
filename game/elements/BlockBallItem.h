#pragma once

#include "eng/Behaviour.h"
#include "eng/Math.h"
#include "eng/Physics.h"

/// A ball that rests with gravity off until the runner's x reaches the x of its child "start",
/// then falls under physics. Armed by play(); a revived ball stays armed.
class BlockBallItem : public eng::Behaviour {
 public:
  void start() override;
  void update() override;

  void play();
  /// Back at rest at the start position: gravity off, no linear velocity.
  void revive();

  eng::Vec3 startP{};
  eng::Vec3 oldP{};
  bool isPlay = false;
  eng::Ref<eng::RigidBody> rig;
};
