#pragma once

#include <cstdint>

#include <memory>

#include "eng/Component.h"

namespace eng {

class Collider;

/// What a contact hook receives: the node of the other collider's rigid body (or the collider's
/// own node when it has no body), and the other collider itself.
struct Collision {
  Node* other = nullptr;
  Collider* collider = nullptr;
};

/// A timed routine: `step` runs once when the routine starts and then once per frame, after the
/// per-frame hooks. Return false to finish. A routine ends with its owner.
class Routine {
 public:
  virtual ~Routine() = default;
  virtual bool step() = 0;
};

/// Game code lives in behaviours. The hooks, in the order of one frame:
///   awake (at creation, inside instantiate), start (once, before the first update),
///   fixedUpdate (every fixed step), contact and trigger hooks (after the physics step),
///   update (every frame), routines, animation events, onGUI, onDestroy (deferred destruction).
/// Inactive nodes and disabled behaviours get no per-frame, per-step or physics calls.
class Behaviour : public Component {
 public:
  Behaviour() { kind_ = Kind::Behaviour; }
  virtual void awake() {}
  virtual void start() {}
  // A behaviour that does not override these is left out of the frame and step passes after the
  // first call (a level holds many behaviours that need neither).
  virtual void update() { noUpdate_ = true; }
  virtual void fixedUpdate() { noFixedUpdate_ = true; }
  virtual void onDestroy() {}
  virtual void onCollisionEnter(const Collision& collision) {}
  virtual void onCollisionExit(const Collision& collision) {}
  /// `other` is the other collider; `other.node()` is the trigger volume's (or collider's) own node.
  virtual void onTriggerEnter(Collider& other) {}
  virtual void onTriggerStay(Collider& other) {}
  virtual void onTriggerExit(Collider& other) {}
  virtual void onApplicationPause(bool paused) {}
  /// Immediate-mode GUI pass, after the scene and the UI are drawn (left out after the first call
  /// when not overridden, like `update`).
  virtual void onGUI() { noGui_ = true; }
  /// `frames` frames' updates this behaviour slept through (see `Scene::sleepWhileFar`), each with
  /// the delta time `deltaTime`: the work its update did in those frames, to the bit, leaving
  /// its node alone. Calls come in the order of the frames.
  virtual void missedUpdates(float deltaTime, uint32_t frames) {}

  /// Starts a routine owned by this behaviour; its first step runs at once.
  /// Returns the routine (owned by the scheduler) or nullptr when it finished in its first step.
  Routine* startRoutine(std::unique_ptr<Routine> routine);

  bool started() const { return started_; }

 protected:
  void onAwake() final { awake(); }
  void onDestroyed() final { onDestroy(); }

 private:
  friend class Scene;
  friend class Engine;
  bool started_ = false;
  bool startQueued_ = false;
  bool noUpdate_ = false;
  bool noFixedUpdate_ = false;
  bool noGui_ = false;
  size_t updateIndex_ = SIZE_MAX;
  size_t fixedIndex_ = SIZE_MAX;
  size_t guiIndex_ = SIZE_MAX;
  uint64_t passOrder_ = 0;           // its place in the scene's passes (registration order)
  uint32_t sleeper_ = UINT32_MAX;    // its entry among the scene's far sleepers, if any
};

inline Behaviour* Component::asBehaviour() { return kind_ == Kind::Behaviour ? static_cast<Behaviour*>(this) : nullptr; }

}  // namespace eng
