#include "elements/FarMover.h"

#include <algorithm>
#include <cmath>

#include "elements/PointMove.h"
#include "elements/RotationMove.h"
#include "eng/Animator.h"
#include "eng/Engine.h"
#include "eng/Physics.h"
#include "eng/Render.h"

namespace {

bool isMover(const eng::Component& c) {
  return dynamic_cast<const PointMove*>(&c) || dynamic_cast<const RotationMove*>(&c);
}

// Grows `extent` to the subtree's colliders and meshes; false when something else moves in it.
bool measureSubtree(const eng::Node& n, const eng::Node& root, eng::Vec3 origin, float& extent) {
  for (const auto& c : n.components()) {
    if (dynamic_cast<const eng::RigidBody*>(c.get())) return false;
    if (&n != &root && isMover(*c)) return false;
    if (const auto* col = dynamic_cast<const eng::Collider*>(c.get())) {
      const eng::Bounds b = col->bounds();
      extent = std::max(extent, eng::Vec3::distance(b.center, origin) + b.size.length() * 0.5f);
    } else if (const auto* mesh = dynamic_cast<const eng::MeshRenderer*>(c.get())) {
      // The mesh's box (its size on the node's scale) around its centre, the offset taken at the
      // larger of its readings (before or after the size).
      const eng::Vec3 s = n.lossyScale(), z = mesh->size, o = mesh->offset;
      const eng::Vec3 box{s.x * z.x, s.y * z.y, s.z * z.z};
      const eng::Vec3 off{s.x * o.x * std::max(1.0f, std::fabs(z.x)), s.y * o.y * std::max(1.0f, std::fabs(z.y)),
                          s.z * o.z * std::max(1.0f, std::fabs(z.z))};
      extent = std::max(extent, eng::Vec3::distance(n.position(), origin) + off.length() + box.length() * 0.5f);
    }
  }
  for (int i = 0; i < n.childCount(); ++i)
    if (!measureSubtree(*n.child(i), root, origin, extent)) return false;
  return true;
}

}  // namespace

void FarMover::measure(eng::Node& node) {
  const eng::Vec3 origin = node.position();
  writtenX_ = origin.x;
  extent_ = 0.0f;
  always_ = !measureSubtree(node, node, origin, extent_);
  for (const eng::Node* up = node.parent(); up && !always_; up = up->parent())
    for (const auto& c : up->components())
      if (isMover(*c)) always_ = true;
}

bool FarMover::write(float x) {
  if (always_) return true;
  // Where the node is (its last write) counts too: the physics and the camera look at that until
  // it is written again, so it must never be left near.
  const float lo = std::min(x, writtenX_) - extent_, hi = std::max(x, writtenX_) + extent_;
  // Writing early is always safe.
  bool near = eng::Engine::get().physics().nearBody(lo, hi, kSlack);
  float viewLo = 0.0f, viewHi = 0.0f;
  if (!near && eng::Animator::idleView(viewLo, viewHi)) near = hi >= viewLo - kSlack && lo <= viewHi + kSlack;
  if (near) writtenX_ = x;
  return near;
}
