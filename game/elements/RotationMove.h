#pragma once

#include <string_view>
#include <vector>

#include "elements/FarMover.h"
#include "eng/Behaviour.h"
#include "eng/Math.h"
#include "eng/Node.h"

/// A level node that turns through the angles named by the children of its child "rotation"
/// ("<z>_<speed>": target z in degrees, speed in degrees per second). With an optional child
/// "startm" it holds still until the runner has reached the marker's x. Angles move as plain
/// numbers: from 350 to -10 is a whole turn.
class RotationMove : public eng::Behaviour {
 public:
  void start() override;
  void update() override;
  void missedUpdates(float deltaTime, uint32_t frames) override;

  void play();
  /// Back at the start angles, running again from the first angle node.
  void revive();

  /// Reads an angle node name: the first two "_"-separated parts as plain decimal numbers
  /// (optional sign and decimal point); further parts are ignored. False when malformed.
  static bool parseAngleName(std::string_view name, float& z, float& speed);

  eng::Vec3 startP{};
  bool isPlay = false;
  eng::Vec3 oldR{};
  eng::Vec3 moveR{};
  eng::Ref<eng::Node> point;
  int index = 0;
  int addInx = 1;
  std::vector<eng::Vec3> moveList;
  std::vector<float> speedList;
  eng::Ref<eng::Node> startm;  ///< the marker "startm", or absent
  FarMover far;                ///< leaves the node unwritten while far from every body and the camera
  float pivotX = 0.0f;         ///< where the node turns (it does not travel)
  /// Out of the update pass while its reach (and its marker) is far from every body and the
  /// camera (it catches up when it comes near); then `far` is not asked.
  bool sleeps = false;
  /// The marker held it when it last looked (at its last update, play or revive): asleep, the
  /// runner is on the same side of the marker for every frame it misses.
  bool markerHeld = false;

 private:
  bool heldByMarker() const;
  void advance(float deltaTime, int count);
};
