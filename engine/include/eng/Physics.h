#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "eng/Component.h"
#include "eng/Math.h"
#include "eng/Node.h"

namespace eng {

class Collider;
struct BodyImpl;
struct ColliderImpl;

/// World axis-aligned bounds.
struct Bounds {
  Vec3 center{};
  Vec3 size{};
  Vec3 min() const { return center - size * 0.5f; }
  Vec3 max() const { return center + size * 0.5f; }
};

/// A rigid body on its node. Static colliders have no body; a kinematic body follows its node.
/// Game code writes velocities; positions are written through the node.
class RigidBody : public Component {
 public:
  RigidBody();
  ~RigidBody() override;
  /// Every live rigid body, in no particular order.
  static const std::vector<RigidBody*>& all();
  size_t registrySlot = 0;  ///< bookkeeping of `all()`

  Vec3 velocity() const;
  void setVelocity(Vec3 v);
  Vec3 angularVelocity() const;
  void setAngularVelocity(Vec3 w);
  bool useGravity() const { return useGravity_; }
  void setUseGravity(bool on);
  bool freezeRotation() const { return freezeRotation_; }
  /// Freezing also stops any turning under way (angular velocity becomes zero).
  void setFreezeRotation(bool on);

  /// Placement before and after the last physics step (drawn transforms interpolate between them).
  /// Equal after a move by code, so a teleport is never smeared over a step.
  Vec3 previousPosition() const;
  Quat previousRotation() const;
  Vec3 stepPosition() const;
  Quat stepRotation() const;
  /// True while the body takes part in the simulation (in the world and above the kill line).
  bool simulated() const;
  /// At rest far from everything that moves, and so left out of the physics steps until something
  /// comes near (a body that never sleeps; it keeps its motion as it is meanwhile).
  bool resting() const;

  // Settings from data (read when the body enters the world).
  float mass = 1.0f;
  bool isKinematic = false;
  float linearDamping = 0.0f;
  float angularDamping = 0.05f;
  bool continuous = false;      ///< continuous collision detection (fast bodies)
  bool neverSleep = false;      ///< bodies the game drives by velocity must never deactivate
  bool lockZ = false;           ///< keep the body in its z plane (no z motion, rotation about z only)
  bool useGravity_ = true;
  bool freezeRotation_ = false;

  BodyImpl* impl() const { return impl_.get(); }

 protected:
  void onAwake() override;
  void onDestroyed() override;
  void onActiveChanged(bool active) override;

 private:
  friend class PhysicsWorld;
  std::unique_ptr<BodyImpl> impl_;
};

/// Base of box and sphere colliders. A trigger reports overlaps instead of colliding.
class Collider : public Component {
 public:
  Collider();
  ~Collider() override;

  bool isTrigger = false;
  Vec3 center{};
  float friction = 0.0f;
  float restitution = 0.0f;

  /// World axis-aligned bounds (from the node's current transform).
  Bounds bounds() const;
  /// The rigid body on this node or the nearest ancestor, or nullptr.
  RigidBody* attachedRigidbody() const;
  /// True while `body` touches a static box glued face to face to this one: the same surface
  /// going on across a seam, as when a ball rolls from one floor piece onto the next.
  bool neighbourTouchedBy(const RigidBody& body) const;
  ColliderImpl* impl() const { return impl_.get(); }

 protected:
  void onAwake() override;
  void onDestroyed() override;
  void onActiveChanged(bool active) override;
  virtual Bounds localBounds() const = 0;

 private:
  friend class PhysicsWorld;
  std::unique_ptr<ColliderImpl> impl_;
};

class BoxCollider : public Collider {
 public:
  Vec3 size{1.0f, 1.0f, 1.0f};

 protected:
  Bounds localBounds() const override { return {center, size}; }
};

class SphereCollider : public Collider {
 public:
  float radius = 0.5f;

 protected:
  Bounds localBounds() const override { return {center, {radius * 2, radius * 2, radius * 2}}; }
};

/// A hinge holding this node's rigid body to a point of the world (or to `connected`), turning
/// about `axis` (local), optionally within [minAngle, maxAngle] degrees.
class HingeJoint : public Component {
 public:
  HingeJoint();
  ~HingeJoint() override;
  Vec3 anchor{};             ///< local to this node
  Vec3 axis{0.0f, 0.0f, 1.0f};
  Ref<Node> connected;       ///< absent: the world
  bool useLimits = false;
  float minAngle = -30.0f;
  float maxAngle = 30.0f;

 protected:
  void onAwake() override;
  void onDestroyed() override;
  void onActiveChanged(bool active) override;

 private:
  friend class PhysicsWorld;
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// The physics world of the engine (Bullet underneath). Steps with the fixed step length,
/// derives contact and trigger pairs per step and dispatches the hooks after the step.
/// Gravity defaults to (0, -20, 0) (a brisk fall that suits a runner); scenes may set their own.
/// Friction of a touching pair is the average of the two colliders', restitution the larger one.
/// A body with several colliders takes the friction and restitution of its first one.
class PhysicsWorld {
 public:
  PhysicsWorld();
  ~PhysicsWorld();
  void setGravity(Vec3 g);
  Vec3 gravity() const;
  /// Bodies below this y are deactivated (world bounds); +inf disables it.
  static constexpr float kDefaultKillY = -200.0f;
  float killY = kDefaultKillY;
  /// The activity window: a collider that code moves far from every body (more than 40 units
  /// along x from any body and the volumes it carries) is left where it was in the broadphase,
  /// met by no query and no pair, until a body comes near; then it is put where it is. Off, it
  /// is moved in the broadphase at every step (the tree is not searched for pairs). A run plays
  /// out the same, bit for bit, either way; the switch is there to show it and to measure it.
  /// Kept across `reset`.
  bool activityWindow = true;
  /// Whether a body (or a volume a body carries) is, where it is now, within the window's reach
  /// of the world x span [minX, maxX] widened by `slack` on both sides: what a step would follow
  /// in full if code moved a collider there. Always true with the window off. Code that moves
  /// nodes asks it to leave the nodes of far movers unwritten (their colliders would be parked
  /// anyway); `slack` covers how far the bodies travel before the next step looks.
  bool nearBody(float minX, float maxX, float slack) const;
  /// Appends to `out` the world x spans (lo, hi) that `nearBody` looks at, each widened by the
  /// window's reach: a span [minX, maxX] meets one of them exactly when `nearBody(minX, maxX, 0)`.
  /// One span over everything with the window off.
  void nearSpans(std::vector<std::pair<float, float>>& out) const;
  /// Pushes script-moved nodes into the world, steps by `dt`, writes dynamic bodies back to
  /// their nodes, then dispatches contact and trigger hooks for this step.
  void step(float dt);
  /// Removes everything without hooks (a new scene starts with a fresh world), and puts gravity
  /// and the kill line back to their defaults: a scene sets its own after this.
  void reset();

  struct Impl;
  Impl* impl() const { return impl_.get(); }

  /// A heap put in front of the physics library's own pool, process-wide: `allocate` is asked
  /// first for every block (size, alignment) and may decline with nullptr; `release` is handed
  /// every block given back and answers whether it was one of its own. nullptrs take it away.
  using Allocate = void* (*)(size_t bytes, size_t alignment);
  using Release = bool (*)(void* block);
  static void setAllocator(Allocate allocate, Release release);

 private:
  std::unique_ptr<Impl> impl_;
};

inline RigidBody* Component::asRigidBody() { return kind_ == Kind::RigidBody ? static_cast<RigidBody*>(this) : nullptr; }

}  // namespace eng
