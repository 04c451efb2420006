#pragma once

#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "eng/Physics.h"
#include "physics/PhysicsInternal.h"
#include "physics/SphereBoxAlgorithm.h"

namespace eng {

/// Our creation serial of the object behind a Bullet collision object (a collider's or a body's):
/// the key of every order that reaches the solver, so that order never depends on where Bullet
/// keeps things (its arrays, its tree, its pointers).
inline uint32_t serialOf(const btCollisionObject* o) {
  switch (static_cast<ObjectKind>(o->getUserIndex())) {
    case ObjectKind::Collider: return static_cast<const ColliderImpl*>(o->getUserPointer())->serial;
    case ObjectKind::Body: return static_cast<const BodyImpl*>(o->getUserPointer())->serial;
    default: return 0;
  }
}

/// A collider waiting outside the broadphase while far from every body (the activity window).
inline bool isParked(const btBroadphaseProxy* p) {
  const auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
  return o && static_cast<ObjectKind>(o->getUserIndex()) == ObjectKind::Collider &&
         static_cast<const ColliderImpl*>(o->getUserPointer())->parked;
}

/// Bullet's tree broadphase, with sweeps and ray tests that meet their candidates in serial
/// order: a sweep keeps the first of equally near hits, and the tree's own order depends on the
/// whole level's history. Colliders waiting outside the window are met by none.
///
/// Bullet keeps two trees: moving leaves and, after two steps without a move, still ones (the
/// move from one to the other frees and allocates tree nodes). Here a static object goes into the
/// still tree as it enters and stays there, also when code moves it (`place` moves its leaf
/// within that tree), so no step moves leaves between the trees. The still tree is rebuilt
/// balanced once a scene's statics are in.
class Broadphase : public btDbvtBroadphase {
 public:
  Broadphase() {
    candidates_.reserve(256);
    near_.reserve(256);
    walk_.reserve(128);
    m_fupdates = 0;  // the still tree is rebuilt balanced instead (see settle)
  }

  btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType, void* userPtr, int group,
                                 int mask, btDispatcher* dispatcher) override {
    auto* p = static_cast<btDbvtProxy*>(btDbvtBroadphase::createProxy(aabbMin, aabbMax, shapeType, userPtr, group, mask, dispatcher));
    const auto* o = static_cast<const btCollisionObject*>(userPtr);
    if (o && o->isStaticObject()) {
      unstage(p);
      m_sets[0].remove(p->leaf);
      p->leaf = m_sets[1].insert(btDbvtVolume::FromMM(p->m_aabbMin, p->m_aabbMax), p);
      p->stage = STAGECOUNT;
      stage(p);
      ++unsettled_;
      stillChanged();
    }
    return p;
  }

  void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override {
    if (static_cast<btDbvtProxy*>(proxy)->stage == STAGECOUNT) stillChanged();
    btDbvtBroadphase::destroyProxy(proxy, dispatcher);
  }

  /// Bullet's own, step for step, except where the moved leaf's pairs with still leaves are
  /// looked for: when the leaf lies inside the room of the still leaves kept near the sweeps
  /// (`near_`: every still leaf that meets that room), a still leaf meets it only if it is one of
  /// those, so they are tested one by one instead of walking the still tree. The same pairs are
  /// found; a body and the volumes it carries move every step, always near the runner's sweeps.
  /// A leaf of the still tree that moves goes back to the moving one, as in Bullet.
  void setAabb(btBroadphaseProxy* absproxy, const btVector3& aabbMin, const btVector3& aabbMax, btDispatcher* dispatcher) override {
    auto* proxy = static_cast<btDbvtProxy*>(absproxy);
    if (proxy->stage == STAGECOUNT) {
      stillChanged();
      btDbvtBroadphase::setAabb(absproxy, aabbMin, aabbMax, dispatcher);
      return;
    }
    ATTRIBUTE_ALIGNED16(btDbvtVolume) aabb = btDbvtVolume::FromMM(aabbMin, aabbMax);
    bool docollide = false;
    ++m_updates_call;
    if (Intersect(proxy->leaf->volume, aabb)) {  // moving
      const btVector3 delta = aabbMin - proxy->m_aabbMin;
      btVector3 velocity(((proxy->m_aabbMax - proxy->m_aabbMin) / 2) * m_prediction);
      if (delta[0] < 0) velocity[0] = -velocity[0];
      if (delta[1] < 0) velocity[1] = -velocity[1];
      if (delta[2] < 0) velocity[2] = -velocity[2];
      if (m_sets[0].update(proxy->leaf, aabb, velocity, gDbvtMargin)) {
        ++m_updates_done;
        docollide = true;
      }
    } else {  // teleporting
      m_sets[0].update(proxy->leaf, aabb);
      ++m_updates_done;
      docollide = true;
    }
    unstage(proxy);
    proxy->m_aabbMin = aabbMin;
    proxy->m_aabbMax = aabbMax;
    proxy->stage = m_stageCurrent;
    stage(proxy);
    if (!docollide) return;
    m_needcleanup = true;
    if (m_deferedcollide) return;
    struct Pairs : btDbvt::ICollide {
      btDbvtBroadphase* broadphase = nullptr;
      void Process(const btDbvtNode* a, const btDbvtNode* b) override {
        if (a == b) return;
        broadphase->m_paircache->addOverlappingPair(static_cast<btDbvtProxy*>(a->data), static_cast<btDbvtProxy*>(b->data));
        ++broadphase->m_newpairs;
      }
    } pairs;
    pairs.broadphase = this;
    if (nearValid_ && nearRoom_.Contain(proxy->leaf->volume)) {
      for (const btDbvtNode* still : near_)
        if (Intersect(still->volume, proxy->leaf->volume)) pairs.Process(still, proxy->leaf);
    } else {
      m_sets[1].collideTTpersistentStack(m_sets[1].m_root, proxy->leaf, pairs);
    }
    m_sets[0].collideTTpersistentStack(m_sets[0].m_root, proxy->leaf, pairs);
  }

  void resetPool(btDispatcher* dispatcher) override {
    stillChanged();
    btDbvtBroadphase::resetPool(dispatcher);
  }

  /// Puts a static object's leaf where `lo`..`hi` are, exactly (no padding), in the tree it is
  /// in; with `findPairs` the trees are searched for the pairs it makes, as Bullet does for a
  /// leaf that moved.
  void place(btBroadphaseProxy* proxy, const btVector3& lo, const btVector3& hi, bool findPairs, btDispatcher* dispatcher) {
    auto* p = static_cast<btDbvtProxy*>(proxy);
    if (p->stage != STAGECOUNT) {  // not one of ours: Bullet's own move
      m_deferedcollide = !findPairs;
      setAabbForceUpdate(proxy, lo, hi, dispatcher);
      m_deferedcollide = false;
      return;
    }
    refit(p->leaf, btDbvtVolume::FromMM(lo, hi));
    stillMoved(p->leaf);
    p->m_aabbMin = lo;
    p->m_aabbMax = hi;
    m_needcleanup = true;
    if (!findPairs) return;
    struct Pairs : btDbvt::ICollide {
      btOverlappingPairCache* cache = nullptr;
      int* found = nullptr;
      void Process(const btDbvtNode* a, const btDbvtNode* b) override {
        if (a == b) return;
        auto* pa = static_cast<btDbvtProxy*>(a->data);
        auto* pb = static_cast<btDbvtProxy*>(b->data);
        if (pa->m_uniqueId > pb->m_uniqueId) std::swap(pa, pb);
        cache->addOverlappingPair(pa, pb);
        ++*found;
      }
    } pairs;
    pairs.cache = m_paircache;
    pairs.found = &m_newpairs;
    m_sets[1].collideTTpersistentStack(m_sets[1].m_root, p->leaf, pairs);
    m_sets[0].collideTTpersistentStack(m_sets[0].m_root, p->leaf, pairs);
  }

  /// Bullet re-optimises the still tree one leaf a step, for as many steps as that tree has
  /// leaves, whenever a moving leaf comes to rest in it (a body frozen at rest, say): on a long
  /// level that is a walk down a big tree at every step of the run. The still tree is rebuilt
  /// balanced instead (`settle`); a leaf that comes to rest is inserted as Bullet inserts it.
  void calculateOverlappingPairs(btDispatcher* dispatcher) override {
    m_fixedleft = 0;
    const int still = m_sets[1].m_leaves;
    btDbvtBroadphase::calculateOverlappingPairs(dispatcher);
    if (m_sets[1].m_leaves != still) stillChanged();  // leaves that came to rest went in
  }

  /// After a scene's statics came in: the still tree, built one leaf at a time, is rebuilt
  /// balanced (queries go down it every step).
  void settle() {
    if (unsettled_ < 64) return;
    unsettled_ = 0;
    m_sets[1].optimizeTopDown();
    stillChanged();
  }

  /// Bullet's ray test (a sweep's first pass), with the leaves met handed over in serial order.
  ///
  /// A leaf is met when the ray passes through its volume widened by the swept shape's bounds:
  /// every volume above a leaf in the tree holds the leaf's, so a leaf whose own volume the ray
  /// passes is met whatever the tree's shape, and the leaves met are exactly those. The moving
  /// tree is walked as Bullet walks it. Of the still tree, only the leaves near the ray are kept
  /// at hand (`near_`, those within `kNearMargin` of the last sweep's bounds) and tested one by
  /// one with Bullet's own test; the list is made again when a sweep leaves its room or a leaf
  /// enters or leaves the still tree, and follows the leaves that code moves. The runner sweeps
  /// twice at every step, a few hundredths of a unit from the last time, so a walk down the
  /// still tree is mostly spared.
  void rayTest(const btVector3& from, const btVector3& to, btBroadphaseRayCallback& callback, const btVector3& aabbMin,
               const btVector3& aabbMax) override {
    // A sweep may start another one from its callback: each keeps its own stretch of the list.
    const size_t start = candidates_.size();
    struct Collect : btDbvt::ICollide {
      std::vector<Candidate>* out = nullptr;
      void Process(const btDbvtNode* leaf) override { add(*out, static_cast<const btBroadphaseProxy*>(leaf->data)); }
    } collect;
    collect.out = &candidates_;
    m_sets[0].rayTestInternal(m_sets[0].m_root, from, to, callback.m_rayDirectionInverse, callback.m_signs, callback.m_lambda_max, aabbMin,
                              aabbMax, m_rayTestStacks[0], collect);
    gatherNear(from, to, aabbMin, aabbMax);
    for (const btDbvtNode* leaf : near_) {
      btVector3 bounds[2] = {leaf->volume.Mins() - aabbMax, leaf->volume.Maxs() - aabbMin};
      btScalar tmin = 1.f;
      if (btRayAabb2(from, callback.m_rayDirectionInverse, callback.m_signs, bounds, tmin, 0.f, callback.m_lambda_max))
        add(candidates_, static_cast<const btBroadphaseProxy*>(leaf->data));
    }
    std::sort(candidates_.begin() + static_cast<std::ptrdiff_t>(start), candidates_.end());
    for (size_t i = start; i < candidates_.size(); ++i)
      if (!callback.process(candidates_[i].proxy)) break;
    candidates_.resize(start);
  }

 private:
  struct Candidate {
    uint32_t serial = 0;
    int uid = 0;
    const btBroadphaseProxy* proxy = nullptr;
    bool operator<(const Candidate& o) const { return serial != o.serial ? serial < o.serial : uid < o.uid; }
  };
  std::vector<Candidate> candidates_;
  int unsettled_ = 0;  // statics in since the still tree was last rebuilt

  static void add(std::vector<Candidate>& out, const btBroadphaseProxy* p) {
    if (isParked(p)) return;
    const auto* o = static_cast<const btCollisionObject*>(p->m_clientObject);
    out.push_back({o ? serialOf(o) : 0u, p->m_uniqueId, p});
  }

  // The still leaves near the last sweeps: those whose volume meets `nearRoom_`, while
  // `nearValid_`. Rounding puts a leaf the ray meets at most a hair outside the ray's bounds,
  // far inside the margin.
  static constexpr btScalar kNearMargin = 2;
  std::vector<const btDbvtNode*> near_, walk_;
  btDbvtVolume nearRoom_;
  bool nearValid_ = false;

  void stillChanged() { nearValid_ = false; }

  // Moves a leaf of the still tree to `volume` where it is in the tree (a platform that code
  // moves every step): the volumes above it are merged again from their children, up to the
  // first one that stays as it was, where Bullet would take the leaf out and put it in again
  // from the root. Every volume above a leaf still holds it, so every query meets the same
  // leaves; only the tree's shape differs, and nothing reads that.
  static void refit(btDbvtNode* leaf, const btDbvtVolume& volume) {
    leaf->volume = volume;
    for (btDbvtNode* n = leaf->parent; n; n = n->parent) {
      btDbvtVolume merged;
      Merge(n->childs[0]->volume, n->childs[1]->volume, merged);
      if (!NotEqual(merged, n->volume)) break;
      n->volume = merged;
    }
  }

  // A leaf of the still tree moved by code: in or out of the list by where it is now.
  void stillMoved(const btDbvtNode* leaf) {
    if (!nearValid_) return;
    const bool in = Intersect(nearRoom_, leaf->volume);
    auto it = std::find(near_.begin(), near_.end(), leaf);
    if (in && it == near_.end()) {
      near_.push_back(leaf);
    } else if (!in && it != near_.end()) {
      *it = near_.back();
      near_.pop_back();
    }
  }

  void gatherNear(const btVector3& from, const btVector3& to, const btVector3& aabbMin, const btVector3& aabbMax) {
    btVector3 lo = from, hi = from;
    lo.setMin(to);
    hi.setMax(to);
    const btDbvtVolume swept = btDbvtVolume::FromMM(lo + aabbMin, hi + aabbMax);
    if (nearValid_ && nearRoom_.Contain(swept)) return;
    nearRoom_ = swept;
    nearRoom_.Expand(btVector3(kNearMargin, kNearMargin, kNearMargin));
    near_.clear();
    walk_.clear();
    if (m_sets[1].m_root) walk_.push_back(m_sets[1].m_root);
    while (!walk_.empty()) {
      const btDbvtNode* n = walk_.back();
      walk_.pop_back();
      if (!Intersect(nearRoom_, n->volume)) continue;
      if (n->isinternal()) {
        walk_.push_back(n->childs[0]);
        walk_.push_back(n->childs[1]);
      } else {
        near_.push_back(n);
      }
    }
    nearValid_ = true;
  }

  // Bullet's lists of leaves by the step they last moved in (a held leaf is in none).
  void unstage(btDbvtProxy* p) {
    btDbvtProxy*& list = m_stageRoots[p->stage];
    if (p->links[0]) p->links[0]->links[1] = p->links[1];
    else list = p->links[1];
    if (p->links[1]) p->links[1]->links[0] = p->links[0];
    p->links[0] = p->links[1] = nullptr;
  }
  void stage(btDbvtProxy* p) {
    btDbvtProxy*& list = m_stageRoots[p->stage];
    p->links[0] = nullptr;
    p->links[1] = list;
    if (list) list->links[0] = p;
    list = p;
  }
};

/// Bullet's world with its predictive (speculative) manifolds in view: their points say where a
/// body may hit within the step, not what it touches, so contact derivation counts one only when
/// the solver pushed on it (the body got there during the step).
///
/// A level is mostly static objects, and a long level thousands of them. Bullet's per-step passes
/// (bounds of active objects, the island pass) walk every collision object; here they walk only
/// the objects that can move (rigid bodies and volumes carried by them), kept in the order of
/// Bullet's own object array, so every step does what Bullet's passes do in the same order, and
/// a static object costs nothing per step wherever it is.
class DynamicsWorld : public btDiscreteDynamicsWorld {
 public:
  DynamicsWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
                btCollisionConfiguration* config)
      : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, config) {
    moving_.reserve(256);
    contacts_.reserve(256);
    joints_.reserve(32);
    bodies_.reserve(128);
    manifolds_.reserve(256);
    constraints_.reserve(32);
  }

  void addCollisionObject(btCollisionObject* o, int group, int mask) override {
    btDiscreteDynamicsWorld::addCollisionObject(o, group, mask);
    if (btRigidBody::upcast(o) || o->isKinematicObject()) {
      moving_.push_back(o);  // the newest object is the last of the array
    } else {
      // A static object's island fields never change again (see calculateSimulationIslands).
      o->setIslandTag(-1);
      o->setCompanionId(-2);
      o->setHitFraction(btScalar(1.));
    }
  }
  void removeCollisionObject(btCollisionObject* o) override {
    if (btRigidBody::upcast(o)) {
      btDiscreteDynamicsWorld::removeCollisionObject(o);  // goes through removeRigidBody
      return;
    }
    Removal r = beforeRemoval(o);
    btCollisionWorld::removeCollisionObject(o);
    afterRemoval(r);
  }
  void removeRigidBody(btRigidBody* body) override {
    Removal r = beforeRemoval(body);
    btDiscreteDynamicsWorld::removeRigidBody(body);
    afterRemoval(r);
  }

  /// Bullet's own, except that the list of last step's speculative contacts keeps its room
  /// (Bullet frees it at every step and allocates it again when a body nears something).
  void createPredictiveContacts(btScalar timeStep) override {
    for (int i = 0; i < m_predictiveManifolds.size(); ++i) m_dispatcher1->releaseManifold(m_predictiveManifolds[i]);
    m_predictiveManifolds.resize(0);
    if (m_nonStaticRigidBodies.size() > 0)
      createPredictiveContactsInternal(&m_nonStaticRigidBodies[0], m_nonStaticRigidBodies.size(), timeStep);
  }

  /// Bullet's own, except that a body frozen at rest (PhysicsWorld::Impl::freezeStill) is left as
  /// it is: damping would slow the motion it keeps, and its steps are not being played.
  void predictUnconstraintMotion(btScalar timeStep) override {
    for (int i = 0; i < m_nonStaticRigidBodies.size(); i++) {
      btRigidBody* body = m_nonStaticRigidBodies[i];
      if (body->isStaticOrKinematicObject()) continue;
      if (body->getActivationState() == DISABLE_SIMULATION && static_cast<ObjectKind>(body->getUserIndex()) == ObjectKind::Body &&
          static_cast<const BodyImpl*>(body->getUserPointer())->frozen)
        continue;
      body->applyDamping(timeStep);
      body->predictIntegratedTransform(timeStep, body->getInterpolationWorldTransform());
    }
  }

  /// Bullet's pass over the kinematic bodies, over the objects that can be one.
  void saveKinematicState(btScalar timeStep) override {
    for (btCollisionObject* o : moving_) {
      btRigidBody* body = btRigidBody::upcast(o);
      if (body && body->getActivationState() != ISLAND_SLEEPING && body->isKinematicObject()) body->saveKinematicState(timeStep);
    }
  }

  /// Bullet's pass over the objects that may be awake, in the order of its object array.
  void updateAabbs() override {
    for (btCollisionObject* o : moving_)
      if (m_forceUpdateAllAabbs || o->isActive()) updateSingleAabb(o);
  }

  /// Bullet's island pass over the objects that can move. Static objects' island fields are
  /// settled once when they enter (no island, no solver body, a full hit fraction); kinematic
  /// objects' are written only when they do not already hold that, so an object that did not
  /// change is left untouched (a forked copy of the process copies only the pages written).
  /// Dynamic bodies, the union-find and so the islands are exactly Bullet's.
  void calculateSimulationIslands() override {
    btSimulationIslandManager* islands = getSimulationIslandManager();
    int index = 0;
    for (btCollisionObject* o : moving_) {
      if (o->isStaticOrKinematicObject()) {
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
    for (btCollisionObject* o : moving_) {
      if (!o->isStaticOrKinematicObject()) {
        o->setIslandTag(uf.find(index));
        uf.getElement(index).m_sz = o->getWorldArrayIndex();
        o->setCompanionId(-1);
        ++index;
      } else {
        if (o->getIslandTag() != -1) o->setIslandTag(-1);
        if (o->getCompanionId() != -2) o->setCompanionId(-2);
      }
    }
  }

  /// Bullet's solver pass, with each island solved on its own and handed its bodies, contacts and
  /// joints in an order made of our serials (Bullet hands them over in the order of its manifold
  /// array, which depends on when every pair in the level was found and dropped, sorted unstably,
  /// and solves neighbouring islands as one batch). A step's result so depends only on what
  /// touches what.
  void solveConstraints(btContactSolverInfo& info) override {
    btSimulationIslandManager* islands = getSimulationIslandManager();
    btDispatcher* dispatcher = getDispatcher();
    // Bullet's sleeping and waking of whole islands; it also sorts the bodies by island.
    islands->buildIslands(dispatcher, this);
    m_constraintSolver->prepareSolve(getNumCollisionObjects(), dispatcher->getNumManifolds());
    contacts_.clear();
    const int count = dispatcher->getNumManifolds();
    for (int i = 0; i < count; ++i) {
      btPersistentManifold* m = dispatcher->getManifoldByIndexInternal(i);
      if (m->getNumContacts() == 0) continue;  // nothing for the solver
      const btCollisionObject* a = m->getBody0();
      const btCollisionObject* b = m->getBody1();
      if (a->getActivationState() == ISLAND_SLEEPING && b->getActivationState() == ISLAND_SLEEPING) continue;
      if (!dispatcher->needsResponse(a, b)) continue;
      const int island = a->getIslandTag() >= 0 ? a->getIslandTag() : b->getIslandTag();
      if (island < 0) continue;
      uint32_t sa = serialOf(a), sb = serialOf(b);
      int ia = m->getContactPoint(0).m_index0, ib = m->getContactPoint(0).m_index1;
      if (sa > sb) {
        std::swap(sa, sb);
        std::swap(ia, ib);
      }
      Contact c;
      c.island = island;
      c.pair = (static_cast<uint64_t>(sa) << 32) | sb;
      c.parts = (static_cast<uint64_t>(isPredictive(m)) << 63) | (static_cast<uint64_t>(static_cast<uint32_t>(ia + 1) & 0x7fffffffu) << 32) |
                static_cast<uint32_t>(ib + 1);
      c.manifold = m;
      contacts_.push_back(c);
    }
    std::sort(contacts_.begin(), contacts_.end());
    joints_.clear();
    for (int i = 0; i < m_constraints.size(); ++i) {
      btTypedConstraint* t = m_constraints[i];
      const btRigidBody& a = t->getRigidBodyA();
      const btRigidBody& b = t->getRigidBodyB();
      const int island = a.getIslandTag() >= 0 ? a.getIslandTag() : b.getIslandTag();
      if (island < 0) continue;
      joints_.push_back({island, static_cast<uint32_t>(t->getUserConstraintId()), t});
    }
    std::sort(joints_.begin(), joints_.end());
    manifolds_.clear();
    constraints_.clear();
    btUnionFind& uf = islands->getUnionFind();
    const int elements = uf.getNumElements();
    size_t nextContact = 0, nextJoint = 0;
    for (int start = 0, end = 0; start < elements; start = end) {
      const int island = uf.getElement(start).m_id;
      bodies_.clear();
      bool asleep = true;
      for (end = start; end < elements && uf.getElement(end).m_id == island; ++end) {
        btCollisionObject* o = m_collisionObjects[uf.getElement(end).m_sz];
        bodies_.push_back(o);
        if (o->isActive()) asleep = false;
      }
      while (nextContact < contacts_.size() && contacts_[nextContact].island < island) ++nextContact;
      while (nextJoint < joints_.size() && joints_[nextJoint].island < island) ++nextJoint;
      const size_t firstManifold = manifolds_.size(), firstConstraint = constraints_.size();
      for (; nextContact < contacts_.size() && contacts_[nextContact].island == island; ++nextContact)
        manifolds_.push_back(contacts_[nextContact].manifold);
      for (; nextJoint < joints_.size() && joints_[nextJoint].island == island; ++nextJoint)
        constraints_.push_back(joints_[nextJoint].constraint);
      if (asleep) continue;
      std::sort(bodies_.begin(), bodies_.end(),
                [](const btCollisionObject* x, const btCollisionObject* y) { return serialOf(x) < serialOf(y); });
      const int nm = static_cast<int>(manifolds_.size() - firstManifold);
      const int nc = static_cast<int>(constraints_.size() - firstConstraint);
      m_constraintSolver->solveGroup(bodies_.data(), static_cast<int>(bodies_.size()), nm ? &manifolds_[firstManifold] : nullptr, nm,
                                     nc ? &constraints_[firstConstraint] : nullptr, nc, info, m_debugDrawer, dispatcher);
    }
    m_constraintSolver->allSolved(info, m_debugDrawer);
  }

  bool isPredictive(const btPersistentManifold* m) const {
    for (int i = 0; i < m_predictiveManifolds.size(); ++i)
      if (m_predictiveManifolds[i] == m) return true;
    return false;
  }

 private:
  // Bullet removes an object by moving the last one of its array into the hole.
  struct Removal {
    btCollisionObject* shifted = nullptr;  // the object that takes the hole
  };
  Removal beforeRemoval(btCollisionObject* o) {
    auto it = std::find(moving_.begin(), moving_.end(), o);
    if (it != moving_.end()) moving_.erase(it);
    const int i = o->getWorldArrayIndex();
    const int last = m_collisionObjects.size() - 1;
    return {i >= 0 && i < last && m_collisionObjects[i] == o ? m_collisionObjects[last] : nullptr};
  }
  void afterRemoval(const Removal& r) {
    if (!r.shifted || moving_.empty() || moving_.back() != r.shifted) return;
    moving_.pop_back();
    auto at = std::lower_bound(moving_.begin(), moving_.end(), r.shifted, [](const btCollisionObject* a, const btCollisionObject* b) {
      return a->getWorldArrayIndex() < b->getWorldArrayIndex();
    });
    moving_.insert(at, r.shifted);
  }

  std::vector<btCollisionObject*> moving_;  // rigid bodies and carried volumes, in array order

  // Scratch of solveConstraints.
  struct Contact {
    int island = 0;
    uint64_t pair = 0;   // the two serials, lower first
    uint64_t parts = 0;  // speculative or not, the compound children on either side
    btPersistentManifold* manifold = nullptr;
    bool operator<(const Contact& o) const {
      if (island != o.island) return island < o.island;
      if (pair != o.pair) return pair < o.pair;
      return parts < o.parts;
    }
  };
  struct Joint {
    int island = 0;
    uint32_t serial = 0;
    btTypedConstraint* constraint = nullptr;
    bool operator<(const Joint& o) const { return island != o.island ? island < o.island : serial < o.serial; }
  };
  std::vector<Contact> contacts_;
  std::vector<Joint> joints_;
  std::vector<btCollisionObject*> bodies_;
  std::vector<btPersistentManifold*> manifolds_;
  std::vector<btTypedConstraint*> constraints_;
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

  // Bodies that never sleep, at rest far from everything: a step that leaves such a body exactly
  // as it found it (its motion, its contact points, its hinges) would leave it so at every later
  // step while nothing comes near, so it is left out of the steps (frozen) until something does.
  void freezeStill(float dt);
  void thawNear();
  void thaw(BodyImpl* b);
  void thawAll();
  bool quietAround(const BodyImpl* b, const std::vector<ColliderImpl*>& moved, float dt) const;
  bool captureDeep(const BodyImpl* b, RestState& s) const;
  void reset();

  static constexpr Vec3 kDefaultGravity{0.0f, -20.0f, 0.0f};
  Vec3 gravity = kDefaultGravity;
  float killY = -200.0f;
  bool window = true;

  /// Whether a body comes within [lo, hi] of world x (see PhysicsWorld::nearBody).
  bool nearBody(float lo, float hi) const;
  /// The spans nearBody meets, widened by `reach` (see PhysicsWorld::nearSpans).
  void nearSpans(float reach, std::vector<std::pair<float, float>>& out) const;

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
  void pushBallsOut(ColliderImpl* c, const btTransform& before, const btVector3& halfBefore, bool wasFar);
  void findReach();
  bool inReach(const ColliderImpl* c) const;
  float reachX(const ColliderImpl* c) const;
  void follow(ColliderImpl* c, bool near, bool movedNow = true);
  void placeLeaf(ColliderImpl* c, bool findPairs);
  void rescale(ColliderImpl* c);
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
  std::unique_ptr<Broadphase> broadphase_;
  std::unique_ptr<btSequentialImpulseConstraintSolver> solver_;
  std::unique_ptr<DynamicsWorld> world_;
  std::unique_ptr<btOverlapFilterCallback> filter_;
  SphereBoxAlgorithm::CreateFunc sphereBox_;
  SphereBoxAlgorithm::CreateFunc boxSphere_;

  uint32_t nextSerial_ = 1;
  uint32_t nextJointSerial_ = 1;
  std::vector<ColliderImpl*> colliders_;
  std::vector<BodyImpl*> bodies_;
  std::vector<JointImpl*> joints_;
  std::vector<ColliderImpl*> pendingColliders_;
  std::vector<BodyImpl*> pendingBodies_;
  std::vector<JointImpl*> pendingJoints_;
  std::vector<ColliderImpl*> nearby_;  // scratch of relinkSeams
 public:
  std::vector<ColliderImpl*> moved_;     // static colliders whose node code moved since the last step
 private:
  std::vector<ColliderImpl*> stale_;     // boxes moved far from every body: seams to take up
  std::vector<ColliderImpl*> parked_;    // colliders moved far from every body, waiting (activity window)
  // The parked colliders by where the reach test finds them (x), so that a step looks only at
  // those near a body; `parkedRadius_` is the largest radius among them since the last reset.
  struct ParkedAt {
    float x;
    ColliderImpl* c;
  };
  std::vector<ParkedAt> parkedByX_;
  float parkedRadius_ = 0.0f;
  void indexParked(ColliderImpl* c);
  void unindexParked(ColliderImpl* c);
  std::vector<ColliderImpl*> carried_;   // trigger volumes carried by bodies, in creation order
  std::vector<ColliderImpl*> follow_;    // scratch of followScript
  struct Span {
    float lo = 0.0f, hi = 0.0f;
  };
  std::vector<Span> reach_;              // x spans around the awake bodies, this step
  std::vector<BodyImpl*> frozen_;        // bodies left out of the steps (freezeStill)
  float frozenStep_ = 0.0f;              // the step length they were frozen at
  RestState restScratch_;                // scratch of freezeStill

  std::vector<Pair> pairs_;     // touching after the last step, sorted by key
  std::vector<Pair> current_;   // scratch: touching after this step
  std::vector<PendingEvent> events_;
  std::vector<Pair> removed_;   // scratch: pairs ended by a collider leaving
  bool dispatching_ = false;
};

}  // namespace eng
