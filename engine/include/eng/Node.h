#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "eng/Math.h"
#include "eng/Object.h"

namespace eng {

class Component;
class Scene;

/// Told when a node's world transform changes: a write to the node or to an ancestor, or a new
/// parent. Physics keeps one on every node that carries a static collider, so that a step looks
/// only at the colliders that code has moved.
class TransformWatcher {
 public:
  virtual void transformChanged() = 0;

 protected:
  ~TransformWatcher() = default;

 private:
  friend class Node;
  TransformWatcher* nextWatcher_ = nullptr;
};

/// A scene object: name, active flag, transform, components and ordered children.
/// A node owns its components and children; the scene owns the root nodes. Everyone else keeps
/// `Ref<Node>` handles. Create nodes with `Scene::createNode` or by instantiating a template.
class Node final : public Object {
 public:
  ~Node() override;

  const std::string& name() const { return name_; }
  void setName(std::string name) { name_ = std::move(name); }

  /// Own flag. A node is active in the hierarchy only when it and all its ancestors are.
  bool activeSelf() const { return active_; }
  bool activeInHierarchy() const { return hierarchyActive_; }
  /// Activation wakes components that were never woken; deactivation ends their contacts.
  void setActive(bool active);

  Scene* scene() const { return scene_; }
  Node* parent() const { return parent_; }
  /// Moves this node under `parent` (nullptr: a scene root). With `keepWorld` the world placement stays.
  void setParent(Node* parent, bool keepWorld = false);
  int childCount() const { return static_cast<int>(children_.size()); }
  Node* child(int index) const;
  /// The first *direct* child with exactly this name, or nullptr.
  Node* findChild(std::string_view name) const;
  /// Follows a path of direct-child names separated by '/'; "" is this node.
  Node* findPath(std::string_view path) const;
  /// Index of this node among its parent's children (or the scene roots).
  int siblingIndex() const;

  // Local transform. Euler angles are degrees, applied z, x, y; read back normalised to [0, 360).
  Vec3 localPosition() const { return localPosition_; }
  void setLocalPosition(Vec3 p);
  Vec3 localEulerAngles() const;
  void setLocalEulerAngles(Vec3 degrees);
  Quat localRotation() const;
  void setLocalRotation(Quat q);
  Vec3 localScale() const { return localScale_; }
  void setLocalScale(Vec3 s);

  // World transform.
  Vec3 position() const;
  void setPosition(Vec3 world);
  Quat rotation() const;
  void setRotation(Quat world);
  Vec3 eulerAngles() const { return rotation().toEuler(); }
  /// Product of the scales up the chain (ignores rotation shear, like any lossy scale).
  Vec3 lossyScale() const;
  Mat4 localToWorld() const;

  /// Bumped on every transform write made by code; physics uses it to follow script-moved nodes.
  uint32_t transformVersion() const { return transformVersion_; }
  /// Adds a watcher of this node's world transform (once; the caller removes it before it goes).
  void watchTransform(TransformWatcher* watcher);
  void unwatchTransform(TransformWatcher* watcher);

  // Components.
  template <class T>
  T* getComponent() const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    return nullptr;
  }
  template <class T>
  void getComponents(std::vector<T*>& out) const {
    for (const auto& c : components_)
      if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
  }
  template <class T>
  T* getComponentInChildren() const;
  /// Adds a component; its creation hook runs at once when the node is active.
  template <class T>
  T* addComponent() {
    return static_cast<T*>(attach(std::make_unique<T>()));
  }
  /// Adds a component. With `wake` (the default) its creation hook runs at once when the node is
  /// active; templates attach without waking and wake once every field is set.
  Component* attach(std::unique_ptr<Component> component, bool wake = true);
  const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

 private:
  friend class Scene;
  friend class Component;
  explicit Node(Scene* scene, std::string name);
  // `rotated`: the rotation of this node changed too (a move or a new scale leaves the world
  // rotations of its subtree as they were).
  void markTransformChanged(bool rotated = true);
  void notifyActive(bool on);
  const Mat4& worldMatrix() const;
  const Mat4& inverseWorldMatrix() const;
  // Brings hierarchyActive_ of this node and its subtree in line with the flags above it.
  void refreshHierarchyActive();
  void setSceneRecursive(Scene* scene);

  Scene* scene_ = nullptr;
  Node* parent_ = nullptr;
  std::string name_;
  bool active_ = true;
  bool hierarchyActive_ = true;  // active_ of this node and every ancestor, kept up to date
  Vec3 localPosition_{};
  Vec3 localEuler_{};  // as written; read back normalised
  Vec3 localScale_{1.0f, 1.0f, 1.0f};
  uint32_t transformVersion_ = 0;
  TransformWatcher* watchers_ = nullptr;
  // Worked out when first read after a write: the rotation of localEuler_ and the world matrix
  // (dirty when this node or any ancestor moves, or the node changes parent).
  mutable Quat localRotation_{};
  mutable Mat4 world_{};
  mutable Mat4 inverseWorld_{};  // of world_, for placing by world position under this node
  mutable Quat worldRotation_{};
  mutable bool rotationDirty_ = true;
  mutable bool worldDirty_ = true;
  mutable bool inverseDirty_ = true;
  mutable bool worldRotationDirty_ = true;
  std::vector<std::unique_ptr<Node>> children_;
  std::vector<std::unique_ptr<Component>> components_;
};

template <class T>
T* Node::getComponentInChildren() const {
  if (auto* t = getComponent<T>()) return t;
  for (const auto& c : children_)
    if (auto* t = c->getComponentInChildren<T>()) return t;
  return nullptr;
}

}  // namespace eng
