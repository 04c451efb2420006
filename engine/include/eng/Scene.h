#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "eng/Node.h"

namespace eng {

class Behaviour;
class Component;
class PhysicsWorld;
class Routine;

/// A loaded scene: owns its root nodes and schedules the hooks of its behaviours.
/// Destruction requested during a frame is carried out at the end of that frame.
class Scene {
 public:
  explicit Scene(std::string name);
  ~Scene();
  Scene(const Scene&) = delete;
  Scene& operator=(const Scene&) = delete;

  const std::string& name() const { return name_; }

  /// Creates an empty node under `parent` (nullptr: a new root).
  Node* createNode(std::string name, Node* parent = nullptr);
  int rootCount() const { return static_cast<int>(roots_.size()); }
  Node* root(int index) const { return roots_[static_cast<size_t>(index)].get(); }
  /// Root node by exact name, or nullptr.
  Node* findRoot(std::string_view name) const;
  /// Depth-first search of the whole scene for the first node with this name.
  Node* findAnywhere(std::string_view name) const;

  /// Queues `node` and its subtree for destruction at the end of the frame. Twice is harmless.
  void destroy(Node* node);
  /// Queues a single component for destruction at the end of the frame.
  void destroy(Component* component);

  /// Far sleepers. A behaviour whose update reads nothing but its own members and the frame's
  /// delta time, and moves nothing outside the world x span [minX, maxX], leaves the update pass
  /// while that span widened by `slack` is beyond the physics' reach of every body
  /// (`PhysicsWorld::nearSpans`) and beyond the x span the camera sees (`Animator::idleView`).
  /// The scene keeps the delta time of every frame meanwhile. The frame the span comes near, the
  /// behaviour gets `missedUpdates` for the frames it missed, then rejoins the update pass at its
  /// place and gets that frame's update as usual: its state is what it would have been had it
  /// never left. A sleeping behaviour must stay active and enabled. Call after it started.
  void sleepWhileFar(Behaviour& behaviour, float minX, float maxX, float slack);
  /// Whether the behaviour is out of the update pass, asleep.
  bool asleep(const Behaviour& behaviour) const;
  /// Brings a sleeping behaviour up to now: `missedUpdates` for the frames it missed so far, as
  /// far as the update pass has gone (this frame's too when the pass is past its place). Call
  /// before changing what its update reads. Nothing for one awake.
  void catchUp(Behaviour& behaviour);
  /// Forgets the frames a sleeping behaviour missed so far (as `catchUp` counts them): its state
  /// is being set anew.
  void dropMissed(Behaviour& behaviour);
  /// Before the update pass of each frame (the engine's frame loop): notes the frame's delta
  /// time, puts the sleepers that are far to sleep and wakes those that came near.
  void sweepSleepers(float deltaTime, const PhysicsWorld& physics);

  // Scheduling, driven by the engine's frame loop.
  void runStarts();
  void runFixedUpdate();
  void runUpdate();
  void runRoutines();
  void runGUI();
  void broadcastPause(bool paused);
  /// Carries out queued destruction; destruction hooks run first, for every destroyed component.
  void flushDestroyed();
  /// Destroys every object (hooks run), as when the scene is unloaded.
  void destroyAll();

  /// Every live behaviour in creation order (entries may be null: the places of destroyed ones
  /// are closed only once they are many).
  const std::vector<Behaviour*>& behaviours() const { return behaviours_; }
  /// Every live component in creation order (entries may be null, as in `behaviours`).
  const std::vector<Component*>& allComponents() const { return components_; }
  /// Changes whenever a component is added to the scene, and is never the same for two scenes:
  /// a list made from `allComponents` is current while this stays the same (destroyed components
  /// read as absent through their handles).
  uint64_t componentStamp() const { return stamp_; }
  /// True once the start hooks of the objects that the scene was built with have run.
  bool started() const { return started_; }
  void markStarted() { started_ = true; }

  // Internal bookkeeping used by Node and Behaviour.
  void registerComponent(Component* component);
  void wake(Component* component);
  void addRoutine(Behaviour* owner, std::unique_ptr<Routine> routine, Routine** out);
  std::unique_ptr<Node> detachRoot(Node* node);
  void adoptRoot(std::unique_ptr<Node> node, int index = -1);

 private:
  void runDestroyHooks(Node* node);
  void forget(Component* component);
  void forgetSubtree(Node* node);
  void compact(bool force);
  struct Sleeper;
  void forgetSleeper(Behaviour* b);
  bool passedInUpdate(const Behaviour& b) const;
  void replayMissed(Sleeper& s, uint64_t end);
  void rejoinUpdates(Behaviour* b);

  struct RoutineEntry {
    Ref<Behaviour> owner;
    std::unique_ptr<Routine> routine;
    uint64_t startedFrame = 0;  // its first step ran then; the routine pass of that frame skips it
  };

  std::string name_;
  std::vector<std::unique_ptr<Node>> roots_;
  std::vector<Behaviour*> behaviours_;
  std::vector<Behaviour*> updates_;  // behaviours that may have an update, in creation order
  std::vector<Behaviour*> fixed_;    // ... a fixedUpdate
  std::vector<Behaviour*> gui_;      // ... an onGUI
  std::vector<Component*> components_;
  std::vector<Behaviour*> startQueue_;
  std::vector<Node*> destroyNodes_;
  std::vector<Component*> destroyComponents_;
  std::vector<RoutineEntry> routines_;
  std::vector<ObjectId> scratchNodes_;
  std::vector<ObjectId> scratchComponents_;
  struct Holes {
    size_t behaviours = 0, updates = 0, fixed = 0, gui = 0, components = 0;
  } holes_;
  bool startQueueHoles_ = false;

  struct Sleeper {
    float lo = 0.0f, hi = 0.0f;  // its x span, slack included
    Behaviour* behaviour = nullptr;  // null: a free entry
    uint64_t from = 0;               // while asleep: the first frame it has not had
    bool asleep = false;
  };
  struct MissedRun {
    float deltaTime = 0.0f;
    uint32_t frames = 0;
  };
  std::vector<Sleeper> sleepers_;
  std::vector<uint32_t> sleepersByLo_;  // entries in use, by `lo`
  std::vector<uint32_t> awakeSleepers_; // entries in use and in the update pass
  std::vector<uint32_t> freeSleepers_;
  float sleeperWidth_ = 0.0f;           // the widest span
  size_t asleepCount_ = 0;
  std::vector<MissedRun> missed_;       // the delta times of the frames from `missedFrom_` on
  uint64_t missedFrom_ = 0;
  uint64_t sweptFrames_ = 0;            // frames noted so far; the current one is the last
  std::vector<std::pair<float, float>> nearScratch_;
  bool inUpdatePass_ = false;
  uint64_t updateAt_ = 0;               // the place of the behaviour the update pass runs
  uint64_t stamp_ = 0;
  bool started_ = false;
  uint64_t frame_ = 0;

 public:
  /// The engine tells the scene which frame runs (routines started in it are not stepped twice).
  void setFrame(uint64_t frame) { frame_ = frame; }
};

}  // namespace eng
