#pragma once

#include <vector>

#include "elements/FarMover.h"
#include "eng/Behaviour.h"
#include "eng/Math.h"
#include "eng/Node.h"

/// A level node that travels back and forth through the way-points under its child "point".
/// Each way-point's world position is a target; the length of its local scale is the speed
/// (units per second) of the leg that ends there.
class PointMove : public eng::Behaviour {
 public:
  void start() override;
  void update() override;
  void missedUpdates(float deltaTime, uint32_t frames) override;

  void play();
  /// Back at the start position, running again from the first way-point.
  void revive();

  eng::Vec3 oldP{};
  eng::Vec3 moveP{};
  eng::Ref<eng::Node> point;
  int index = 0;
  int addInx = 1;
  bool isPlay = false;
  std::vector<eng::Vec3> moveList;
  std::vector<float> speedList;
  FarMover far;  ///< leaves the node unwritten while far from every body and the camera
  /// Out of the update pass while its whole travel is far from every body and the camera (it
  /// catches up when it comes near); then `far` is not asked.
  bool sleeps = false;

 private:
  void advance(float deltaTime, int count);
};
