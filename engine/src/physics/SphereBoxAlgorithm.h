#pragma once

#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btActivatingCollisionAlgorithm.h>
#include <BulletCollision/CollisionDispatch/btCollisionCreateFunc.h>

namespace eng {

class SeamBoxShape;
struct SeamInfo;

/// Exact sphere-against-box contact. Bullet's default pairing runs GJK for this pair, which loses
/// precision on long boxes (a ball sliding along a floor of half-length 100 or more sinks into it).
/// The box's seam information lets a ball cross the joint of two coplanar boxes as if they were one.
class SphereBoxAlgorithm : public btActivatingCollisionAlgorithm {
 public:
  SphereBoxAlgorithm(const btCollisionAlgorithmConstructionInfo& ci, const btCollisionObjectWrapper* body0,
                     const btCollisionObjectWrapper* body1, bool swapped);
  ~SphereBoxAlgorithm() override;

  void processCollision(const btCollisionObjectWrapper* body0, const btCollisionObjectWrapper* body1,
                        const btDispatcherInfo& info, btManifoldResult* result) override;
  btScalar calculateTimeOfImpact(btCollisionObject*, btCollisionObject*, const btDispatcherInfo&,
                                 btManifoldResult*) override {
    return 1.0f;
  }
  void getAllContactManifolds(btManifoldArray& out) override {
    if (manifold_ && ownManifold_) out.push_back(manifold_);
  }

  struct CreateFunc : public btCollisionAlgorithmCreateFunc {
    btCollisionAlgorithm* CreateCollisionAlgorithm(btCollisionAlgorithmConstructionInfo& ci,
                                                   const btCollisionObjectWrapper* body0,
                                                   const btCollisionObjectWrapper* body1) override;
  };

  /// The closest point of the box (local frame, seams honoured) to a local point `c`; false when a
  /// neighbour across a seam owns the contact. `inside` tells that `c` lies in the box itself.
  static bool closestPoint(const btVector3& halfExtents, const SeamInfo& seams, const btVector3& c,
                           btVector3& closest, bool& inside);

 private:
  btPersistentManifold* manifold_ = nullptr;
  btScalar breaking_ = 0;  // the manifold's own contact breaking threshold
  bool ownManifold_ = false;
  bool swapped_ = false;
};

}  // namespace eng
