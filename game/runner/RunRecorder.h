#pragma once

#include "eng/ProcessState.h"
#include <optional>

#include "data/GhostTrack.h"
#include "eng/Behaviour.h"

/// Keeps the records of the run being played: counts the attempt when a run starts from the
/// level's start, samples the runner's position at every fixed step of play (the ghost this run
/// may become), and updates the level's records when the runner dies, reaches the flag or the run
/// is left. Created by the level scene on its own node.
class RunRecorder : public eng::Behaviour {
 public:
  static RunRecorder* Instance() { return _instance; }
  /// True while the run is being played: started, the runner alive and not at the flag.
  static bool runLive();

  void start() override;
  void fixedUpdate() override;
  void update() override;
  void onDestroy() override;

  /// The level scene started the run; `revival` when the runner came back at a relive point.
  void onRunStart(bool revival);
  /// The runner has just died. The records follow when the fail panel opens (`commitDeath`), so
  /// that the frames of the run do no file work.
  void onDeath();
  /// The runner has just reached the finish flag; the records follow when the level scene ends
  /// (`commitFinish` from the destruction hook, after the scene's last frame, so that a failed
  /// save is told by the level-complete scene).
  void onFinish();
  /// Records a death not recorded yet: deaths, best progress, the ghost.
  void commitDeath();
  /// Records a finish not recorded yet: time, coins, the ghost.
  void commitFinish();

  /// Percent of the way the runner stands at now.
  float currentProgress() const;
  /// Percent of the way the furthest point of this run stands at.
  float runProgress() const;
  /// The level's best progress as recorded.
  float bestProgress() const;
  /// The last death of this run beat the level's best progress.
  bool newBest() const { return newBest_; }
  int level() const { return level_; }
  /// Fixed steps played in this run (revivals included, the time dead not).
  int stepsPlayed() const { return steps_; }

 private:
  enum class State { Waiting, Live, Dead, Finished };
  static inline RunRecorder* _instance = nullptr;
  static inline const bool tracked_ = (eng::ProcessState::track(_instance), true);
  float progressOf(float x) const;
  void sample();
  void keepGhostIfBest();

  State state_ = State::Waiting;
  int level_ = 0;
  float startX_ = 0.0f;
  std::optional<float> flagX_;
  float furthestX_ = 0.0f;
  int steps_ = 0;
  bool pending_ = false;  ///< a step of play has run whose resulting position is not sampled yet
  bool newBest_ = false;
  bool deathToRecord_ = false;
  bool finishToRecord_ = false;
  comm::GhostTrack track_;
};
