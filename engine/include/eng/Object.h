#pragma once

#include <cstdint>

namespace eng {

/// Generation-checked identity of a scene object or component. A slot is reused only with a new
/// generation, so an id of a destroyed object never resolves to its successor.
struct ObjectId {
  uint32_t slot = 0;
  uint32_t generation = 0;
  friend bool operator==(ObjectId a, ObjectId b) { return a.slot == b.slot && a.generation == b.generation; }
};

/// Base of everything that lives in a scene (nodes and components). Registers itself in the
/// process-wide handle table on construction and unregisters on destruction.
class Object {
 public:
  Object();
  virtual ~Object();
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  ObjectId id() const { return id_; }
  /// True once destruction has been requested; the object stays usable until the end of the frame.
  bool destroyRequested() const { return destroyRequested_; }

  /// Looks an id up; nullptr when the object has been destroyed (or never existed).
  static Object* resolve(ObjectId id);
  /// Number of live objects (tests and leak checks).
  static uint32_t liveCount();

 private:
  friend class Scene;
  friend class Node;
  ObjectId id_;
  bool destroyRequested_ = false;
};

/// A weak handle: reads as absent once its target is destroyed. Cheap to copy, never dangles.
template <class T>
class Ref {
 public:
  Ref() = default;
  Ref(T* target) : id_(target ? static_cast<const Object*>(target)->id() : ObjectId{}) {}  // NOLINT implicit

  T* get() const { return id_.generation == 0 ? nullptr : static_cast<T*>(Object::resolve(id_)); }
  T* operator->() const { return get(); }
  T& operator*() const { return *get(); }
  explicit operator bool() const { return get() != nullptr; }
  void reset() { id_ = {}; }
  ObjectId id() const { return id_; }
  friend bool operator==(const Ref& a, const Ref& b) { return a.id_ == b.id_; }

 private:
  ObjectId id_;
};

}  // namespace eng
