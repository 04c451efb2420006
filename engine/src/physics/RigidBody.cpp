/*
 * Lets game code read and steer a physics body whether or not the simulation currently holds it.
 * The velocity setters store the constrained value as pending and pass it to the Bullet body only
 * while `inWorld` is set, then wake it; the getters choose their source by the same flag. Waking,
 * deactivation and destruction go through the world, which works on the raw `impl_` pointer.
 */
#include "eng/Physics.h"

#include "core/Registry.h"
#include "eng/Node.h"
#include "physics/PhysicsWorldImpl.h"

namespace eng {

RigidBody::RigidBody() : impl_(std::make_unique<BodyImpl>()) {
  kind_ = Kind::RigidBody;
  impl_->owner = this;
  registry::enlist(this);
}

RigidBody::~RigidBody() {
  // `impl_` is freed with this object, so the world has to drop its pointer first.
  if (impl_->world) impl_->world->forget(impl_.get());
  registry::delist(this);
}

const std::vector<RigidBody*>& RigidBody::all() { return registry::of<RigidBody>(); }

void RigidBody::onAwake() {
  // A world already assigned wins over the current one; with neither, nothing happens.
  if (auto* w = impl_->world ? impl_->world : PhysicsWorld::Impl::current()) w->bodyWanted(impl_.get());
}

void RigidBody::onActiveChanged(bool active) {
  if (active)
    onAwake();
  else if (impl_->world)
    impl_->world->bodyGone(impl_.get(), true);
}

void RigidBody::onDestroyed() {
  if (!impl_->world) return;
  impl_->world->bodyGone(impl_.get(), true);
  // Reads `world` afresh, since `bodyGone` works on the same impl.
  if (impl_->world) impl_->world->forget(impl_.get());
}

Vec3 RigidBody::velocity() const {
  if (impl_->inWorld) return fromBt(impl_->body->getLinearVelocity());
  return impl_->pendingVelocity;
}

void RigidBody::setVelocity(Vec3 v) {
  // Flattened before storing, so pending and live values agree: (3, 5, 2) becomes (3, 5, 0).
  if (lockZ) v.z = 0.0f;
  impl_->pendingVelocity = v;
  if (!impl_->inWorld || isKinematic) return;
  impl_->body->setLinearVelocity(toBt(v));
  // A sleeping body would keep ignoring the new velocity.
  impl_->world->wake(impl_.get());
}

Vec3 RigidBody::angularVelocity() const {
  if (impl_->inWorld) return fromBt(impl_->body->getAngularVelocity());
  return impl_->pendingAngularVelocity;
}

void RigidBody::setAngularVelocity(Vec3 w) {
  if (freezeRotation_) w = {};
  // Only spin about z survives: (1, 2, 3) becomes (0, 0, 3).
  if (lockZ) w.x = w.y = 0.0f;
  impl_->pendingAngularVelocity = w;
  if (!impl_->inWorld || isKinematic) return;
  impl_->body->setAngularVelocity(toBt(w));
  impl_->world->wake(impl_.get());
}

void RigidBody::setUseGravity(bool on) {
  useGravity_ = on;
  if (!impl_->inWorld) return;
  impl_->world->applyGravity(impl_.get());
  impl_->world->wake(impl_.get());
}

void RigidBody::setFreezeRotation(bool on) {
  freezeRotation_ = on;
  if (on) impl_->pendingAngularVelocity = {};
  if (!impl_->inWorld) return;
  impl_->world->applyFactors(impl_.get());
  if (on) impl_->body->setAngularVelocity(btVector3(0, 0, 0));
  impl_->world->wake(impl_.get());
}

// Outside the world, previous and step poses both equal the node's, so blending them gives no
// motion.
Vec3 RigidBody::previousPosition() const { return impl_->inWorld ? impl_->previousPosition : node()->position(); }
Quat RigidBody::previousRotation() const { return impl_->inWorld ? impl_->previousRotation : node()->rotation(); }
Vec3 RigidBody::stepPosition() const { return impl_->inWorld ? impl_->currentPosition : node()->position(); }
Quat RigidBody::stepRotation() const { return impl_->inWorld ? impl_->currentRotation : node()->rotation(); }
bool RigidBody::simulated() const { return impl_->inWorld && !impl_->killed; }
bool RigidBody::resting() const { return impl_->inWorld && impl_->frozen; }

}  // namespace eng
