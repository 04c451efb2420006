#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "eng/Object.h"

namespace eng {

class Node;
class Behaviour;
class RigidBody;
class ClassInfo;
class Collider;
struct Collision;

/// A part of a node: a behaviour, a collider, a text label... Owned by its node.
class Component : public Object {
 public:
  ~Component() override;

  Node* node() const { return node_; }
  /// The registered class of this component (nullptr for unregistered test types).
  const ClassInfo* classInfo() const;
  /// The registered class name, or "" for unregistered types.
  std::string_view className() const;

  /// Enabled components on active nodes receive hooks; disabled ones are skipped.
  bool enabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  /// Enabled and on a node active in the hierarchy.
  bool isActiveAndEnabled() const;

  /// Calls the operation registered under `name` on this component (class, then its bases).
  /// Returns false when the class has no such operation.
  bool invoke(std::string_view name);

  /// Creation order across the process, used where "the most recently created" matters.
  uint64_t creationSerial() const { return serial_; }

  /// This component as a behaviour or as a rigid body, or nullptr: the physics events ask this of
  /// every component of a touched node at every step, where a dynamic_cast would cost more than
  /// the hook it finds.
  Behaviour* asBehaviour();
  RigidBody* asRigidBody();

 protected:
  Component();
  enum class Kind : uint8_t { Other, Behaviour, RigidBody };
  Kind kind_ = Kind::Other;  // set once by the constructors of the two classes above

  /// Called once, right after the component is attached and its node is active (or later, at
  /// the node's first activation). Templates have applied their fields by then.
  virtual void onAwake() {}
  /// Called at deferred destruction for components that were woken.
  virtual void onDestroyed() {}
  /// The node's activity in the hierarchy changed (colliders leave the physics world, ...).
  virtual void onActiveChanged(bool activeInHierarchy) {}

 private:
  friend class Node;
  friend class Scene;
  Node* node_ = nullptr;
  bool enabled_ = true;
  bool awoken_ = false;
  bool destroyedHookRan_ = false;
  uint64_t serial_ = 0;
  size_t componentIndex_ = SIZE_MAX;  // position in the scene's component list
  size_t behaviourIndex_ = SIZE_MAX;  // position in the scene's behaviour list
  mutable const ClassInfo* info_ = nullptr;
};

}  // namespace eng
