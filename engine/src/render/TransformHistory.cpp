#include "render/TransformHistory.h"

#include <cmath>

#include "eng/Node.h"
#include "eng/Physics.h"
#include "eng/Render.h"
#include "eng/Scene.h"

namespace eng::render {
namespace {

// A jump this long in one step is a teleport (a revival, a restart): it is not blended.
constexpr float kTeleportDistance = 4.0f;

Quat nlerp(Quat a, Quat b, float t) {
  float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
  if (dot < 0.0f) b = {-b.x, -b.y, -b.z, -b.w};
  Quat q{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
  return q.normalized();
}

bool same(Quat a, Quat b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

}  // namespace

TransformHistory::TransformHistory() {
  tracks_.reserve(256);
  slotToTrack_.reserve(4096);
}

void TransformHistory::clear() {
  tracks_.clear();
  slotToTrack_.clear();
}

int TransformHistory::find(const Node* node) const {
  uint32_t slot = node->id().slot;
  if (slot >= slotToTrack_.size()) return -1;
  int32_t i = slotToTrack_[slot];
  if (i < 0 || static_cast<size_t>(i) >= tracks_.size() || !(tracks_[static_cast<size_t>(i)].node == node->id())) return -1;
  return i;
}

void TransformHistory::track(Node& node, const Component* mesh) {
  int i = find(&node);
  Vec3 p = node.position();
  Quat q = node.rotation();
  if (i >= 0 && mesh) {
    tracks_[static_cast<size_t>(i)].mesh = mesh->id();
    tracks_[static_cast<size_t>(i)].version = node.transformVersion();
  }
  if (i < 0) {
    uint32_t slot = node.id().slot;
    if (slot >= slotToTrack_.size()) slotToTrack_.resize(slot + 1, -1);
    slotToTrack_[slot] = static_cast<int32_t>(tracks_.size());
    Track t;
    t.node = node.id();
    if (mesh) t.mesh = mesh->id();
    t.version = node.transformVersion();
    t.prevPos = t.curPos = p;
    t.prevRot = t.curRot = q;
    t.stamp = stamp_;
    tracks_.push_back(t);
    return;
  }
  Track& t = tracks_[static_cast<size_t>(i)];
  if (t.stamp == stamp_) return;  // two tracked components on one node
  bool continuous = t.stamp + 1 == stamp_ && Vec3::distance(p, t.curPos) < kTeleportDistance;
  t.prevPos = continuous ? t.curPos : p;
  t.prevRot = continuous ? t.curRot : q;
  t.curPos = p;
  t.curRot = q;
  t.stamp = stamp_;
}

void TransformHistory::capture(Scene& scene) {
  if (&scene != scene_) {
    clear();
    scene_ = &scene;
  }
  ++stamp_;
  auto live = [&](const Component* c) {
    return c->node() && c->node()->scene() == &scene && !c->destroyRequested() && c->isActiveAndEnabled();
  };
  for (RigidBody* rb : RigidBody::all())
    if (!rb->isKinematic && live(rb)) track(*rb->node());
  for (Camera* c : Camera::all())
    if (live(c)) track(*c->node());
  for (MeshRenderer* m : MeshRenderer::movedLately())
    if (m->interpolate && live(m)) track(*m->node(), m);
  // A mesh that stands still keeps its record: its node has not moved since (a move would have
  // brought it back among those that moved lately), so this step's record is the last one again.
  // The rest, not seen in this step, are forgotten (destroyed, deactivated, no longer a body).
  for (size_t i = 0; i < tracks_.size();) {
    Track& t = tracks_[i];
    if (t.stamp != stamp_ && t.mesh.slot != 0) {
      const auto* m = static_cast<const MeshRenderer*>(Object::resolve(t.mesh));
      const Node* n = static_cast<const Node*>(Object::resolve(t.node));
      if (m && n && m->node() == n && m->interpolate && live(m) && n->transformVersion() == t.version) {
        t.prevPos = t.curPos;
        t.prevRot = t.curRot;
        t.stamp = stamp_;
      }
    }
    if (tracks_[i].stamp == stamp_) {
      ++i;
      continue;
    }
    Track& last = tracks_.back();
    if (i + 1 != tracks_.size()) {
      tracks_[i] = last;
      if (tracks_[i].node.slot < slotToTrack_.size()) slotToTrack_[tracks_[i].node.slot] = static_cast<int32_t>(i);
    }
    tracks_.pop_back();
  }
}

void TransformHistory::prepare(const Scene* scene, float alpha) {
  if (scene != scene_) {
    clear();
    scene_ = scene;
    return;
  }
  float a = std::fmin(std::fmax(alpha, 0.0f), 1.0f);
  for (Track& t : tracks_) {
    t.valid = false;
    auto* node = static_cast<Node*>(Object::resolve(t.node));
    if (!node) continue;
    // Moved since the last step by something else: draw it where it is.
    if (!(node->position() == t.curPos) || !same(node->rotation(), t.curRot)) continue;
    Vec3 p = Vec3::lerp(t.prevPos, t.curPos, a);
    Quat q = nlerp(t.prevRot, t.curRot, a);
    Quat dq = (q * t.curRot.conjugate()).normalized();
    t.correction.rotation = dq;
    t.correction.matrix = Mat4::trs(p, dq, {1.0f, 1.0f, 1.0f}) * Mat4::trs(-t.curPos, Quat::identity(), {1.0f, 1.0f, 1.0f});
    t.valid = true;
  }
}

const TransformHistory::Correction* TransformHistory::correctionFor(const Node* node) const {
  for (const Node* n = node; n; n = n->parent()) {
    int i = find(n);
    if (i >= 0) {
      const Track& t = tracks_[static_cast<size_t>(i)];
      return t.valid ? &t.correction : nullptr;
    }
  }
  return nullptr;
}

}  // namespace eng::render
