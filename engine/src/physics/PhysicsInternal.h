#pragma once

#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "eng/Math.h"
#include "eng/Node.h"
#include "eng/Physics.h"

namespace eng {

inline btVector3 toBt(Vec3 v) { return {v.x, v.y, v.z}; }
inline Vec3 fromBt(const btVector3& v) { return {v.x(), v.y(), v.z()}; }
inline btQuaternion toBt(Quat q) { return {q.x, q.y, q.z, q.w}; }
inline Quat fromBt(const btQuaternion& q) { return {q.x(), q.y(), q.z(), q.w()}; }

/// What a Bullet collision object's user index says its user pointer is.
enum class ObjectKind : int { None = 0, Collider = 1, Body = 2 };

/// The six faces of a box, as (axis, side): +x, -x, +y, -y, +z, -z.
inline int faceIndex(int axis, bool positive) { return axis * 2 + (positive ? 0 : 1); }

/// A static box's knowledge of the boxes glued to it, so that a ball rolling over a seam between
/// coplanar boxes meets one flat surface instead of the edge of the next box.
struct SeamInfo {
  /// Bit (f * 6 + g): across face f lies a neighbour whose face g continues this box's face g.
  uint64_t continues = 0;
  /// How far past face f the neighbours reach (world units, in this box's frame).
  float reach[6] = {0, 0, 0, 0, 0, 0};
  bool across(int f, int g) const { return (continues >> (f * 6 + g)) & 1u; }
};

/// A box shape that carries its seam information (every box in our worlds is one).
class SeamBoxShape : public btBoxShape {
 public:
  explicit SeamBoxShape(const btVector3& halfExtents) : btBoxShape(halfExtents) {}
  SeamInfo seams;
};

struct BodyImpl;

struct ColliderImpl final : TransformWatcher {
  /// Its node moved: queued for the next step (static colliders in the world only).
  void transformChanged() override;

  Collider* owner = nullptr;
  uint32_t serial = 0;        // per-world creation order: deterministic pair order
  PhysicsWorld::Impl* world = nullptr;  // the world it is registered with
  bool wanted = false;        // awake, enabled for physics and on an active node
  bool inWorld = false;
  bool pending = false;       // queued for entry at the next step
  uint32_t epoch = 0;         // bumped when it leaves the world: stale pair events are dropped
  BodyImpl* body = nullptr;   // the body it belongs to while in the world
  int childIndex = -1;        // index in the body's compound (solid colliders of a body)
  std::unique_ptr<btCollisionShape> shape;
  std::unique_ptr<btCollisionObject> object;  // statics and triggers have their own object
  btTransform localToBody = btTransform::getIdentity();  // triggers carried by a body
  uint32_t seenVersion = 0;   // node transform version the world last followed
  Vec3 seenScale{1.0f, 1.0f, 1.0f};
  std::vector<ColliderImpl*> neighbours;  // static boxes glued to this one
  bool box = false;           // a BoxCollider (its shape is a SeamBoxShape); set on entering the world
  Node* watched = nullptr;    // the node whose transform it watches (static colliders in the world)
  bool moved = false;         // in the world's list of colliders moved by code since the last step
  bool seamsStale = false;    // moved while far from every body: its seams wait for one to come near
  bool parked = false;        // moved while far (activity window): its broadphase leaf waits where it was
  float radius = 0.0f;        // of a sphere around its shape, for the reach test
  float parkedX = 0.0f;       // where the reach test finds it while parked (its key among the parked)
  bool leaving = false;       // parked, and a body came within reach this step
  Vec3 centre{};              // the collider's centre when it was last followed, for the reach test
  bool isStaticBox() const { return inWorld && box && !body && owner && !owner->isTrigger; }
  SeamBoxShape* seamShape() const { return box ? static_cast<SeamBoxShape*>(shape.get()) : nullptr; }
};

/// What a body that never sleeps was after a step, to tell when a step left it exactly as it was
/// (see PhysicsWorld::Impl::freezeStill): its motion, and the contact points and hinges it has.
struct RestState {
  static constexpr int kCore = 64;
  static constexpr int kManifolds = 4;
  static constexpr int kJoints = 2;
  static constexpr size_t kPointBytes = sizeof(btManifoldPoint);
  static constexpr size_t kJointBytes = sizeof(btHingeConstraint);
  float core[kCore] = {};
  int coreCount = 0;
  bool haveCore = false;
  bool haveDeep = false;
  int manifolds = 0;
  const void* manifold[kManifolds] = {};
  int points[kManifolds] = {};
  unsigned char pointBytes[kManifolds][MANIFOLD_CACHE_SIZE][kPointBytes] = {};
  int joints = 0;
  const void* joint[kJoints] = {};
  unsigned char jointBytes[kJoints][kJointBytes] = {};
};

struct BodyImpl {
  RigidBody* owner = nullptr;
  uint32_t serial = 0;
  PhysicsWorld::Impl* world = nullptr;
  bool wanted = false;
  bool inWorld = false;
  bool pending = false;
  bool rebuild = false;       // its set of solid colliders changed
  bool leaving = false;       // being taken out: no rebuilds on the way
  bool killed = false;        // fell below the kill line: out of the simulation until moved by code
  bool frozen = false;        // at rest far from everything: left out of the steps until something comes near
  float frozenDeactivation = 0.0f;  // Bullet's deactivation clock when it was frozen (a never-sleeping body's stands still)
  RestState rest;             // what the last step left it as (bodies that never sleep)
  std::unique_ptr<btRigidBody> body;
  std::unique_ptr<btCompoundShape> compound;
  std::unique_ptr<btEmptyShape> empty;
  std::vector<ColliderImpl*> solids;    // by compound child index (or the one shape in use)
  std::vector<ColliderImpl*> triggers;  // trigger volumes carried by this body
  uint32_t seenVersion = 0;
  Vec3 pendingVelocity{};
  Vec3 pendingAngularVelocity{};
  Vec3 previousPosition{};
  Quat previousRotation{};
  Vec3 currentPosition{};
  Quat currentRotation{};
  bool dynamic() const { return owner && !owner->isKinematic; }
};

struct JointImpl {
  HingeJoint* owner = nullptr;
  bool pending = false;
  PhysicsWorld::Impl* world = nullptr;
  bool wanted = false;
  std::unique_ptr<btHingeConstraint> constraint;
  BodyImpl* bodyA = nullptr;
  BodyImpl* bodyB = nullptr;
};

}  // namespace eng
