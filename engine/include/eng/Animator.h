#pragma once

#include <string>
#include <vector>

#include "eng/Component.h"
#include "eng/Math.h"
#include "eng/Node.h"

namespace eng {

/// A property track: keys of one property of one node (path from the animator's node).
struct AnimTrack {
  enum class Property { Position, Euler, Scale, Alpha, Color, Active };
  std::string path;  ///< "" is the animator's own node
  Property property = Property::Scale;
  struct Key {
    float time = 0.0f;  ///< seconds from the state's start
    Vec4 value{};
  };
  std::vector<Key> keys;
};

/// An event: at `normalizedTime` of each play (and each loop), `operation` is called by name on
/// the behaviours of the animator's node.
struct AnimEvent {
  float normalizedTime = 1.0f;
  std::string operation;
};

struct AnimState {
  std::string name;
  float lengthSeconds = 1.0f;
  bool loop = false;
  std::vector<AnimTrack> tracks;
  std::vector<AnimEvent> events;
};

/// What `currentState` reports.
struct AnimStateInfo {
  const std::string* name = nullptr;  ///< nullptr before the first advance
  float normalizedTime = 0.0f;        ///< keeps growing past 1 (loops count in the integer part)
  bool is(std::string_view n) const { return name && *name == n; }
};

/// A state machine of named states on one layer. Enters its entry state by itself when created.
/// Fields from data: "entry" (state name), "states": [{ "name", "length", "loop", "tracks":
/// [{ "path", "property": "position|euler|scale|alpha|color|active", "keys": [[t, [v...]], ...] }],
/// "events": [{ "time": normalized, "op": "showOver" }] }], or "controller": a template path whose
/// root JSON holds "entry" and "states" (shared controllers).
///
/// A state that loops and has no events is idle (a coin's spin): it changes nothing but a pose.
/// An animator that sits in an idle state on a node that has never moved since its first advance, or
/// has stood still for 30 frames since it last moved or was woken, is parked: it costs
/// nothing per frame, its pose follows the clock whenever it is seen (`setIdleView`: the x span
/// that the camera sees; headless nothing is seen), and
/// `currentState` reads as though it had run all along. A `play`, a move of its node or a change
/// of `speed` takes it back to running frame by frame. Running or parked, an idle pose is written
/// only where it is seen: headless never.
class Animator : public Component, private TransformWatcher {
 public:
  Animator();
  ~Animator() override;

  /// Restarts the named state from time 0. The state info reflects it after the next advance.
  /// An unknown name is ignored (the controller keeps its state).
  void play(std::string_view state);
  bool hasState(std::string_view state) const;
  AnimStateInfo currentState() const;
  float speed = 1.0f;
  /// Advances in real time, also while the game clock is stopped (the pause panel's own animation).
  bool unscaledTime = false;

  /// Advances by `dt` seconds (scaled frame time), applies tracks and fires events.
  void advance(float dt);

  // Data, normally filled from a template.
  std::string entry;
  std::vector<AnimState> states;

  /// Advances every live animator: by `dt` (the scaled frame time), or by `unscaledDt` those marked
  /// `unscaledTime`; while `clockPaused` only those.
  static void advanceAll(float dt, float unscaledDt, bool clockPaused);
  static void advanceAll(float dt) { advanceAll(dt, dt, false); }
  /// The x span the camera sees, for posing parked idle animators (set by the renderer each
  /// frame); `clearIdleView` (the default) sees nothing.
  static void setIdleView(float minX, float maxX);
  static void clearIdleView();
  /// The x span last given by `setIdleView`; false when nothing is seen (headless).
  static bool idleView(float& minX, float& maxX);
  /// Animators running frame by frame / parked in an idle state.
  static size_t runningCount();
  static size_t parkedCount();

 protected:
  void onAwake() override;

 private:
  void applyTracks(const AnimState& state, float time);
  const AnimState* find(std::string_view name) const;
  void transformChanged() override;
  bool idleNow() const;
  void park();
  void unpark();
  void leaveParked();
  float parkedTime() const;
  // The node each track of the state `targetsOf_` writes, found when the state starts; a target
  // that is gone is looked for again.
  std::vector<Ref<Node>> targets_;
  // The components an alpha or colour track of that state writes on its target (a canvas group,
  // or a text and an image), looked up again only when the target's scene gains a component
  // (its stamp) or one found is gone: a lookup casts every component of the node, every frame.
  struct Painted {
    Ref<Node> node;
    Ref<Component> group, text, image;
    uint64_t stamp = 0;
    uint8_t found = 0;  // one bit per component found
  };
  std::vector<Painted> painted_;
  int targetsOf_ = -1;
  int current_ = -1;
  int pending_ = -1;
  bool pendingRestart_ = false;
  float time_ = 0.0f;
  bool reported_ = false;
  uint64_t serial_ = 0;      // creation order: the order animators advance in
  bool parked_ = false;
  double parkedAt_ = 0.0;    // the clock when it was parked
  float parkedX_ = 0.0f;     // where its node stands
  float parkedSpeed_ = 1.0f;
  uint32_t seenVersion_ = 0; // its node's transform version at the last advance
  int stillFrames_ = 0;      // advances since its node last moved
  bool advanced_ = false;    // it has been through advanceAll once
  bool moved_ = false;       // its node has moved (or it was woken) since its first advance
};

}  // namespace eng
