#pragma once

#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <btBulletDynamicsCommon.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "eng/Physics.h"
#include "physics/PhysicsInternal.h"
#include "physics/SphereBoxAlgorithm.h"

namespace eng {

/// Bullet's world with its predictive (speculative) manifolds in view: their points say where a
/// body may hit within the step, not what it touches, so contact derivation counts one only when
/// the solver pushed on it (the body got there during the step).
class DynamicsWorld : public btDiscreteDynamicsWorld {
 public:
  using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;

  /// Bullet's island pass, except that the island fields of static and kinematic objects are
  /// written only when they do not already hold what the pass leaves in them. A level is mostly
  /// static objects; Bullet's own pass rewrites them all at every step, which costs a forked copy
  /// of the process (the level solver's) a copy of every page they live on. Dynamic bodies, the
  /// union-find and so the islands are exactly Bullet's.
  void calculateSimulationIslands() override {
    btSimulationIslandManager* islands = getSimulationIslandManager();
    btCollisionObjectArray& objects = getCollisionObjectArray();
    int index = 0;
    for (int i = 0; i < objects.size(); ++i) {
      btCollisionObject* o = objects[i];
      if (o->isStaticOrKinematicObject()) {
        // Its island fields are settled in the store pass below.
        if (o->getHitFraction() != btScalar(1.)) o->setHitFraction(btScalar(1.));
        continue;
      }
      o->setIslandTag(index++);
      o->setCompanionId(-1);
      o->setHitFraction(btScalar(1.));
    }
    islands->initUnionFind(index);
    islands->findUnions(getDispatcher(), this);
    btUnionFind& uf = islands->getUnionFind();
    // Islands merged by speculative contacts and by constraints, as Bullet does.
    for (int i = 0; i < m_predictiveManifolds.size(); ++i) {
      const btCollisionObject* a = m_predictiveManifolds[i]->getBody0();
      const btCollisionObject* b = m_predictiveManifolds[i]->getBody1();
      if (a && !a->isStaticOrKinematicObject() && b && !b->isStaticOrKinematicObject()) uf.unite(a->getIslandTag(), b->getIslandTag());
    }
    for (int i = 0; i < m_constraints.size(); ++i) {
      btTypedConstraint* c = m_constraints[i];
      if (!c->isEnabled()) continue;
      const btRigidBody* a = &c->getRigidBodyA();
      const btRigidBody* b = &c->getRigidBodyB();
      if (!a->isStaticOrKinematicObject() && !b->isStaticOrKinematicObject()) uf.unite(a->getIslandTag(), b->getIslandTag());
    }
    // Each body's island; static and kinematic objects belong to none.
    index = 0;
    for (int i = 0; i < objects.size(); ++i) {
      btCollisionObject* o = objects[i];
      if (!o->isStaticOrKinematicObject()) {
        o->setIslandTag(uf.find(index));
        uf.getElement(index).m_sz = i;
        o->setCompanionId(-1);
        ++index;
      } else {
        if (o->getIslandTag() != -1) o->setIslandTag(-1);
        if (o->getCompanionId() != -2) o->setCompanionId(-2);
      }
    }
  }

  bool isPredictive(const btPersistentManifold* m) const {
    for (int i = 0; i < m_predictiveManifolds.size(); ++i)
      if (m_predictiveManifolds[i] == m) return true;
    return false;
  }
};

struct PhysicsWorld::Impl {
  Impl();
  ~Impl();

  /// The physics world of the running engine, or nullptr.
  static Impl* current();

  // Component lifecycle.
  void colliderWanted(ColliderImpl* c);
  void colliderGone(ColliderImpl* c, bool dispatchExits);
  void bodyWanted(BodyImpl* b);
  void bodyGone(BodyImpl* b, bool dispatchExits);
  void jointWanted(JointImpl* j);
  void jointGone(JointImpl* j);
  void forget(ColliderImpl* c);
  void forget(BodyImpl* b);
  void forget(JointImpl* j);

  // Body control.
  void wake(BodyImpl* b);
  void applyGravity(BodyImpl* b);
  void applyFactors(BodyImpl* b);

  void setGravity(Vec3 g);
  void step(float dt);
  void reset();

  static constexpr Vec3 kDefaultGravity{0.0f, -20.0f, 0.0f};
  Vec3 gravity = kDefaultGravity;
  float killY = -200.0f;

  /// Whether `body` touches, after the last step, a static box glued to `c`.
  bool touchesNeighbour(const ColliderImpl* c, const BodyImpl* body) const;

 private:
  enum class Event : uint8_t { Enter, Stay, Exit };
  struct Pair {
    uint64_t key = 0;
    ColliderImpl* a = nullptr;
    ColliderImpl* b = nullptr;
    uint32_t epochA = 0;
    uint32_t epochB = 0;
    bool trigger = false;
  };
  struct PendingEvent {
    Pair pair;
    Event event = Event::Enter;
  };

  void createWorld();
  void destroyWorld();
  void flushPending();
  void enterCollider(ColliderImpl* c);
  void enterBody(BodyImpl* b);
  void rebuildBody(BodyImpl* b);
  void enterJoint(JointImpl* j);
  void removeJointConstraint(JointImpl* j);
  void removeColliderObject(ColliderImpl* c);
  void followScript();
  void pushBallsOut(ColliderImpl* c, const btTransform& before, const btVector3& halfBefore);
  void teleport(BodyImpl* b);
  void writeBack();
  void placeCarriedTriggers(BodyImpl* b);
  void gatherPairs();
  void diffAndDispatch();
  void dropPairs(ColliderImpl* c, bool dispatchExits);
  void deliver(const Pair& p, Event e);
  bool stillValid(const Pair& p) const;
  void relinkSeams(ColliderImpl* c);
  void unlinkSeams(ColliderImpl* c);
  void recomputeSeams(ColliderImpl* c);
  ColliderImpl* resolve(const btCollisionObject* o, int index) const;
  std::unique_ptr<btCollisionShape> makeShape(const Collider& c, Vec3 scale) const;

  std::unique_ptr<btDefaultCollisionConfiguration> config_;
  std::unique_ptr<btCollisionDispatcher> dispatcher_;
  std::unique_ptr<btDbvtBroadphase> broadphase_;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
  std::unique_ptr<DynamicsWorld> world_;
  std::unique_ptr<btOverlapFilterCallback> filter_;
  SphereBoxAlgorithm::CreateFunc sphereBox_;
  SphereBoxAlgorithm::CreateFunc boxSphere_;

  uint32_t nextSerial_ = 1;
  std::vector<ColliderImpl*> colliders_;
  std::vector<BodyImpl*> bodies_;
  std::vector<JointImpl*> joints_;
  std::vector<ColliderImpl*> pendingColliders_;
  std::vector<BodyImpl*> pendingBodies_;
  std::vector<JointImpl*> pendingJoints_;
  std::vector<ColliderImpl*> nearby_;  // scratch of relinkSeams

  std::vector<Pair> pairs_;     // touching after the last step, sorted by key
  std::vector<Pair> current_;   // scratch: touching after this step
  std::vector<PendingEvent> events_;
  std::vector<Pair> removed_;   // scratch: pairs ended by a collider leaving
  bool dispatching_ = false;
};

}  // namespace eng
