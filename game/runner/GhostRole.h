#pragma once

#include "eng/ProcessState.h"
#include "data/GhostTrack.h"
#include "eng/Behaviour.h"
#include "eng/Math.h"
#include "eng/Node.h"
#include "eng/Object.h"

/// The ghost of the level's best run: a translucent copy of the character that follows the stored
/// track step for step of play, from the start of the run, through its revivals, to its end (then
/// it is hidden). It has no collider and touches nothing. Headless, no model is built: only its
/// place is followed.
class GhostRole : public eng::Behaviour {
 public:
  /// Alpha of the ghost's meshes.
  static constexpr float GHOST_ALPHA = 0.45f;
  /// Parts of the model smaller than this (world units across) are left out of the ghost.
  static constexpr float MIN_PART = 0.2f;

  /// The ghost in the run; nullptr when there is none or it is going.
  static GhostRole* Instance() { return _instance && !_instance->destroyRequested() ? _instance : nullptr; }
  /// Puts the ghost of `track` into the level scene (a root node "Ghost") at step `step` of its
  /// track; with `withModel` it carries a translucent copy of the worn skin's model.
  static GhostRole* create(eng::Scene& scene, comm::GhostTrack track, bool withModel, int step = 0);

  void start() override;
  void fixedUpdate() override;
  void onDestroy() override;

  /// Where the ghost is (the pose of the step it has reached).
  eng::Vec3 position() const;
  int step() const { return step_; }
  int steps() const { return static_cast<int>(track_.poses.size()); }
  bool finishedRun() const { return track_.finished; }
  /// Still following its track (false once the recorded run has ended).
  bool shown() const { return static_cast<size_t>(step_) < track_.poses.size(); }

 private:
  static inline GhostRole* _instance = nullptr;
  static inline const bool tracked_ = (eng::ProcessState::track(_instance), true);
  void buildModel();
  void place();

  comm::GhostTrack track_;
  bool withModel_ = false;
  int step_ = 0;
  eng::Ref<eng::Node> model_;
};
