#include "eng/Physics.h"

#include <algorithm>
#include <cstring>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <exception>
#include <limits>
#include <string>

#include "eng/Behaviour.h"
#include "eng/BlockPool.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Log.h"
#include "eng/Node.h"
#include "core/HookGuard.h"
#include "physics/PhysicsWorldImpl.h"

namespace eng {
namespace {

// Bullet keeps manifold points up to the breaking threshold away; only these count as touching.
constexpr float kTouchDistance = 0.001f;
// Faces this close are glued (world units).
constexpr float kSeamTolerance = 1e-3f;
// How far along x from a body a collider moved by code is looked at in full (world units):
// farther away, nothing can meet it within a step (the reach covers a step's travel of the fastest
// body and mover many times over, and the longest static box, so a box glued to a floor that a
// body touches is always near).
constexpr float kReach = 40.0f;
// How near (along x, past the bounds of both) a body frozen at rest lets anything that moves come
// before it is stepped again, besides what that thing can travel in a few steps.
constexpr float kFreezeMargin = 2.0f;

// Bullet grows its arrays (pair cache, manifold list, solver pools, tree nodes) whenever a run
// reaches a new high, and every query of its tree takes a stack for the walk; from the pool that
// costs no heap allocation once load has set room aside.
// Set before main, so that every block Bullet ever frees came from the pool. Address-sanitised
// builds leave Bullet on the C heap, where the sanitiser checks every block.
#if defined(__SANITIZE_ADDRESS__)
#define RUNNER_BULLET_ON_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define RUNNER_BULLET_ON_HEAP 1
#endif
#endif
// A program may put a heap of its own in front (the solver keeps its runs in one); what it declines
// comes from the pool, or from the C heap in sanitised builds.
PhysicsWorld::Allocate gFrontAllocate = nullptr;
PhysicsWorld::Release gFrontRelease = nullptr;
void* bulletAllocate(size_t size, int alignment) {
  if (gFrontAllocate)
    if (void* p = gFrontAllocate(size, static_cast<size_t>(alignment))) return p;
#ifndef RUNNER_BULLET_ON_HEAP
  return BlockPool::physics().allocate(size, static_cast<size_t>(alignment));
#else
  const size_t a = alignment < 16 ? 16 : static_cast<size_t>(alignment);
  return std::aligned_alloc(a, (size + a - 1) / a * a);
#endif
}
void bulletRelease(void* block) {
  if (!block || (gFrontRelease && gFrontRelease(block))) return;
#ifndef RUNNER_BULLET_ON_HEAP
  BlockPool::physics().release(block);
#else
  std::free(block);
#endif
}
// Set before main, so that every block Bullet ever frees came through these two.
const bool gBulletHooked = [] {
  btAlignedAllocSetCustomAligned(bulletAllocate, bulletRelease);
  return true;
}();
#ifndef RUNNER_BULLET_ON_HEAP
const bool gBulletAllocatesFromPool = true;
#else
const bool gBulletAllocatesFromPool = false;
#endif
// Room a fresh world keeps for what its run meets for the first time (bytes).
constexpr size_t kWorldHeadroom = 1u << 20;

btScalar combinedFriction(const btCollisionObject* a, const btCollisionObject* b) {
  return (a->getFriction() + b->getFriction()) * 0.5f;
}
btScalar combinedRestitution(const btCollisionObject* a, const btCollisionObject* b) {
  return std::max(a->getRestitution(), b->getRestitution());
}

ObjectKind kindOf(const btCollisionObject* o) { return static_cast<ObjectKind>(o->getUserIndex()); }

BodyImpl* bodyOf(const btCollisionObject* o) {
  switch (kindOf(o)) {
    case ObjectKind::Body: return static_cast<BodyImpl*>(o->getUserPointer());
    case ObjectKind::Collider: return static_cast<ColliderImpl*>(o->getUserPointer())->body;
    default: return nullptr;
  }
}

bool isTriggerObject(const btCollisionObject* o) {
  return kindOf(o) == ObjectKind::Collider && static_cast<ColliderImpl*>(o->getUserPointer())->owner->isTrigger;
}

// Which pairs Bullet should even look at: nothing between two static things or within one body,
// and kinematic bodies only meet dynamic bodies and trigger volumes.
class PairFilter : public btOverlapFilterCallback {
 public:
  bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
    if (!(p0->m_collisionFilterGroup & p1->m_collisionFilterMask) || !(p1->m_collisionFilterGroup & p0->m_collisionFilterMask))
      return false;
    const auto* o0 = static_cast<const btCollisionObject*>(p0->m_clientObject);
    const auto* o1 = static_cast<const btCollisionObject*>(p1->m_clientObject);
    BodyImpl* b0 = bodyOf(o0);
    BodyImpl* b1 = bodyOf(o1);
    if (!b0 && !b1) return false;
    if (b0 == b1) return false;
    bool dynamic = (b0 && b0->dynamic()) || (b1 && b1->dynamic());
    return dynamic || isTriggerObject(o0) || isTriggerObject(o1);
  }
};

// A collider waiting outside the activity window is far from every body: a pair the tree still
// finds with its old leaf is not looked at (no algorithm, no contact points), as though the leaf
// were where the collider is.
void nearCallback(btBroadphasePair& pair, btCollisionDispatcher& dispatcher, const btDispatcherInfo& info) {
  if (isParked(pair.m_pProxy0) || isParked(pair.m_pProxy1)) return;
  btCollisionDispatcher::defaultNearCallback(pair, dispatcher, info);
}

btTransform colliderWorldTransform(const Collider& c) {
  const Node* n = c.node();
  Vec3 origin = n->localToWorld().transformPoint(c.center);
  Quat r = n->rotation().normalized();
  return btTransform(toBt(r), toBt(origin));
}

Vec3 maxAbs(Vec3 s) { return {std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)}; }

float boundingRadius(const btCollisionShape& shape) {
  btVector3 lo, hi;
  shape.getAabb(btTransform::getIdentity(), lo, hi);
  return ((hi - lo) * btScalar(0.5)).length();
}

bool hookable(Behaviour* b) { return b && b->started() && !b->destroyRequested() && b->isActiveAndEnabled(); }

}  // namespace

void PhysicsWorld::setAllocator(Allocate allocate, Release release) {
  gFrontAllocate = allocate;
  gFrontRelease = release;
}

// ---------------------------------------------------------------------------------------------

void ColliderImpl::transformChanged() {
  if (moved || !world || !inWorld || !object || body) return;
  moved = true;
  world->moved_.push_back(this);
}

PhysicsWorld::Impl::Impl() {
  colliders_.reserve(1024);
  bodies_.reserve(128);
  joints_.reserve(32);
  pendingColliders_.reserve(1024);
  pendingBodies_.reserve(128);
  pendingJoints_.reserve(32);
  nearby_.reserve(256);
  moved_.reserve(256);
  stale_.reserve(256);
  parked_.reserve(256);
  parkedByX_.reserve(256);
  carried_.reserve(32);
  follow_.reserve(256);
  reach_.reserve(64);
  pairs_.reserve(256);
  current_.reserve(256);
  events_.reserve(256);
  removed_.reserve(64);
  boxSphere_.m_swapped = true;
  createWorld();
}

PhysicsWorld::Impl::~Impl() { reset(); destroyWorld(); }

PhysicsWorld::Impl* PhysicsWorld::Impl::current() {
  Engine* e = Engine::current();
  return e ? e->physics().impl() : nullptr;
}

void PhysicsWorld::Impl::createWorld() {
  if (gBulletAllocatesFromPool) BlockPool::physics().reserve(kWorldHeadroom);
  gCalculateCombinedFrictionCallback = combinedFriction;
  gCalculateCombinedRestitutionCallback = combinedRestitution;
  // The stored runs of every level hold at most nine contact manifolds (and collision algorithms)
  // at once; a pool that runs out takes more from the heap. Bullet's default pools (4096 each)
  // cost more to clear at every scene start than the whole rest of the boot, and every byte of
  // them is copied by each snapshot the level solver saves or puts back.
  btDefaultCollisionConstructionInfo info;
  info.m_defaultMaxPersistentManifoldPoolSize = 128;
  info.m_defaultMaxCollisionAlgorithmPoolSize = 128;
  config_ = std::make_unique<btDefaultCollisionConfiguration>(info);
  dispatcher_ = std::make_unique<btCollisionDispatcher>(config_.get());
  dispatcher_->registerCollisionCreateFunc(SPHERE_SHAPE_PROXYTYPE, BOX_SHAPE_PROXYTYPE, &sphereBox_);
  dispatcher_->registerCollisionCreateFunc(BOX_SHAPE_PROXYTYPE, SPHERE_SHAPE_PROXYTYPE, &boxSphere_);
  broadphase_ = std::make_unique<Broadphase>();
  dispatcher_->setNearCallback(nearCallback);
  // A pair whose bounds part leaves the cache at the next step, not when a cursor that walks
  // every pair of the level a tenth at a time gets to it: how long a pair lives (and is handed to
  // the narrow phase) depends only on the two objects.
  broadphase_->m_cupdates = 100;
  filter_ = std::make_unique<PairFilter>();
  broadphase_->getOverlappingPairCache()->setOverlapFilterCallback(filter_.get());
  solver_ = std::make_unique<btSequentialImpulseConstraintSolver>();
  world_ = std::make_unique<DynamicsWorld>(dispatcher_.get(), broadphase_.get(), solver_.get(), config_.get());
  world_->setGravity(toBt(gravity));
  // Static objects move only when code moves them; their bounds are refreshed then.
  world_->setForceUpdateAllAabbs(false);
}

void PhysicsWorld::Impl::destroyWorld() {
  world_.reset();
  solver_.reset();
  broadphase_.reset();
  filter_.reset();
  dispatcher_.reset();
  config_.reset();
}

void PhysicsWorld::Impl::reset() {
  // Everything still registered leaves without hooks: the scene that owned it is gone.
  for (JointImpl* j : joints_) {
    removeJointConstraint(j);
    j->world = nullptr;
    j->pending = false;
  }
  for (ColliderImpl* c : colliders_) {
    if (c->inWorld && c->object) world_->removeCollisionObject(c->object.get());
    if (c->watched) c->watched->unwatchTransform(c);
    c->watched = nullptr;
    c->moved = c->seamsStale = c->parked = false;
    c->object.reset();
    c->shape.reset();
    c->world = nullptr;
    c->inWorld = c->pending = false;
    c->body = nullptr;
    c->childIndex = -1;
    c->neighbours.clear();
  }
  for (BodyImpl* b : bodies_) {
    if (b->inWorld) world_->removeRigidBody(b->body.get());
    b->body.reset();
    b->compound.reset();
    b->empty.reset();
    b->solids.clear();
    b->triggers.clear();
    b->world = nullptr;
    b->inWorld = b->pending = b->rebuild = b->killed = b->frozen = false;
    b->rest.haveCore = b->rest.haveDeep = false;
  }
  frozen_.clear();
  joints_.clear();
  colliders_.clear();
  bodies_.clear();
  pendingColliders_.clear();
  pendingBodies_.clear();
  pendingJoints_.clear();
  moved_.clear();
  stale_.clear();
  parked_.clear();
  parkedByX_.clear();
  parkedRadius_ = 0.0f;
  carried_.clear();
  follow_.clear();
  pairs_.clear();
  current_.clear();
  events_.clear();
  removed_.clear();
  nextSerial_ = 1;
  nextJointSerial_ = 1;
  // A fresh Bullet world: solver seeds, pair caches and manifold pools start over (determinism).
  destroyWorld();
  createWorld();
}

void PhysicsWorld::Impl::setGravity(Vec3 g) {
  thawAll();
  gravity = g;
  world_->setGravity(toBt(g));
  for (BodyImpl* b : bodies_)
    if (b->inWorld) applyGravity(b);
}

// ---- lifecycle ------------------------------------------------------------------------------

void PhysicsWorld::Impl::colliderWanted(ColliderImpl* c) {
  if (!c->world) {
    c->world = this;
    c->serial = nextSerial_++;
    colliders_.push_back(c);
    // A step's lists of colliders hold each collider once at most: their room grows here, as
    // colliders join the world, never in a step.
    if (moved_.capacity() < colliders_.size()) {
      const size_t room = colliders_.capacity();
      moved_.reserve(room);
      stale_.reserve(room);
      parked_.reserve(room);
      follow_.reserve(room);
    }
  }
  c->wanted = true;
  if (!c->inWorld && !c->pending) {
    c->pending = true;
    pendingColliders_.push_back(c);
  }
}

void PhysicsWorld::Impl::colliderGone(ColliderImpl* c, bool dispatchExits) {
  thawAll();
  c->wanted = false;
  if (c->pending) {
    c->pending = false;
    pendingColliders_.erase(std::remove(pendingColliders_.begin(), pendingColliders_.end(), c), pendingColliders_.end());
  }
  if (!c->inWorld) return;
  c->inWorld = false;
  ++c->epoch;
  if (c->watched) {
    c->watched->unwatchTransform(c);
    c->watched = nullptr;
  }
  if (c->moved) {
    moved_.erase(std::remove(moved_.begin(), moved_.end(), c), moved_.end());
    c->moved = false;
  }
  if (c->seamsStale) {
    stale_.erase(std::remove(stale_.begin(), stale_.end(), c), stale_.end());
    c->seamsStale = false;
  }
  if (c->parked) {
    parked_.erase(std::remove(parked_.begin(), parked_.end(), c), parked_.end());
    unindexParked(c);
    c->parked = c->leaving = false;
  }
  if (c->body && c->owner->isTrigger) carried_.erase(std::remove(carried_.begin(), carried_.end(), c), carried_.end());
  unlinkSeams(c);
  if (BodyImpl* b = c->body) {
    auto& list = c->owner->isTrigger ? b->triggers : b->solids;
    list.erase(std::remove(list.begin(), list.end(), c), list.end());
    if (!c->owner->isTrigger && !b->leaving) rebuildBody(b);
  }
  removeColliderObject(c);
  c->body = nullptr;
  c->childIndex = -1;
  dropPairs(c, dispatchExits);
}

void PhysicsWorld::Impl::removeColliderObject(ColliderImpl* c) {
  if (c->object) {
    world_->removeCollisionObject(c->object.get());
    c->object.reset();
  }
  c->shape.reset();
}

void PhysicsWorld::Impl::bodyWanted(BodyImpl* b) {
  if (!b->world) {
    b->world = this;
    b->serial = nextSerial_++;
    bodies_.push_back(b);
    if (frozen_.capacity() < bodies_.size()) frozen_.reserve(bodies_.capacity());  // never grown in a step
  }
  b->wanted = true;
  if (!b->inWorld && !b->pending) {
    b->pending = true;
    pendingBodies_.push_back(b);
  }
}

void PhysicsWorld::Impl::bodyGone(BodyImpl* b, bool dispatchExits) {
  thawAll();
  b->wanted = false;
  if (b->pending) {
    b->pending = false;
    pendingBodies_.erase(std::remove(pendingBodies_.begin(), pendingBodies_.end(), b), pendingBodies_.end());
  }
  if (!b->inWorld) return;
  for (JointImpl* j : joints_) {
    if (j->bodyA != b && j->bodyB != b) continue;
    removeJointConstraint(j);
    if (j->wanted && !j->pending) {
      j->pending = true;
      pendingJoints_.push_back(j);
    }
  }
  b->leaving = true;
  // Its colliders leave with it; those still wanted come back at the next step (as statics, or
  // under another body).
  while (!b->solids.empty() || !b->triggers.empty()) {
    ColliderImpl* c = !b->solids.empty() ? b->solids.back() : b->triggers.back();
    colliderGone(c, dispatchExits);
    if (c->owner && c->owner->node() && !c->owner->destroyRequested() && c->owner->node()->activeInHierarchy())
      colliderWanted(c);
  }
  b->leaving = false;
  // A body that comes back starts at rest, unless code gives it a velocity while it is out.
  b->pendingVelocity = {};
  b->pendingAngularVelocity = {};
  world_->removeRigidBody(b->body.get());
  b->body.reset();
  b->compound.reset();
  b->empty.reset();
  b->inWorld = false;
  b->killed = false;
}

void PhysicsWorld::Impl::jointWanted(JointImpl* j) {
  if (!j->world) {
    j->world = this;
    joints_.push_back(j);
  }
  j->wanted = true;
  if (!j->constraint && !j->pending) {
    j->pending = true;
    pendingJoints_.push_back(j);
  }
}

void PhysicsWorld::Impl::jointGone(JointImpl* j) {
  thawAll();
  j->wanted = false;
  if (j->pending) {
    j->pending = false;
    pendingJoints_.erase(std::remove(pendingJoints_.begin(), pendingJoints_.end(), j), pendingJoints_.end());
  }
  removeJointConstraint(j);
}

void PhysicsWorld::Impl::removeJointConstraint(JointImpl* j) {
  if (!j->constraint) return;
  world_->removeConstraint(j->constraint.get());
  j->constraint.reset();
  j->bodyA = j->bodyB = nullptr;
}

void PhysicsWorld::Impl::forget(ColliderImpl* c) {
  colliderGone(c, false);
  colliders_.erase(std::remove(colliders_.begin(), colliders_.end(), c), colliders_.end());
  c->world = nullptr;
}

void PhysicsWorld::Impl::forget(BodyImpl* b) {
  bodyGone(b, false);
  bodies_.erase(std::remove(bodies_.begin(), bodies_.end(), b), bodies_.end());
  b->world = nullptr;
}

void PhysicsWorld::Impl::forget(JointImpl* j) {
  jointGone(j);
  joints_.erase(std::remove(joints_.begin(), joints_.end(), j), joints_.end());
  j->world = nullptr;
}

// ---- entering the world ----------------------------------------------------------------------

std::unique_ptr<btCollisionShape> PhysicsWorld::Impl::makeShape(const Collider& c, Vec3 scale) const {
  Vec3 s = maxAbs(scale);
  if (const auto* box = dynamic_cast<const BoxCollider*>(&c)) {
    Vec3 half = Vec3::scale(maxAbs(box->size), s) * 0.5f;
    auto shape = std::make_unique<SeamBoxShape>(btVector3(half.x, half.y, half.z));
    // Bullet's box rounds its corners by the margin; thin boxes need a thinner one.
    float smallest = std::min({half.x, half.y, half.z});
    if (smallest < 0.04f * 2.0f) shape->setMargin(std::max(smallest * 0.5f, 0.001f));
    return shape;
  }
  if (const auto* sphere = dynamic_cast<const SphereCollider*>(&c)) {
    float k = std::max({s.x, s.y, s.z});
    return std::make_unique<btSphereShape>(std::max(std::fabs(sphere->radius) * k, 1e-4f));
  }
  return nullptr;
}

void PhysicsWorld::Impl::flushPending() {
  if (pendingBodies_.empty() && pendingColliders_.empty() && pendingJoints_.empty()) return;
  thawAll();  // what comes in may touch a frozen body
  for (size_t i = 0; i < pendingBodies_.size(); ++i) {
    BodyImpl* b = pendingBodies_[i];
    b->pending = false;
    if (b->wanted && !b->inWorld) enterBody(b);
  }
  pendingBodies_.clear();
  // Entries re-queued on the way (their body is not in yet) stay for the next step.
  size_t n = pendingColliders_.size();
  for (size_t i = 0; i < n; ++i) {
    ColliderImpl* c = pendingColliders_[i];
    if (!c->pending) continue;
    c->pending = false;
    if (c->wanted && !c->inWorld) enterCollider(c);
  }
  pendingColliders_.erase(pendingColliders_.begin(), pendingColliders_.begin() + static_cast<std::ptrdiff_t>(n));
  for (BodyImpl* b : bodies_)
    if (b->inWorld && b->rebuild) rebuildBody(b);
  size_t w = 0;
  for (size_t i = 0; i < pendingJoints_.size(); ++i) {
    JointImpl* j = pendingJoints_[i];
    if (j->wanted && !j->constraint) enterJoint(j);
    if (j->wanted && !j->constraint)
      pendingJoints_[w++] = j;  // its bodies are not in the world yet
    else
      j->pending = false;
  }
  pendingJoints_.resize(w);
}

void PhysicsWorld::Impl::enterBody(BodyImpl* b) {
  RigidBody* rb = b->owner;
  Node* n = rb->node();
  b->empty = std::make_unique<btEmptyShape>();
  btRigidBody::btRigidBodyConstructionInfo info(rb->isKinematic ? 0.0f : std::max(rb->mass, 1e-4f), nullptr, b->empty.get());
  info.m_linearDamping = std::clamp(rb->linearDamping, 0.0f, 1.0f);
  info.m_angularDamping = std::clamp(rb->angularDamping, 0.0f, 1.0f);
  b->body = std::make_unique<btRigidBody>(info);
  btRigidBody* body = b->body.get();
  body->setUserIndex(static_cast<int>(ObjectKind::Body));
  body->setUserPointer(b);
  Vec3 p = n->position();
  Quat q = n->rotation().normalized();
  btTransform t(toBt(q), toBt(p));
  body->setWorldTransform(t);
  body->setInterpolationWorldTransform(t);
  if (rb->isKinematic) body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
  body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
  if (rb->neverSleep || rb->isKinematic) body->setActivationState(DISABLE_DEACTIVATION);
  b->previousPosition = b->currentPosition = p;
  b->previousRotation = b->currentRotation = q;
  b->seenVersion = n->transformVersion();
  b->inWorld = true;
  b->killed = false;
  b->rebuild = true;
  b->solids.clear();
  b->triggers.clear();
  world_->addRigidBody(body, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
  if (!rb->isKinematic) {
    body->setLinearVelocity(toBt(b->pendingVelocity));
    body->setAngularVelocity(toBt(b->pendingAngularVelocity));
  }
  applyGravity(b);
  applyFactors(b);
  // Colliders that entered as statics before their body woke move over to it.
  for (ColliderImpl* c : colliders_) {
    if (!c->inWorld || c->body || !c->owner->node()) continue;
    RigidBody* attached = c->owner->attachedRigidbody();
    if (attached && attached->impl() == b) {
      colliderGone(c, true);
      colliderWanted(c);
    }
  }
}

void PhysicsWorld::Impl::enterCollider(ColliderImpl* c) {
  Collider* col = c->owner;
  Node* n = col->node();
  c->seenScale = n->lossyScale();
  c->seenVersion = n->transformVersion();
  c->shape = makeShape(*col, c->seenScale);
  if (!c->shape) return;
  c->box = dynamic_cast<BoxCollider*>(col) != nullptr;
  c->radius = boundingRadius(*c->shape);
  c->centre = col->center;
  RigidBody* attached = col->attachedRigidbody();
  BodyImpl* b = attached ? attached->impl() : nullptr;
  if (b && !b->inWorld) {
    if (b->wanted) {
      // Its body enters first; try again next step.
      c->shape.reset();
      c->pending = true;
      pendingColliders_.push_back(c);
      return;
    }
    b = nullptr;
  }
  c->inWorld = true;
  c->body = b;
  if (b && !col->isTrigger) {
    c->childIndex = static_cast<int>(b->solids.size());
    b->solids.push_back(c);
    b->rebuild = true;
    return;
  }
  auto obj = std::make_unique<btCollisionObject>();
  obj->setCollisionShape(c->shape.get());
  obj->setWorldTransform(colliderWorldTransform(*col));
  obj->setInterpolationWorldTransform(obj->getWorldTransform());
  obj->setUserIndex(static_cast<int>(ObjectKind::Collider));
  obj->setUserPointer(c);
  obj->setFriction(col->friction);
  obj->setRestitution(col->restitution);
  int flags = b ? btCollisionObject::CF_KINEMATIC_OBJECT : btCollisionObject::CF_STATIC_OBJECT;
  if (col->isTrigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
  obj->setCollisionFlags(flags);
  // Carried volumes move every step; static ones only when code moves them (their bounds are
  // refreshed then), so Bullet need not refresh them every step.
  obj->setActivationState(b ? DISABLE_DEACTIVATION : ISLAND_SLEEPING);
  c->object = std::move(obj);
  world_->addCollisionObject(c->object.get(), btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
  if (b) {
    b->triggers.push_back(c);
    auto at = std::lower_bound(carried_.begin(), carried_.end(), c,
                               [](const ColliderImpl* x, const ColliderImpl* y) { return x->serial < y->serial; });
    carried_.insert(at, c);
    return;
  }
  // A static collider: looked at when code moves its node.
  n->watchTransform(c);
  c->watched = n;
  if (!col->isTrigger && c->box) {
    // A box moved by script relinks its seams every step; room for the neighbours it may meet
    // keeps that step free of allocations.
    c->neighbours.reserve(16);
    relinkSeams(c);
  }
}

void PhysicsWorld::Impl::rebuildBody(BodyImpl* b) {
  b->rebuild = false;
  btRigidBody* body = b->body.get();
  RigidBody* rb = b->owner;
  Node* n = rb->node();
  world_->removeRigidBody(body);
  b->compound.reset();
  btCollisionShape* shape = b->empty.get();
  const Collider* first = b->solids.empty() ? nullptr : b->solids.front()->owner;
  bool single = b->solids.size() == 1 && first->node() == n && first->center == Vec3{};
  if (single) {
    shape = b->solids.front()->shape.get();
    b->solids.front()->childIndex = 0;
  } else if (!b->solids.empty()) {
    b->compound = std::make_unique<btCompoundShape>(false, static_cast<int>(b->solids.size()));
    btTransform bodyT = body->getWorldTransform();
    btTransform inv = btTransform(toBt(n->rotation().normalized()), toBt(n->position())).inverse();
    for (size_t i = 0; i < b->solids.size(); ++i) {
      ColliderImpl* c = b->solids[i];
      c->childIndex = static_cast<int>(i);
      b->compound->addChildShape(inv * colliderWorldTransform(*c->owner), c->shape.get());
    }
    (void)bodyT;
    shape = b->compound.get();
  }
  body->setCollisionShape(shape);
  if (first) {
    body->setFriction(first->friction);
    body->setRestitution(first->restitution);
  }
  if (!rb->isKinematic) {
    float mass = std::max(rb->mass, 1e-4f);
    btVector3 inertia(0, 0, 0);
    if (shape != b->empty.get()) shape->calculateLocalInertia(mass, inertia);
    body->setMassProps(mass, inertia);
    body->updateInertiaTensor();
  }
  if (rb->continuous && shape != b->empty.get()) {
    btVector3 lo, hi;
    shape->getAabb(btTransform::getIdentity(), lo, hi);
    btVector3 ext = hi - lo;
    float thinnest = std::min({ext.x(), ext.y(), ext.z()});
    if (shape->getShapeType() == SPHERE_SHAPE_PROXYTYPE) {
      // A ball is swept as itself: a smaller sphere lets it sink by the difference into what it
      // lands on or runs into (the foot of a ramp) before the contact takes hold. It is swept
      // whenever it moves at all, so that slow landings sit as well as fast ones.
      body->setCcdMotionThreshold(0.01f);
      body->setCcdSweptSphereRadius(static_cast<btSphereShape*>(shape)->getRadius());
    } else {
      body->setCcdMotionThreshold(thinnest * 0.25f);
      body->setCcdSweptSphereRadius(thinnest * 0.4f);
    }
  }
  world_->addRigidBody(body, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
  applyGravity(b);
  applyFactors(b);
  if (broadphase_ && body->getBroadphaseHandle())
    broadphase_->getOverlappingPairCache()->cleanProxyFromPairs(body->getBroadphaseHandle(), dispatcher_.get());
}

void PhysicsWorld::Impl::enterJoint(JointImpl* j) {
  HingeJoint* h = j->owner;
  Node* n = h->node();
  RigidBody* rbA = n->getComponent<RigidBody>();
  if (!rbA || !rbA->impl()->inWorld) return;
  BodyImpl* a = rbA->impl();
  BodyImpl* bImpl = nullptr;
  if (Node* other = h->connected.get()) {
    RigidBody* rbB = other->getComponent<RigidBody>();
    if (rbB) {
      if (!rbB->impl()->inWorld) return;
      bImpl = rbB->impl();
    }
  }
  Vec3 pivotA = Vec3::scale(h->anchor, n->lossyScale());
  Vec3 axisA = h->axis.normalized();
  if (axisA.lengthSquared() == 0.0f) axisA = {0.0f, 0.0f, 1.0f};
  btRigidBody* bodyA = a->body.get();
  if (bImpl) {
    btRigidBody* bodyB = bImpl->body.get();
    btTransform ta = bodyA->getWorldTransform();
    btTransform tb = bodyB->getWorldTransform();
    btVector3 worldPivot = ta * toBt(pivotA);
    btVector3 worldAxis = ta.getBasis() * toBt(axisA);
    btVector3 pivotB = tb.inverse() * worldPivot;
    btVector3 axisB = tb.getBasis().transpose() * worldAxis;
    j->constraint = std::make_unique<btHingeConstraint>(*bodyA, *bodyB, toBt(pivotA), pivotB, toBt(axisA), axisB);
  } else {
    j->constraint = std::make_unique<btHingeConstraint>(*bodyA, toBt(pivotA), toBt(axisA));
  }
  if (h->useLimits) j->constraint->setLimit(h->minAngle * kDegToRad, h->maxAngle * kDegToRad);
  j->constraint->setUserConstraintId(static_cast<int>(nextJointSerial_++));  // the joints' solving order
  world_->addConstraint(j->constraint.get(), true);
  j->bodyA = a;
  j->bodyB = bImpl;
  wake(a);
}

// ---- body control ----------------------------------------------------------------------------

void PhysicsWorld::Impl::wake(BodyImpl* b) {
  if (!b->inWorld) return;
  if (b->frozen) thaw(b);
  btRigidBody* body = b->body.get();
  if (b->killed) {
    b->killed = false;
    body->forceActivationState(ACTIVE_TAG);
  }
  if (b->owner->neverSleep || b->owner->isKinematic)
    body->forceActivationState(DISABLE_DEACTIVATION);
  else
    body->activate(true);
}

void PhysicsWorld::Impl::applyGravity(BodyImpl* b) {
  // Bullet overwrites a body's own gravity when it is added or when the world's changes, unless
  // the body opts out; every body opts out and gets its gravity from here.
  b->body->setGravity(b->owner->useGravity() ? toBt(gravity) : btVector3(0, 0, 0));
}

void PhysicsWorld::Impl::applyFactors(BodyImpl* b) {
  const RigidBody* rb = b->owner;
  btVector3 angular = rb->freezeRotation() ? btVector3(0, 0, 0) : btVector3(1, 1, 1);
  btVector3 linear(1, 1, 1);
  if (rb->lockZ) {
    linear.setZ(0);
    angular.setX(0);
    angular.setY(0);
  }
  b->body->setLinearFactor(linear);
  b->body->setAngularFactor(angular);
}

// ---- the step --------------------------------------------------------------------------------

void PhysicsWorld::Impl::teleport(BodyImpl* b) {
  btRigidBody* body = b->body.get();
  Node* n = b->owner->node();
  Vec3 p = n->position();
  Quat q = n->rotation().normalized();
  btTransform t(toBt(q), toBt(p));
  body->setWorldTransform(t);
  body->setInterpolationWorldTransform(t);
  body->setInterpolationLinearVelocity(body->getLinearVelocity());
  body->setInterpolationAngularVelocity(body->getAngularVelocity());
  body->clearForces();
  b->previousPosition = b->currentPosition = p;
  b->previousRotation = b->currentRotation = q;
  world_->updateSingleAabb(body);
  // Contacts cached at the old place mean nothing at the new one.
  broadphase_->getOverlappingPairCache()->cleanProxyFromPairs(body->getBroadphaseHandle(), dispatcher_.get());
  wake(b);
}

// The x spans near a body: around each body in the world (where the broadphase has it and, when
// code has just moved it, where it is going). Sleeping bodies count: the broadphase pairs them too.
void PhysicsWorld::Impl::findReach() {
  reach_.clear();
  for (BodyImpl* b : bodies_) {
    if (!b->inWorld) continue;
    const btBroadphaseProxy* px = b->body->getBroadphaseHandle();
    if (!px) continue;
    reach_.push_back({px->m_aabbMin.x() - kReach, px->m_aabbMax.x() + kReach});
    for (const ColliderImpl* t : b->triggers) {
      // A volume the body carries (it may reach far past the body) meets what it overlaps.
      if (const btBroadphaseProxy* tp = t->object ? t->object->getBroadphaseHandle() : nullptr)
        reach_.push_back({tp->m_aabbMin.x() - kReach, tp->m_aabbMax.x() + kReach});
    }
    const Node* n = b->owner->node();
    if (n->transformVersion() != b->seenVersion) {
      const float x = n->position().x, half = (px->m_aabbMax.x() - px->m_aabbMin.x()) * 0.5f;
      reach_.push_back({x - half - kReach, x + half + kReach});
    }
  }
  // Overlapping spans as one: every collider moved by code is tested against them at every step.
  std::sort(reach_.begin(), reach_.end(), [](const Span& a, const Span& b) { return a.lo < b.lo; });
  size_t merged = 0;
  for (size_t k = 0; k < reach_.size(); ++k) {
    if (merged > 0 && reach_[k].lo <= reach_[merged - 1].hi)
      reach_[merged - 1].hi = std::max(reach_[merged - 1].hi, reach_[k].hi);
    else
      reach_[merged++] = reach_[k];
  }
  reach_.resize(merged);
}

// The spans findReach would give the next step, from where things are now: each body's leaf, the
// volumes it carries, and its node (code may have moved it since the last step). A body that has
// not entered the world yet counts at its node.
bool PhysicsWorld::Impl::nearBody(float lo, float hi) const {
  const auto meets = [lo, hi](float a, float b) { return b >= lo && a <= hi; };
  const auto near = [&](const BodyImpl* b) {
    if (!b->owner) return false;
    const btBroadphaseProxy* px = b->inWorld && b->body ? b->body->getBroadphaseHandle() : nullptr;
    const float half = px ? (px->m_aabbMax.x() - px->m_aabbMin.x()) * 0.5f : 0.0f;
    const float x = b->owner->node()->position().x;
    if (meets(x - half, x + half)) return true;
    if (!px) return false;
    if (meets(px->m_aabbMin.x(), px->m_aabbMax.x())) return true;
    for (const ColliderImpl* t : b->triggers)
      if (const btBroadphaseProxy* tp = t->object ? t->object->getBroadphaseHandle() : nullptr)
        if (meets(tp->m_aabbMin.x(), tp->m_aabbMax.x())) return true;
    return false;
  };
  for (const BodyImpl* b : bodies_)
    if (near(b)) return true;
  for (const BodyImpl* b : pendingBodies_)
    if (b && near(b)) return true;
  return false;
}

void PhysicsWorld::Impl::nearSpans(float reach, std::vector<std::pair<float, float>>& out) const {
  const auto add = [&](const BodyImpl* b) {
    if (!b || !b->owner) return;
    const btBroadphaseProxy* px = b->inWorld && b->body ? b->body->getBroadphaseHandle() : nullptr;
    const float half = px ? (px->m_aabbMax.x() - px->m_aabbMin.x()) * 0.5f : 0.0f;
    const float x = b->owner->node()->position().x;
    out.emplace_back(x - half - reach, x + half + reach);
    if (!px) return;
    out.emplace_back(px->m_aabbMin.x() - reach, px->m_aabbMax.x() + reach);
    for (const ColliderImpl* t : b->triggers)
      if (const btBroadphaseProxy* tp = t->object ? t->object->getBroadphaseHandle() : nullptr)
        out.emplace_back(tp->m_aabbMin.x() - reach, tp->m_aabbMax.x() + reach);
  };
  for (const BodyImpl* b : bodies_) add(b);
  for (const BodyImpl* b : pendingBodies_) add(b);
}

float PhysicsWorld::Impl::reachX(const ColliderImpl* c) const {
  // From what the collider keeps at hand (a step tests every collider moved by code).
  const Node* n = c->watched ? c->watched : c->owner->node();
  return c->centre == Vec3{} ? n->position().x : n->localToWorld().transformPoint(c->centre).x;
}

bool PhysicsWorld::Impl::inReach(const ColliderImpl* c) const {
  const float x = reachX(c);
  for (const Span& s : reach_)
    if (x + c->radius >= s.lo && x - c->radius <= s.hi) return true;
  return false;
}

void PhysicsWorld::Impl::indexParked(ColliderImpl* c) {
  c->parkedX = reachX(c);
  parkedRadius_ = std::max(parkedRadius_, c->radius);
  const ParkedAt at{c->parkedX, c};
  parkedByX_.insert(std::upper_bound(parkedByX_.begin(), parkedByX_.end(), at, [](const ParkedAt& a, const ParkedAt& b) { return a.x < b.x; }), at);
}

void PhysicsWorld::Impl::unindexParked(ColliderImpl* c) {
  auto it = std::lower_bound(parkedByX_.begin(), parkedByX_.end(), c->parkedX, [](const ParkedAt& p, float x) { return p.x < x; });
  while (it != parkedByX_.end() && it->c != c) ++it;
  if (it != parkedByX_.end()) parkedByX_.erase(it);
}

void PhysicsWorld::Impl::placeLeaf(ColliderImpl* c, bool findPairs) {
  // The bounds Bullet gives an object (its shape's, widened by the contact threshold), set as they
  // are: Bullet pads a moving leaf and moves it only once it leaves the padding, so where the
  // leaf is would depend on every earlier move, and with it which pairs exist (a box's seams
  // reach past its own bounds, so a pair that exists can touch). A collider moved by code sits
  // exactly where it is.
  btCollisionObject* o = c->object.get();
  btVector3 lo, hi;
  o->getCollisionShape()->getAabb(o->getWorldTransform(), lo, hi);
  const btVector3 threshold(gContactBreakingThreshold, gContactBreakingThreshold, gContactBreakingThreshold);
  broadphase_->place(o->getBroadphaseHandle(), lo - threshold, hi + threshold, findPairs, dispatcher_.get());
  c->parked = false;
}

void PhysicsWorld::Impl::rescale(ColliderImpl* c) {
  const Vec3 scale = (c->watched ? c->watched : c->owner->node())->lossyScale();
  if (scale == c->seenScale) return;
  c->seenScale = scale;
  auto shape = makeShape(*c->owner, scale);
  c->object->setCollisionShape(shape.get());
  c->shape = std::move(shape);
  c->radius = boundingRadius(*c->shape);
  broadphase_->getOverlappingPairCache()->cleanProxyFromPairs(c->object->getBroadphaseHandle(), dispatcher_.get());
}

void PhysicsWorld::Impl::follow(ColliderImpl* c, bool near, bool movedNow) {
  Node* n = c->owner->node();
  if (c->body) {
    // Carried trigger volumes sit wherever their node is (written back after every step).
    c->object->setWorldTransform(colliderWorldTransform(*c->owner));
    world_->updateSingleAabb(c->object.get());
    return;
  }
  if (n->transformVersion() == c->seenVersion) return;
  if (window && !near) {
    // Far from every body, with the activity window: nothing of it is looked at (not even where
    // its node went) until a body comes near; followScript then follows it in full.
    if (!c->parked) {
      c->parked = true;
      parked_.push_back(c);
      indexParked(c);
    }
    if (c->isStaticBox() && !c->seamsStale) {
      c->seamsStale = true;
      stale_.push_back(c);
    }
    return;
  }
  const bool wasFar = c->parked;
  c->seenVersion = n->transformVersion();
  const bool pushes = movedNow && near && c->isStaticBox();
  const btTransform before = c->object->getWorldTransform();
  const btVector3 halfBefore = pushes ? c->seamShape()->getHalfExtentsWithMargin() : btVector3(0, 0, 0);
  rescale(c);
  c->centre = c->owner->center;
  c->object->setWorldTransform(colliderWorldTransform(*c->owner));
  if (near) {
    placeLeaf(c, true);
    if (c->isStaticBox()) relinkSeams(c);
    if (pushes && c->isStaticBox()) pushBallsOut(c, before, halfBefore, wasFar);
    return;
  }
  // Far from every body (the activity window off): nothing can meet it within this step. Its leaf
  // moves but the tree is not searched for pairs, and its seams wait for a body to come near.
  placeLeaf(c, false);
  if (c->isStaticBox() && !c->seamsStale) {
    c->seamsStale = true;
    stale_.push_back(c);
  }
}

// Brings Bullet up to date with what code moved: the carried volumes and the static colliders
// moved since the last step, in creation order as a pass over every collider would; a static
// collider that code never moves costs nothing per step wherever it is.
void PhysicsWorld::Impl::followScript() {
  findReach();
  follow_.clear();
  follow_.insert(follow_.end(), carried_.begin(), carried_.end());
  // Colliders waiting outside the window: those a body came near (or all, with the window off)
  // are followed again, in the order they were parked, and in the order below when code moved
  // them this step. Only the moved ones and those the reach spans cover by their place are
  // tested; the rest have not moved and no body is near them.
  bool leaving = !window && !parked_.empty();
  if (window) {
    for (ColliderImpl* c : moved_) {
      if (!c->moved || !c->parked) continue;
      // A collider scaled while it waits is tested at its new size (it may now reach a body).
      rescale(c);
      if (inReach(c)) {
        c->leaving = leaving = true;
      } else {
        c->moved = false;  // still far: the move is seen when it is followed again
        unindexParked(c);
        indexParked(c);
      }
    }
    for (const Span& s : reach_) {
      const float lo = s.lo - parkedRadius_ - 1.0f, hi = s.hi + parkedRadius_ + 1.0f;
      auto it = std::lower_bound(parkedByX_.begin(), parkedByX_.end(), lo, [](const ParkedAt& p, float x) { return p.x < x; });
      for (; it != parkedByX_.end() && it->x <= hi; ++it) {
        ColliderImpl* c = it->c;
        if (c->parked && !c->moved && !c->leaving && inReach(c)) c->leaving = leaving = true;
      }
    }
  }
  if (leaving) {
    size_t waiting = 0;
    for (ColliderImpl* c : parked_) {
      if (!c->parked) continue;
      if (window && !c->leaving) {
        parked_[waiting++] = c;
        continue;
      }
      c->leaving = false;
      unindexParked(c);
      if (c->moved) {
        c->moved = false;
        follow_.push_back(c);
      } else {
        follow(c, window || inReach(c), false);
      }
    }
    parked_.resize(waiting);
  }
  for (ColliderImpl* c : moved_) {
    if (!c->moved) continue;  // dealt with above
    c->moved = false;
    if (!c->inWorld || !c->object || c->body) continue;
    // With the activity window a collider moved far from every body only waits: nothing it does
    // depends on the others, so it needs no place in the order below.
    if (window && !inReach(c))
      follow(c, false);
    else
      follow_.push_back(c);
  }
  moved_.clear();
  std::sort(follow_.begin(), follow_.end(), [](const ColliderImpl* x, const ColliderImpl* y) { return x->serial < y->serial; });
  for (ColliderImpl* c : follow_) follow(c, c->body || inReach(c));
  // Boxes moved while far take up their seams once a body comes near.
  size_t kept = 0;
  for (ColliderImpl* c : stale_) {
    if (!c->parked && inReach(c)) {
      c->seamsStale = false;
      relinkSeams(c);
    } else {
      stale_[kept++] = c;
    }
  }
  stale_.resize(kept);
  for (BodyImpl* b : bodies_) {
    if (!b->inWorld) continue;
    Node* n = b->owner->node();
    if (n->transformVersion() == b->seenVersion) continue;
    b->seenVersion = n->transformVersion();
    if (b->dynamic()) {
      teleport(b);
    } else {
      // Kinematic: Bullet derives its velocity from the move over the step.
      Vec3 p = n->position();
      Quat q = n->rotation().normalized();
      b->body->setWorldTransform(btTransform(toBt(q), toBt(p)));
      b->previousPosition = b->currentPosition;
      b->previousRotation = b->currentRotation;
      b->currentPosition = p;
      b->currentRotation = q;
    }
  }
}

namespace {

// Signed distance from `p` to a box (negative inside) and the box's outward normal there.
btScalar boxDistance(const btTransform& t, const btVector3& half, const btVector3& p, btVector3& normal) {
  const btVector3 c = t.invXform(p);
  btVector3 closest(0, 0, 0);
  bool outside = false;
  for (int i = 0; i < 3; ++i) {
    closest[i] = std::clamp(c[i], -half[i], half[i]);
    outside = outside || closest[i] != c[i];
  }
  if (outside) {
    const btVector3 d = c - closest;
    const btScalar len = d.length();
    normal = t.getBasis() * (d / len);
    return len;
  }
  int axis = 0;
  btScalar best = half[0] - std::fabs(c[0]);
  for (int i = 1; i < 3; ++i) {
    const btScalar d = half[i] - std::fabs(c[i]);
    if (d < best) {
      best = d;
      axis = i;
    }
  }
  btVector3 local(0, 0, 0);
  local[axis] = c[axis] >= 0 ? 1.0f : -1.0f;
  normal = t.getBasis() * local;
  return -best;
}

}  // namespace

void PhysicsWorld::Impl::pushBallsOut(ColliderImpl* c, const btTransform& before, const btVector3& halfBefore, bool wasFar) {
  // A box moved by code (a lift, a turning plank) goes where its node is in one jump at the
  // start of the step, so whatever rests on it would start the step sunk into it by that move
  // and come out only over the next steps, by the solver's error correction. A ball the move
  // reaches is pushed out along the box's face by as much as the move sank it: a ball on a
  // rising lift rides on its top face. Only the push: the ball keeps its velocity, and a box
  // moving away (a lift going down) leaves it to fall.
  const btTransform& after = c->object->getWorldTransform();
  const btVector3 half = c->seamShape()->getHalfExtentsWithMargin();
  // The box's leaf, just placed: its bounds hold the box with the contact threshold to spare, far
  // more than rounding puts into the distance below, so a ball whose centre is more than its
  // radius outside them is not in the box.
  const btBroadphaseProxy* leaf = c->object->getBroadphaseHandle();
  for (BodyImpl* b : bodies_) {
    if (!b->inWorld || !b->dynamic() || b->killed) continue;
    btRigidBody* body = b->body.get();
    const btCollisionShape* shape = body->getCollisionShape();
    if (!shape || shape->getShapeType() != SPHERE_SHAPE_PROXYTYPE) continue;
    const btScalar radius = static_cast<const btSphereShape*>(shape)->getRadius();
    const btVector3& centre = body->getWorldTransform().getOrigin();
    if (leaf) {
      const btVector3 r(radius, radius, radius);
      const btVector3 lo = leaf->m_aabbMin - r, hi = leaf->m_aabbMax + r;
      if (centre.x() < lo.x() || centre.y() < lo.y() || centre.z() < lo.z() || centre.x() > hi.x() || centre.y() > hi.y() ||
          centre.z() > hi.z())
        continue;
    }
    btTransform t = body->getWorldTransform();
    btVector3 normal(0, 0, 0);
    const btScalar now = boxDistance(after, half, t.getOrigin(), normal) - radius;
    if (now >= 0) continue;
    btVector3 unused(0, 0, 0);
    // Where a box that was out of every body's reach last step was does not matter: no ball was
    // in it (and it may not have been followed there, see follow).
    const btScalar was = wasFar ? btScalar(1) : boxDistance(before, halfBefore, t.getOrigin(), unused) - radius;
    const btScalar push = std::min(was, btScalar(0)) - now;
    if (push <= 0) continue;
    if (b->frozen) thaw(b);
    t.setOrigin(t.getOrigin() + normal * push);
    body->setWorldTransform(t);
    world_->updateSingleAabb(body);
  }
}

void PhysicsWorld::Impl::writeBack() {
  for (BodyImpl* b : bodies_) {
    if (!b->inWorld || !b->dynamic() || b->killed) continue;
    btRigidBody* body = b->body.get();
    const btTransform& t = body->getWorldTransform();
    Vec3 p = fromBt(t.getOrigin());
    Quat q = fromBt(t.getRotation());
    b->previousPosition = b->currentPosition;
    b->previousRotation = b->currentRotation;
    Node* n = b->owner->node();
    if (!(p == b->currentPosition)) n->setPosition(p);
    if (q.x != b->currentRotation.x || q.y != b->currentRotation.y || q.z != b->currentRotation.z ||
        q.w != b->currentRotation.w)
      n->setRotation(q);
    b->currentPosition = p;
    b->currentRotation = q;
    b->seenVersion = n->transformVersion();
    if (p.y < killY) {
      // Out of the level: park it rather than let it fall for ever.
      body->setLinearVelocity(btVector3(0, 0, 0));
      body->setAngularVelocity(btVector3(0, 0, 0));
      body->forceActivationState(DISABLE_SIMULATION);
      b->killed = true;
    }
  }
}

ColliderImpl* PhysicsWorld::Impl::resolve(const btCollisionObject* o, int index) const {
  switch (kindOf(o)) {
    case ObjectKind::Collider: return static_cast<ColliderImpl*>(o->getUserPointer());
    case ObjectKind::Body: {
      auto* b = static_cast<BodyImpl*>(o->getUserPointer());
      if (b->solids.empty()) return nullptr;
      if (!b->compound) return b->solids.front();
      if (index < 0 || index >= static_cast<int>(b->solids.size())) return nullptr;
      return b->solids[static_cast<size_t>(index)];
    }
    default: return nullptr;
  }
}

void PhysicsWorld::Impl::gatherPairs() {
  current_.clear();
  int count = dispatcher_->getNumManifolds();
  for (int i = 0; i < count; ++i) {
    btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
    int points = m->getNumContacts();
    if (points == 0) continue;
    // Points are found before the step's motion. One the body is on is a touch; so is one it
    // was still short of (a predictive contact, or a point ahead of a ball closing in) once the
    // solver has pushed on it: the body got there during this step. Otherwise that touch would
    // be seen only after the next step, and a ball that a corner deflects within one step would
    // never be seen touching it at all.
    const bool predictive = world_->isPredictive(m);
    int touching = -1;
    for (int k = 0; k < points; ++k) {
      const btManifoldPoint& pt = m->getContactPoint(k);
      if (pt.getAppliedImpulse() > 0.0f || (!predictive && pt.getDistance() <= kTouchDistance)) {
        touching = k;
        break;
      }
    }
    if (touching < 0) continue;
    const btManifoldPoint& pt = m->getContactPoint(touching);
    ColliderImpl* a = resolve(m->getBody0(), pt.m_index0);
    ColliderImpl* b = resolve(m->getBody1(), pt.m_index1);
    if (!a || !b || a == b || !a->inWorld || !b->inWorld) continue;
    if (a->serial > b->serial) std::swap(a, b);
    Pair p;
    p.key = (static_cast<uint64_t>(a->serial) << 32) | b->serial;
    p.a = a;
    p.b = b;
    p.epochA = a->epoch;
    p.epochB = b->epoch;
    p.trigger = a->owner->isTrigger || b->owner->isTrigger;
    current_.push_back(p);
  }
  std::sort(current_.begin(), current_.end(), [](const Pair& x, const Pair& y) { return x.key < y.key; });
  current_.erase(std::unique(current_.begin(), current_.end(), [](const Pair& x, const Pair& y) { return x.key == y.key; }),
                 current_.end());
}

void PhysicsWorld::Impl::diffAndDispatch() {
  events_.clear();
  // Endings first, so that what is touched now has the last word.
  size_t i = 0, j = 0;
  while (i < pairs_.size()) {
    while (j < current_.size() && current_[j].key < pairs_[i].key) ++j;
    if (j >= current_.size() || current_[j].key != pairs_[i].key) events_.push_back({pairs_[i], Event::Exit});
    ++i;
  }
  i = 0;
  j = 0;
  while (j < current_.size()) {
    while (i < pairs_.size() && pairs_[i].key < current_[j].key) ++i;
    bool existed = i < pairs_.size() && pairs_[i].key == current_[j].key;
    if (!existed)
      events_.push_back({current_[j], Event::Enter});
    else if (current_[j].trigger)
      events_.push_back({current_[j], Event::Stay});
    ++j;
  }
  pairs_.swap(current_);
  dispatching_ = true;
  try {
    for (size_t e = 0; e < events_.size(); ++e) {
      const PendingEvent ev = events_[e];
      if (ev.event != Event::Exit && !stillValid(ev.pair)) continue;
      if (ev.event == Event::Exit && !(ev.pair.a->inWorld && ev.pair.b->inWorld && stillValid(ev.pair))) continue;
      deliver(ev.pair, ev.event);
    }
  } catch (...) {
    dispatching_ = false;
    throw;
  }
  dispatching_ = false;
}

bool PhysicsWorld::Impl::stillValid(const Pair& p) const {
  return p.a->inWorld && p.b->inWorld && p.a->epoch == p.epochA && p.b->epoch == p.epochB;
}

void PhysicsWorld::Impl::dropPairs(ColliderImpl* c, bool dispatchExits) {
  size_t start = removed_.size();
  size_t w = 0;
  for (size_t i = 0; i < pairs_.size(); ++i) {
    if (pairs_[i].a == c || pairs_[i].b == c)
      removed_.push_back(pairs_[i]);
    else
      pairs_[w++] = pairs_[i];
  }
  pairs_.resize(w);
  if (dispatchExits) {
    for (size_t i = start; i < removed_.size(); ++i) {
      Pair p = removed_[i];
      deliver(p, Event::Exit);
    }
  }
  removed_.resize(start);
}

namespace {

void callTrigger(Node* n, Collider& other, int event) {
  if (!n) return;
  const auto& comps = n->components();
  for (size_t i = 0; i < comps.size(); ++i) {
    Behaviour* b = comps[i]->asBehaviour();
    if (!hookable(b)) continue;
    switch (event) {
      case 0: guardHook(b, "onTriggerEnter", [&] { b->onTriggerEnter(other); }); break;
      case 1: guardHook(b, "onTriggerStay", [&] { b->onTriggerStay(other); }); break;
      default: guardHook(b, "onTriggerExit", [&] { b->onTriggerExit(other); }); break;
    }
  }
}

void callCollision(Node* n, const Collision& c, int event) {
  if (!n) return;
  const auto& comps = n->components();
  for (size_t i = 0; i < comps.size(); ++i) {
    Behaviour* b = comps[i]->asBehaviour();
    if (!hookable(b)) continue;
    if (event == 0)
      guardHook(b, "onCollisionEnter", [&] { b->onCollisionEnter(c); });
    else
      guardHook(b, "onCollisionExit", [&] { b->onCollisionExit(c); });
  }
}

Node* touchedNode(const ColliderImpl* c) {
  RigidBody* rb = c->owner->attachedRigidbody();
  return rb ? rb->node() : c->owner->node();
}

// A trigger volume reports to its own node only; a solid collider also to its body's node.
void reportTrigger(ColliderImpl* self, ColliderImpl* other, int event) {
  Node* own = self->owner->node();
  callTrigger(own, *other->owner, event);
  if (self->owner->isTrigger) return;
  RigidBody* rb = self->owner->attachedRigidbody();
  if (rb && rb->node() != own) callTrigger(rb->node(), *other->owner, event);
}

void reportContact(ColliderImpl* self, ColliderImpl* other, int event) {
  Collision c{touchedNode(other), other->owner};
  Node* own = self->owner->node();
  callCollision(own, c, event);
  RigidBody* rb = self->owner->attachedRigidbody();
  if (rb && rb->node() != own) callCollision(rb->node(), c, event);
}

}  // namespace

void PhysicsWorld::Impl::deliver(const Pair& p, Event e) {
  int event = e == Event::Enter ? 0 : (e == Event::Stay ? 1 : 2);
  if (p.trigger) {
    reportTrigger(p.a, p.b, event);
    reportTrigger(p.b, p.a, event);
  } else {
    if (e == Event::Stay) return;
    reportContact(p.a, p.b, event == 0 ? 0 : 1);
    reportContact(p.b, p.a, event == 0 ? 0 : 1);
  }
}

void PhysicsWorld::Impl::step(float dt) {
  if (!(dt > 0.0f)) return;
  flushPending();
  if (!frozen_.empty()) {
    if (!window || dt != frozenStep_) thawAll();
    else thawNear();
  }
  broadphase_->settle();
  followScript();
  world_->stepSimulation(dt, 0, dt);
  writeBack();
  if (window) freezeStill(dt);
  gatherPairs();
  diffAndDispatch();
}

// ---- bodies at rest far from everything ------------------------------------------------------

namespace {

// A body's motion after a step, every value a later step starts from (x, y, z of each vector).
int captureCore(const btRigidBody& b, float* out) {
  int n = 0;
  const auto v = [&](const btVector3& x) {
    out[n++] = x.x();
    out[n++] = x.y();
    out[n++] = x.z();
  };
  const auto t = [&](const btTransform& x) {
    for (int i = 0; i < 3; ++i) v(x.getBasis()[i]);
    v(x.getOrigin());
  };
  t(b.getWorldTransform());
  t(b.getInterpolationWorldTransform());
  v(b.getLinearVelocity());
  v(b.getAngularVelocity());
  v(b.getInterpolationLinearVelocity());
  v(b.getInterpolationAngularVelocity());
  v(b.getTotalForce());
  v(b.getTotalTorque());
  v(b.getPushVelocity());
  v(b.getTurnVelocity());
  v(b.getGravity());
  for (int i = 0; i < 3; ++i) v(b.getInvInertiaTensorWorld()[i]);
  out[n++] = b.getHitFraction();
  return n;
}

}  // namespace

// The contact points and hinges of `b` after a step, into `s`; false when it has any that keep it
// from being left alone: a contact with anything but a static collider, or a hinge to a body.
bool PhysicsWorld::Impl::captureDeep(const BodyImpl* b, RestState& s) const {
  const btCollisionObject* self = b->body.get();
  s.manifolds = 0;
  const int count = dispatcher_->getNumManifolds();
  for (int i = 0; i < count; ++i) {
    const btPersistentManifold* m = dispatcher_->getManifoldByIndexInternal(i);
    if (m->getBody0() != self && m->getBody1() != self) continue;
    const btCollisionObject* other = m->getBody0() == self ? m->getBody1() : m->getBody0();
    if (kindOf(other) != ObjectKind::Collider || static_cast<const ColliderImpl*>(other->getUserPointer())->body) return false;
    if (s.manifolds == RestState::kManifolds) return false;
    const int k = s.manifolds++;
    s.manifold[k] = m;
    s.points[k] = m->getNumContacts();
    for (int p = 0; p < s.points[k]; ++p) {
      btManifoldPoint copy = m->getContactPoint(p);
      copy.m_lifeTime = 0;  // counts the steps it has lived: nothing reads it
      std::memcpy(s.pointBytes[k][p], &copy, RestState::kPointBytes);
    }
  }
  s.joints = 0;
  for (const JointImpl* j : joints_) {
    if (j->bodyA != b && j->bodyB != b) continue;
    if (!j->constraint) continue;
    if (j->bodyB || s.joints == RestState::kJoints) return false;
    const int k = s.joints++;
    s.joint[k] = j->constraint.get();
    std::memcpy(s.jointBytes[k], j->constraint.get(), RestState::kJointBytes);
  }
  return true;
}

namespace {

bool sameDeep(const RestState& a, const RestState& b) {
  if (a.manifolds != b.manifolds || a.joints != b.joints) return false;
  for (int k = 0; k < a.manifolds; ++k) {
    if (a.manifold[k] != b.manifold[k] || a.points[k] != b.points[k]) return false;
    for (int p = 0; p < a.points[k]; ++p)
      if (std::memcmp(a.pointBytes[k][p], b.pointBytes[k][p], RestState::kPointBytes) != 0) return false;
  }
  for (int k = 0; k < a.joints; ++k)
    if (a.joint[k] != b.joint[k] || std::memcmp(a.jointBytes[k], b.jointBytes[k], RestState::kJointBytes) != 0) return false;
  return true;
}

}  // namespace

// Whether nothing that moves can reach `b` within the next step: no other body that is being
// stepped (where it is, where the broadphase has it, the volumes it carries, widened by more than
// it can travel in a step), no collider that code moved (`moved`) near it. A body frozen is looked
// at again before every step, so it is stepped again before anything can touch it.
bool PhysicsWorld::Impl::quietAround(const BodyImpl* b, const std::vector<ColliderImpl*>& moved, float dt) const {
  const btBroadphaseProxy* own = b->body->getBroadphaseHandle();
  if (!own) return false;
  const float lo = own->m_aabbMin.x() - kFreezeMargin, hi = own->m_aabbMax.x() + kFreezeMargin;
  const auto meets = [lo, hi](float a, float z, float widen) { return z + widen >= lo && a - widen <= hi; };
  for (const BodyImpl* o : bodies_) {
    if (o == b || !o->inWorld || o->killed || o->frozen || !o->body) continue;
    const btRigidBody* body = o->body.get();
    const btBroadphaseProxy* px = body->getBroadphaseHandle();
    if (!px) return false;
    // Four steps' travel at its speed now: a step's contacts change it by far less.
    const float widen = 4.0f * dt * body->getLinearVelocity().length();
    const float half = (px->m_aabbMax.x() - px->m_aabbMin.x()) * 0.5f;
    const float x = body->getWorldTransform().getOrigin().x();
    if (meets(px->m_aabbMin.x(), px->m_aabbMax.x(), widen) || meets(x - half, x + half, widen)) return false;
    for (const ColliderImpl* t : o->triggers)
      if (const btBroadphaseProxy* tp = t->object ? t->object->getBroadphaseHandle() : nullptr)
        if (meets(tp->m_aabbMin.x(), tp->m_aabbMax.x(), widen)) return false;
    const Node* n = o->owner->node();
    if (n->transformVersion() != o->seenVersion) {
      const float nx = n->position().x;
      if (meets(nx - half, nx + half, widen)) return false;
    }
  }
  if (!pendingBodies_.empty()) return false;
  for (const ColliderImpl* c : moved) {
    if (c->body || !c->inWorld || !c->object) continue;
    const float x = reachX(c);
    if (meets(x - c->radius, x + c->radius, 0.0f)) return false;
    if (const btBroadphaseProxy* cp = c->object->getBroadphaseHandle())
      if (meets(cp->m_aabbMin.x(), cp->m_aabbMax.x(), 0.0f)) return false;
  }
  return true;
}

// After a step: a body that never sleeps, which the step left exactly as the step before left it
// (every value of its motion, its contact points and hinges, bit for bit), with nothing that moves
// within reach, would be left so by every later step until something comes near: it is frozen
// (Bullet's simulation of it is switched off) and keeps its motion as it is.
void PhysicsWorld::Impl::freezeStill(float dt) {
  for (BodyImpl* b : bodies_) {
    if (!b->inWorld || b->killed || b->frozen || !b->dynamic() || !b->owner->neverSleep || !b->body) continue;
    btRigidBody* body = b->body.get();
    if (body->getActivationState() != DISABLE_DEACTIVATION) continue;
    RestState& r = b->rest;
    float core[RestState::kCore];
    const int n = captureCore(*body, core);
    if (!r.haveCore || r.coreCount != n || std::memcmp(core, r.core, sizeof(float) * static_cast<size_t>(n)) != 0) {
      std::memcpy(r.core, core, sizeof(float) * static_cast<size_t>(n));
      r.coreCount = n;
      r.haveCore = true;
      r.haveDeep = false;
      continue;
    }
    if (!captureDeep(b, restScratch_)) {
      r.haveDeep = false;
      continue;
    }
    if (r.haveDeep && sameDeep(r, restScratch_) && quietAround(b, follow_, dt)) {
      b->frozen = true;
      b->frozenDeactivation = body->getDeactivationTime();
      body->forceActivationState(DISABLE_SIMULATION);
      frozen_.push_back(b);
      frozenStep_ = dt;
      continue;
    }
    r.manifolds = restScratch_.manifolds;
    r.joints = restScratch_.joints;
    for (int k = 0; k < r.manifolds; ++k) {
      r.manifold[k] = restScratch_.manifold[k];
      r.points[k] = restScratch_.points[k];
      std::memcpy(r.pointBytes[k], restScratch_.pointBytes[k], RestState::kPointBytes * static_cast<size_t>(r.points[k]));
    }
    for (int k = 0; k < r.joints; ++k) {
      r.joint[k] = restScratch_.joint[k];
      std::memcpy(r.jointBytes[k], restScratch_.jointBytes[k], RestState::kJointBytes);
    }
    r.haveDeep = true;
  }
}

// Before a step: a frozen body that something moving has come near is stepped again.
void PhysicsWorld::Impl::thawNear() {
  for (size_t i = 0; i < frozen_.size();) {
    BodyImpl* b = frozen_[i];
    if (quietAround(b, moved_, frozenStep_)) {
      ++i;
      continue;
    }
    thaw(b);  // takes it out of the list
  }
}

void PhysicsWorld::Impl::thaw(BodyImpl* b) {
  if (!b->frozen) return;
  b->frozen = false;
  b->rest.haveDeep = false;
  if (b->body) {
    b->body->forceActivationState(DISABLE_DEACTIVATION);
    b->body->setDeactivationTime(b->frozenDeactivation);
  }
  frozen_.erase(std::find(frozen_.begin(), frozen_.end(), b));
}

void PhysicsWorld::Impl::thawAll() {
  while (!frozen_.empty()) thaw(frozen_.back());
}

// ---- seams -----------------------------------------------------------------------------------

void PhysicsWorld::Impl::unlinkSeams(ColliderImpl* c) {
  for (ColliderImpl* n : c->neighbours) {
    n->neighbours.erase(std::remove(n->neighbours.begin(), n->neighbours.end(), c), n->neighbours.end());
    recomputeSeams(n);
  }
  c->neighbours.clear();
  if (SeamBoxShape* shape = c->seamShape()) shape->seams = SeamInfo{};
}

namespace {

struct BoxFrame {
  btMatrix3x3 basis;
  btVector3 origin;
  btVector3 half;
};

BoxFrame frameOf(const ColliderImpl* c) {
  const btTransform& t = c->object->getWorldTransform();
  const auto* s = static_cast<const SeamBoxShape*>(c->shape.get());
  return {t.getBasis(), t.getOrigin(), s->getHalfExtentsWithMargin()};
}

// How `n` sits against `x`: the face of x it is glued to, the faces of x it carries on, and how
// far it reaches. False when the boxes are not glued face to face in the same orientation.
bool gluedAcross(const BoxFrame& x, const BoxFrame& n, int& face, uint8_t& carries, float& reach) {
  btMatrix3x3 m = x.basis.transpose() * n.basis;
  for (int i = 0; i < 3; ++i)
    if (std::fabs(m[i][i]) < 1.0f - 1e-5f) return false;
  btVector3 d = x.basis.transpose() * (n.origin - x.origin);
  const btVector3& hx = x.half;
  const btVector3& hn = n.half;
  for (int a = 0; a < 3; ++a) {
    for (int s = -1; s <= 1; s += 2) {
      if (std::fabs(s * d[a] - (hx[a] + hn[a])) > kSeamTolerance) continue;
      bool overlap = true;
      for (int b = 0; b < 3 && overlap; ++b)
        if (b != a) overlap = std::fabs(d[b]) < hx[b] + hn[b] - kSeamTolerance;
      if (!overlap) continue;
      face = faceIndex(a, s > 0);
      carries = 0;
      for (int b = 0; b < 3; ++b) {
        if (b == a) continue;
        for (int t = -1; t <= 1; t += 2)
          if (std::fabs(d[b] + t * hn[b] - t * hx[b]) <= kSeamTolerance) carries |= uint8_t(1u << faceIndex(b, t > 0));
      }
      reach = 2.0f * hn[a];
      return true;
    }
  }
  return false;
}

}  // namespace

void PhysicsWorld::Impl::recomputeSeams(ColliderImpl* c) {
  SeamBoxShape* shape = c->seamShape();
  if (!shape) return;
  SeamInfo info;
  BoxFrame x = frameOf(c);
  for (ColliderImpl* n : c->neighbours) {
    int face = 0;
    uint8_t carries = 0;
    float reach = 0.0f;
    if (!gluedAcross(x, frameOf(n), face, carries, reach)) continue;
    for (int g = 0; g < 6; ++g)
      if (carries & (1u << g)) info.continues |= uint64_t(1) << (face * 6 + g);
    info.reach[face] = std::max(info.reach[face], reach);
  }
  shape->seams = info;
}

bool PhysicsWorld::Impl::touchesNeighbour(const ColliderImpl* c, const BodyImpl* body) const {
  if (!body) return false;
  for (const ColliderImpl* n : c->neighbours)
    for (const Pair& p : pairs_)
      if ((p.a == n && p.b->body == body) || (p.b == n && p.a->body == body)) return true;
  return false;
}

void PhysicsWorld::Impl::relinkSeams(ColliderImpl* c) {
  unlinkSeams(c);
  if (!c->isStaticBox()) return;
  const btBroadphaseProxy* px = c->object->getBroadphaseHandle();
  if (!px) return;
  // The candidates are the static boxes whose bounds touch this one's: asked of the broadphase,
  // since a platform moved by code relinks every step and a level holds hundreds of boxes.
  struct Near : btBroadphaseAabbCallback {
    ColliderImpl* self = nullptr;
    btVector3 lo, hi;
    std::vector<ColliderImpl*>* found = nullptr;
    bool process(const btBroadphaseProxy* p) override {
      const auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
      if (!o || o->getUserIndex() != static_cast<int>(ObjectKind::Collider)) return true;
      auto* n = static_cast<ColliderImpl*>(o->getUserPointer());
      if (n != self && !n->parked && n->isStaticBox() && TestAabbAgainstAabb2(lo, hi, p->m_aabbMin, p->m_aabbMax))
        found->push_back(n);
      return true;
    }
  } near;
  const btVector3 slack(kSeamTolerance * 2.0f, kSeamTolerance * 2.0f, kSeamTolerance * 2.0f);
  near.self = c;
  near.lo = px->m_aabbMin - slack;
  near.hi = px->m_aabbMax + slack;
  nearby_.clear();
  near.found = &nearby_;
  broadphase_->aabbTest(near.lo, near.hi, near);
  BoxFrame x = frameOf(c);
  for (ColliderImpl* n : nearby_) {
    int face = 0;
    uint8_t carries = 0;
    float reach = 0.0f;
    if (!gluedAcross(x, frameOf(n), face, carries, reach) || carries == 0) continue;
    c->neighbours.push_back(n);
    n->neighbours.push_back(c);
    recomputeSeams(n);
  }
  recomputeSeams(c);
}

// ---- PhysicsWorld ----------------------------------------------------------------------------

PhysicsWorld::PhysicsWorld() : impl_(std::make_unique<Impl>()) {}
PhysicsWorld::~PhysicsWorld() = default;

void PhysicsWorld::setGravity(Vec3 g) { impl_->setGravity(g); }
Vec3 PhysicsWorld::gravity() const { return impl_->gravity; }

void PhysicsWorld::step(float dt) {
  impl_->killY = killY;
  impl_->window = activityWindow;
  impl_->step(dt);
}

bool PhysicsWorld::nearBody(float minX, float maxX, float slack) const {
  return !activityWindow || impl_->nearBody(minX - kReach - slack, maxX + kReach + slack);
}

void PhysicsWorld::nearSpans(std::vector<std::pair<float, float>>& out) const {
  if (!activityWindow) {
    out.emplace_back(-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity());
    return;
  }
  impl_->nearSpans(kReach, out);
}

void PhysicsWorld::reset() {
  killY = kDefaultKillY;
  impl_->gravity = Impl::kDefaultGravity;
  impl_->reset();
}

}  // namespace eng
