#pragma once

#include "eng/Behaviour.h"
#include "eng/Math.h"
#include "eng/Node.h"
#include "eng/Physics.h"

/// A seesaw: its board (the child "Normal", a rigid body on the level's hinge) tips under
/// physics; revive() puts the board back at its start angle.
class Seesaw : public eng::Behaviour {
 public:
  void start() override;
  void revive();

  eng::Vec3 oldR{};
  eng::Ref<eng::Node> gameO;
  eng::Ref<eng::RigidBody> rig;
};
