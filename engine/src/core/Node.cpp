/*
 * A tree node that owns its children and components; the scene owns root nodes, and parent_ is a
 * plain back pointer. Transform setters store local values and call markTransformChanged, which
 * flags the whole subtree, and getters rebuild the cached matrices and rotation on demand through
 * the parents. Activity is not lazy: hierarchyActive_ combines a node's own flag with its parent's
 * combined one and is pushed down at once.
 */
#include "eng/Node.h"

#include <algorithm>
#include <cassert>

#include "eng/Behaviour.h"
#include "eng/Component.h"
#include "eng/Scene.h"

namespace eng {

Node::Node(Scene* scene, std::string name) : scene_(scene), name_(std::move(name)) {}

Node::~Node() {
  // Children first, then components, so that nothing outlives what it hangs on.
  children_.clear();
  components_.clear();
}

void Node::refreshHierarchyActive() {
  bool on = active_ && (!parent_ || parent_->hierarchyActive_);
  // Children depend on nothing else above them, so an unchanged value ends the walk here.
  if (on == hierarchyActive_) return;
  hierarchyActive_ = on;
  for (auto& ch : children_) ch->refreshHierarchyActive();
}

void Node::setActive(bool active) {
  if (active_ == active) return;
  bool wasActive = hierarchyActive_;
  active_ = active;
  // The whole subtree is brought up to date before any component hears of the change.
  refreshHierarchyActive();
  bool nowActive = hierarchyActive_;
  if (wasActive == nowActive) return;
  notifyActive(nowActive);
}

void Node::notifyActive(bool on) {
  // Children with their own flag off are unaffected by a change above them.
  for (const auto& c : components_) {
    // Read before wake(), so a component that was not awake before this change gets only the
    // wake() call, without onActiveChanged.
    bool wasAwake = c->awoken_;
    if (on && scene_) scene_->wake(c.get());
    if (wasAwake) c->onActiveChanged(on);
  }
  for (auto& ch : children_)
    if (ch->active_) ch->notifyActive(on);
}

void Node::setParent(Node* parent, bool keepWorld) {
  if (parent == parent_) return;
  assert(scene_);
  // The world pose is computed through the old parent, so it must be read before parent_ changes.
  Vec3 wp = position();
  Quat wr = rotation();
  Vec3 ws = lossyScale();
  // Holds ownership between the two lists; otherwise erasing the old entry would destroy this
  // node.
  std::unique_ptr<Node> self;
  if (parent_) {
    auto& sib = parent_->children_;
    auto it = std::find_if(sib.begin(), sib.end(), [this](const auto& p) { return p.get() == this; });
    assert(it != sib.end());
    self = std::move(*it);
    sib.erase(it);
  } else {
    self = scene_->detachRoot(this);
  }
  parent_ = parent;
  if (parent) {
    if (parent->scene_ != scene_) setSceneRecursive(parent->scene_);
    parent->children_.push_back(std::move(self));
  } else {
    scene_->adoptRoot(std::move(self));
  }
  refreshHierarchyActive();
  if (keepWorld) {
    setPosition(wp);
    setRotation(wr);
    // World scale 6 under a parent scale of 2 becomes 3 locally; a zero parent axis keeps the
    // world value to avoid dividing by zero.
    Vec3 ps = parent ? parent->lossyScale() : Vec3{1, 1, 1};
    setLocalScale({ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y, ps.z != 0 ? ws.z / ps.z : ws.z});
  }
  // Without keepWorld no setter has run, and the caches would still reflect the old parent.
  markTransformChanged();
}

void Node::setSceneRecursive(Scene* scene) {
  scene_ = scene;
  for (auto& c : children_) c->setSceneRecursive(scene);
}

Node* Node::child(int index) const {
  if (index < 0 || index >= childCount()) return nullptr;
  return children_[static_cast<size_t>(index)].get();
}

Node* Node::findChild(std::string_view name) const {
  for (const auto& c : children_)
    if (c->name_ == name) return c.get();
  return nullptr;
}

// Empty segments are skipped, so "/a//b" equals "a/b" and an empty path returns this node. Among
// children of the same name only the first is followed, without backtracking.
Node* Node::findPath(std::string_view path) const {
  const Node* n = this;
  while (!path.empty() && n) {
    size_t slash = path.find('/');
    std::string_view part = path.substr(0, slash);
    if (!part.empty()) n = n->findChild(part);
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return const_cast<Node*>(n);
}

int Node::siblingIndex() const {
  if (parent_) {
    for (int i = 0; i < parent_->childCount(); ++i)
      if (parent_->child(i) == this) return i;
  } else if (scene_) {
    for (int i = 0; i < scene_->rootCount(); ++i)
      if (scene_->root(i) == this) return i;
  }
  return -1;
}

// The list link lives in the watcher itself, so a watcher can be on one node's list at a time and
// must be removed before it is destroyed.
void Node::watchTransform(TransformWatcher* watcher) {
  for (TransformWatcher* w = watchers_; w; w = w->nextWatcher_)
    if (w == watcher) return;
  watcher->nextWatcher_ = watchers_;
  watchers_ = watcher;
}

void Node::unwatchTransform(TransformWatcher* watcher) {
  for (TransformWatcher** at = &watchers_; *at; at = &(*at)->nextWatcher_) {
    if (*at != watcher) continue;
    *at = watcher->nextWatcher_;
    watcher->nextWatcher_ = nullptr;
    return;
  }
}

// Moves and scales pass rotated = false, since rotation() depends on local rotations alone. Flags
// are set before the watchers run, so one that reads this node's matrix gets the new value.
void Node::markTransformChanged(bool rotated) {
  ++transformVersion_;
  worldDirty_ = true;
  inverseDirty_ = true;
  if (rotated) worldRotationDirty_ = true;
  for (TransformWatcher* w = watchers_; w; w = w->nextWatcher_) w->transformChanged();
  for (auto& c : children_) c->markTransformChanged(rotated);
}

void Node::setLocalPosition(Vec3 p) {
  localPosition_ = p;
  markTransformChanged(false);
}

Vec3 Node::localEulerAngles() const {
  return {normalizeDegrees(localEuler_.x), normalizeDegrees(localEuler_.y), normalizeDegrees(localEuler_.z)};
}

void Node::setLocalEulerAngles(Vec3 degrees) {
  localEuler_ = degrees;
  rotationDirty_ = true;
  markTransformChanged();
}

Quat Node::localRotation() const {
  if (rotationDirty_) {
    localRotation_ = Quat::fromEuler(localEuler_);
    rotationDirty_ = false;
  }
  return localRotation_;
}

// The Euler angles are the stored truth, so q is converted and localRotation() rebuilds it from
// them; it may come back with opposite sign, which is the same rotation.
void Node::setLocalRotation(Quat q) {
  localEuler_ = q.toEuler();
  rotationDirty_ = true;
  markTransformChanged();
}

void Node::setLocalScale(Vec3 s) {
  localScale_ = s;
  markTransformChanged(false);
}

const Mat4& Node::worldMatrix() const {
  if (worldDirty_) {
    Mat4 local = Mat4::trs(localPosition_, localRotation(), localScale_);
    world_ = parent_ ? parent_->worldMatrix() * local : local;
    worldDirty_ = false;
  }
  return world_;
}

const Mat4& Node::inverseWorldMatrix() const {
  if (inverseDirty_) {
    inverseWorld_ = worldMatrix().inverse();
    inverseDirty_ = false;
  }
  return inverseWorld_;
}

Mat4 Node::localToWorld() const { return worldMatrix(); }

Vec3 Node::position() const {
  return parent_ ? parent_->worldMatrix().transformPoint(localPosition_) : localPosition_;
}

void Node::setPosition(Vec3 world) {
  setLocalPosition(parent_ ? parent_->inverseWorldMatrix().transformPoint(world) : world);
}

// Multiplies local rotations up the chain, each parent on the left, rather than extracting them
// from the matrix, so scale cannot distort the result.
Quat Node::rotation() const {
  if (worldRotationDirty_) {
    Quat q = localRotation();
    for (const Node* p = parent_; p; p = p->parent_) q = p->localRotation() * q;
    worldRotation_ = q;
    worldRotationDirty_ = false;
  }
  return worldRotation_;
}

void Node::setRotation(Quat world) {
  // For a unit quaternion the conjugate is the inverse, so it cancels the parent's turn: world yaw
  // 90 under a parent yaw of 30 leaves 60.
  Quat local = parent_ ? parent_->rotation().conjugate() * world : world;
  setLocalRotation(local.normalized());
}

// A per-axis product that ignores rotation, so it is only approximate when a rotated node sits
// under a non-uniform scale.
Vec3 Node::lossyScale() const {
  Vec3 s = localScale_;
  for (const Node* p = parent_; p; p = p->parent_) s = Vec3::scale(s, p->localScale_);
  return s;
}

// The node link and ownership are in place before the scene sees the component. On an inactive
// node it is not woken here; notifyActive does that later.
Component* Node::attach(std::unique_ptr<Component> component, bool wake) {
  Component* c = component.get();
  c->node_ = this;
  components_.push_back(std::move(component));
  if (scene_) {
    scene_->registerComponent(c);
    if (wake && activeInHierarchy()) scene_->wake(c);
  }
  return c;
}

}  // namespace eng
