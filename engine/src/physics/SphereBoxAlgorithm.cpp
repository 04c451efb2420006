#include "physics/SphereBoxAlgorithm.h"

#include <BulletCollision/CollisionDispatch/btCollisionObjectWrapper.h>

#include <cmath>

#include "physics/PhysicsInternal.h"

namespace eng {

SphereBoxAlgorithm::SphereBoxAlgorithm(const btCollisionAlgorithmConstructionInfo& ci,
                                       const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                                       bool swapped)
    : btActivatingCollisionAlgorithm(ci, body0, body1), manifold_(ci.m_manifold), swapped_(swapped) {
  const btCollisionObjectWrapper* sphere = swapped ? body1 : body0;
  const btCollisionObjectWrapper* box = swapped ? body0 : body1;
  if (!manifold_ && m_dispatcher->needsCollision(sphere->getCollisionObject(), box->getCollisionObject())) {
    manifold_ = m_dispatcher->getNewManifold(sphere->getCollisionObject(), box->getCollisionObject());
    ownManifold_ = true;
  }
  if (manifold_) breaking_ = manifold_->getContactBreakingThreshold();
}

SphereBoxAlgorithm::~SphereBoxAlgorithm() {
  if (ownManifold_ && manifold_) m_dispatcher->releaseManifold(manifold_);
}

bool SphereBoxAlgorithm::closestPoint(const btVector3& h, const SeamInfo& seams, const btVector3& c,
                                      btVector3& closest, bool& inside) {
  int side[3] = {0, 0, 0};
  for (int i = 0; i < 3; ++i) side[i] = c[i] > h[i] ? 1 : (c[i] < -h[i] ? -1 : 0);
  inside = side[0] == 0 && side[1] == 0 && side[2] == 0;
  if (inside) {
    closest = c;
    return true;
  }
  // Beyond a face and beyond a second face that continues across the first one's seam: the
  // neighbour carries the surface on, so the box reaches on too along the first axis.
  btScalar lo[3] = {-h[0], -h[1], -h[2]};
  btScalar hi[3] = {h[0], h[1], h[2]};
  for (int a = 0; a < 3; ++a) {
    if (side[a] == 0) continue;
    int fa = faceIndex(a, side[a] > 0);
    for (int b = 0; b < 3; ++b) {
      if (b == a || side[b] == 0) continue;
      if (!seams.across(fa, faceIndex(b, side[b] > 0))) continue;
      if (side[a] > 0)
        hi[a] = h[a] + seams.reach[fa];
      else
        lo[a] = -h[a] - seams.reach[fa];
    }
  }
  bool clampedAny = false;
  for (int i = 0; i < 3; ++i) {
    btScalar v = c[i] < lo[i] ? lo[i] : (c[i] > hi[i] ? hi[i] : c[i]);
    clampedAny = clampedAny || v != c[i];
    closest[i] = v;
  }
  return clampedAny;
}

void SphereBoxAlgorithm::processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                                          const btDispatcherInfo& info, btManifoldResult* result) {
  if (!manifold_) return;
  const btCollisionObjectWrapper* sphereWrap = swapped_ ? body1 : body0;
  const btCollisionObjectWrapper* boxWrap = swapped_ ? body0 : body1;
  const auto* sphere = static_cast<const btSphereShape*>(sphereWrap->getCollisionShape());
  const auto* box = static_cast<const SeamBoxShape*>(boxWrap->getCollisionShape());
  result->setPersistentManifold(manifold_);

  const btTransform& boxT = boxWrap->getWorldTransform();
  const btVector3 c = boxT.invXform(sphereWrap->getWorldTransform().getOrigin());
  const btVector3 h = box->getHalfExtentsWithMargin();
  const btScalar radius = sphere->getRadius();
  // The velocity of the ball against the box over this step (gravity already applied).
  const btRigidBody* sphereBody = btRigidBody::upcast(sphereWrap->getCollisionObject());
  const btRigidBody* boxBody = btRigidBody::upcast(boxWrap->getCollisionObject());
  btVector3 relative(0, 0, 0);
  if (sphereBody) relative += sphereBody->getLinearVelocity();
  if (boxBody) relative -= boxBody->getLinearVelocity();
  manifold_->setContactBreakingThreshold(breaking_);

  btVector3 closest(0, 0, 0);
  bool inside = false;
  if (closestPoint(h, box->seams, c, closest, inside)) {
    btVector3 normal(0, 0, 0);
    btScalar distance = 0.0f;
    if (inside) {
      // Deep: leave through the nearest face.
      int axis = 0;
      btScalar best = h[0] - std::fabs(c[0]);
      for (int i = 1; i < 3; ++i) {
        btScalar d = h[i] - std::fabs(c[i]);
        if (d < best) {
          best = d;
          axis = i;
        }
      }
      btScalar sign = c[axis] >= 0 ? 1.0f : -1.0f;
      normal[axis] = sign;
      closest = c;
      closest[axis] = sign * h[axis];
      distance = -best - radius;
    } else {
      btVector3 d = c - closest;
      btScalar len = d.length();
      if (len <= SIMD_EPSILON) return;
      normal = d / len;
      distance = len - radius;
    }
    const btVector3 worldNormal = boxT.getBasis() * normal;
    // A box the ball would sink into by the end of this step is a contact already, at its
    // distance (the solver lets the ball come exactly that far): found only at the next step's
    // detection, the ball would start that step sunk into it by up to a step's motion, however
    // shallow the bend between the surface it rolls on and this one (the foot of a ramp). A box
    // it only passes near (a corner it clears) is no contact: that would be a bump out of nowhere.
    // Only for balls that asked for continuous collision (the runner), like Bullet's sweep.
    const btScalar closing = -worldNormal.dot(relative) * info.m_timeStep;
    if (closing > 0 && distance > breaking_ && sphereBody && sphereBody->getCcdMotionThreshold() > 0) {
      const btVector3 end = c + boxT.getBasis().transpose() * (relative * info.m_timeStep);
      btVector3 endClosest(0, 0, 0);
      bool endInside = false;
      const bool near = closestPoint(h, box->seams, end, endClosest, endInside);
      if (near && (endInside || (end - endClosest).length() < radius))
        manifold_->setContactBreakingThreshold(breaking_ + closing);
    }
    const btScalar maxDistance = manifold_->getContactBreakingThreshold() + result->m_closestPointDistanceThreshold;
    if (distance < maxDistance) result->addContactPoint(worldNormal, boxT * closest, distance);
  }
  if (ownManifold_) result->refreshContactPoints();
}

btCollisionAlgorithm* SphereBoxAlgorithm::CreateFunc::CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                                            const btCollisionObjectWrapper* body0,
                                                                            const btCollisionObjectWrapper* body1) {
  void* mem = ci.m_dispatcher1->allocateCollisionAlgorithm(sizeof(SphereBoxAlgorithm));
  return new (mem) SphereBoxAlgorithm(ci, body0, body1, m_swapped);
}

}  // namespace eng
