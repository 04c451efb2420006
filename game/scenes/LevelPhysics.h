#pragma once

#include "eng/Behaviour.h"
#include "eng/Math.h"

/// Physics settings of a level scene: the world's gravity, set when the scene is built.
class LevelPhysics : public eng::Behaviour {
 public:
  eng::Vec3 gravity{0.0f, -15.0f, 0.0f};
  void awake() override;
};
