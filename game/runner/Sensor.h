#pragma once

#include <array>
#include <optional>

#include "eng/Behaviour.h"
#include "eng/Math.h"
#include "eng/Object.h"

class RoleManager;

/// The side-contact sensor: a trigger volume on a direct child of the runner. For every "Normal"
/// surface it overlaps it decides from the surface's box and the runner's ball whether the runner
/// stands on the top face or presses against the surface, and switches the runner's forward drive
/// off while it presses against it.
///
/// The geometry is pure and public so that it can be checked on its own.
class Sensor : public eng::Behaviour {
 public:
  /// What the test reads from the runner's ball collider: its node's world position, its world
  /// bounds size in x and y and the sphere's local centre offset.
  struct PlayerShape {
    eng::Vec3 p{};
    float bx = 0.0f;
    float by = 0.0f;
    float ox = 0.0f;
    float oy = 0.0f;
  };
  using Points = std::array<eng::Vec3, 4>;

  static constexpr const char* TYPE_NORMAL = "Normal";

  /// Height of the top face's end above the bottom of the bounds (0 for an unrotated box).
  static float getH(eng::Vec3 size, float tanz);
  /// Horizontal inset of the other end of a face (0 for an unrotated box).
  static float getW(eng::Vec3 size, float tanz);
  /// The surface's key points: P0, P1 the left and right ends of the top face, P2, P3 those of the
  /// bottom face (exactly so for angles between 0 and 90 degrees).
  static Points getOtherP(eng::Vec3 _centreP, eng::Vec3 _otherSize, float _addH, float _addW);
  /// The probe point of the ball for a face inclined at `angle` radians.
  static eng::Vec3 getPlayerP(const PlayerShape& _player, float angle, bool up);
  /// True when the runner is not on the surface's top face. `sensorY` is the sensor's world y.
  static bool isIn(const Points& otherPList, float angles, const PlayerShape& player, float sensorY);

  /// The runner's ball as the test sees it.
  static PlayerShape shapeOf(const RoleManager& role);
  /// The full test against one overlapped collider; nothing for colliders without a box.
  static std::optional<bool> touchesSide(const eng::Collider& other, const RoleManager& role, float sensorY, float* angleDegrees);

  void onTriggerEnter(eng::Collider& other) override;
  void onTriggerStay(eng::Collider& other) override;
  void onTriggerExit(eng::Collider& other) override;

 private:
  static bool isNormal(const eng::Collider& other);
  void findPlayer();
  eng::Ref<RoleManager> player;
};
