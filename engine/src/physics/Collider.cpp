/*
 * Connects a Collider's life cycle to the physics world through the ColliderImpl it owns, and
 * works out its bounds and attached body from the node tree. Waking or activation asks a world to
 * take the collider, deactivation withdraws it, and destruction has the world forget it.
 */
#include "eng/Physics.h"

#include <algorithm>
#include <cmath>

#include "eng/Node.h"
#include "physics/PhysicsWorldImpl.h"

namespace eng {

Collider::Collider() : impl_(std::make_unique<ColliderImpl>()) { impl_->owner = this; }

Collider::~Collider() {
  if (impl_->world) impl_->world->forget(impl_.get());
}

void Collider::onAwake() {
  // The world it is already registered with wins over the current one; with neither, nothing
  // happens.
  if (auto* w = impl_->world ? impl_->world : PhysicsWorld::Impl::current()) w->colliderWanted(impl_.get());
}

void Collider::onActiveChanged(bool active) {
  if (active)
    onAwake();
  else if (impl_->world)
    impl_->world->colliderGone(impl_.get(), true);
}

void Collider::onDestroyed() {
  if (!impl_->world) return;
  impl_->world->colliderGone(impl_.get(), true);
  if (impl_->world) impl_->world->forget(impl_.get());
}

bool Collider::neighbourTouchedBy(const RigidBody& body) const {
  return impl_->world && impl_->world->touchesNeighbour(impl_.get(), body.impl());
}

Bounds Collider::bounds() const {
  const Node* n = node();
  if (!n) return localBounds();
  Mat4 m = n->localToWorld();
  if (const auto* sphere = dynamic_cast<const SphereCollider*>(this)) {
    Vec3 s = n->lossyScale();
    // A sphere stays a sphere under uneven scale by using the largest axis: radius 0.5 with scale
    // (1, 2, 1) gives a size of 2 on each axis.
    float k = std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
    float d = std::fabs(sphere->radius) * k * 2.0f;
    return {m.transformPoint(center), {d, d, d}};
  }
  Bounds local = localBounds();
  Vec3 lo = local.min();
  Vec3 hi = local.max();
  Vec3 wmin{INFINITY, INFINITY, INFINITY};
  Vec3 wmax{-INFINITY, -INFINITY, -INFINITY};
  for (int i = 0; i < 8; ++i) {
    // The bits of i pick low or high per axis, so i = 5 is (hi.x, lo.y, hi.z); under rotation any
    // corner can be the extreme one.
    Vec3 corner{(i & 1) ? hi.x : lo.x, (i & 2) ? hi.y : lo.y, (i & 4) ? hi.z : lo.z};
    Vec3 w = m.transformPoint(corner);
    wmin = {std::min(wmin.x, w.x), std::min(wmin.y, w.y), std::min(wmin.z, w.z)};
    wmax = {std::max(wmax.x, w.x), std::max(wmax.y, w.y), std::max(wmax.z, w.z)};
  }
  return {(wmin + wmax) * 0.5f, wmax - wmin};
}

RigidBody* Collider::attachedRigidbody() const {
  // Starts at the collider's own node, so the nearest body up the tree wins.
  for (const Node* n = node(); n; n = n->parent())
    for (const auto& c : n->components())
      if (RigidBody* rb = c->asRigidBody()) return rb;
  return nullptr;
}

}  // namespace eng
