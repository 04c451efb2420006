#pragma once

#include "eng/Behaviour.h"
#include "eng/Math.h"
#include "eng/Node.h"
#include "eng/Object.h"

/// Ties the x position of a background object to the runner: every physics step its x becomes the
/// offset taken at scene start minus the runner's x (it moves against the runner), y and z stay.
class CloudCam : public eng::Behaviour {
 public:
  eng::Ref<eng::Node> role;

  void start() override;
  void fixedUpdate() override;

 private:
  eng::Vec3 cp{};
};
