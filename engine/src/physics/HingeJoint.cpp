/*
 * Asks a physics world to take the hinge when it wakes or becomes active, withdraws it on
 * deactivation, and has the world forget it on destruction.
 */
#include "eng/Physics.h"

#include "physics/PhysicsWorldImpl.h"

namespace eng {

struct HingeJoint::Impl : JointImpl {};

HingeJoint::HingeJoint() : impl_(std::make_unique<Impl>()) { impl_->owner = this; }

HingeJoint::~HingeJoint() {
  // impl_ is still alive here, since members are destroyed after this body.
  if (impl_->world) impl_->world->forget(impl_.get());
}

void HingeJoint::onAwake() {
  if (auto* w = impl_->world ? impl_->world : PhysicsWorld::Impl::current()) w->jointWanted(impl_.get());
}

void HingeJoint::onActiveChanged(bool active) {
  if (active)
    onAwake();
  else if (impl_->world)
    impl_->world->jointGone(impl_.get());
}

void HingeJoint::onDestroyed() {
  if (impl_->world) impl_->world->forget(impl_.get());
}

}  // namespace eng
