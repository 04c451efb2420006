#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "eng/Math.h"
#include "levels/LevelPlan.h"
#include "levels/RunHeap.h"

namespace eng {
class Engine;
}
class ScriptRunner;

/// One headless play of a level on a fresh engine, the way a player reaches it: boot, the main
/// menu, the level scene, a tap on the intro panel, the run starting when the HUD has opened.
/// With `relive` >= 0 the runner is revived at that relive point as soon as the run has started,
/// as the fail panel does. Touches are given in run frames (frame 0 is the first frame of the run).
class LevelRun {
 public:
  struct Options {
    std::filesystem::path assets;
    int level = 1;
    int relive = -1;
    /// Fixed-step phase of the run's start, in sixths of a step (0..5); see `alignStepPhase`.
    int phase = 0;
    /// The physics world's activity window (`PhysicsWorld::activityWindow`): a run is the same
    /// either way, which the plan tests check.
    bool activityWindow = true;
    /// The run lives in the run heap and can be saved and put back (`save`, `restore`). Only in a
    /// program that installs the run heap's allocation functions (levels/RunHeapHooks.h), and one
    /// such run at a time (a second one throws eng::DataError).
    bool snapshots = false;
    /// Keeps `stepHash` (on by default). The solver, which never reads it, turns it off.
    bool hashSteps = true;
  };
  enum class State { Running, Finished, Died };

  /// Boots and starts the run. Throws eng::DataError for bad data or a level that cannot start.
  explicit LevelRun(const Options& options);
  ~LevelRun();
  LevelRun(const LevelRun&) = delete;
  LevelRun& operator=(const LevelRun&) = delete;

  /// Touches to apply; presses at frames already past are ignored.
  void setPlan(std::vector<Press> presses);

  /// Everything a run is at one moment: its heap, the process-wide variables, the plan it goes on
  /// with and its counters. Keep one and save into it again: its buffers are reused.
  struct Snapshot {
    RunHeap::Snapshot heap;
    std::vector<Press> plan;
    size_t nextPress = 0;
    std::vector<int> pendingUps;
    State state = State::Running;
    int runFrame = 0;
    uint64_t frames = 0;
    uint64_t stepHash = 0;
    int stepsHashed = 0;
    uint64_t version = 0;  ///< 0: holds nothing
  };
  /// Saves the run into `s` (nothing is copied when `s` already holds the run as it is now).
  /// Throws eng::DataError unless the run was made with `Options::snapshots`.
  void save(Snapshot& s) const;
  /// Puts the run back to `s`, saved from this run: it goes on from there bit for bit as it went
  /// on from the moment of the save, the step hash and `framesSimulated` included.
  void restore(const Snapshot& s);
  /// Which state the run is in: changes whenever the run does, and comes back with `restore`.
  uint64_t version() const { return version_; }
  /// Advances one frame.
  void frame();
  /// Advances until the run ends or `runFrame()` reaches `untilFrame`.
  State runUntil(int untilFrame);

  State state() const { return state_; }
  /// Frames since the run started; frozen at the frame in which it ended.
  int runFrame() const { return runFrame_; }
  eng::Vec3 runnerPosition() const;
  /// Revives the runner at `position` (as the fail panel does at a relive point, but anywhere)
  /// with the fixed-step clock at `phase`, and lets the run go on from there.
  void reviveAt(eng::Vec3 position, int phase = 0);
  /// Whether the runner's forward speed is driven (false while the side sensor holds it).
  bool runnerControlled() const;
  /// Coins taken (counted or still playing their pick-up animation).
  int coins() const;
  /// Frames simulated by this run so far (boot included).
  uint64_t framesSimulated() const { return frames_; }
  /// Coins the map holds.
  int coinsInMap() const;
  /// A hash over the runner's state after every fixed step of the run so far (position, velocity,
  /// animation state, jump count, coins taken), and the number of steps it covers. Two runs that
  /// differ in one bit at one step differ here. A run made without `hashSteps` keeps the seed
  /// and 0 steps.
  uint64_t stepHash() const { return stepHash_; }
  int stepsHashed() const { return stepsHashed_; }
  /// Number of relive points of the map.
  int relivePoints() const;
  /// World x of the relive point `index`.
  float reliveX(int index) const;
  /// The run's engine. On a run made for snapshots, whatever may allocate through it must be done
  /// with a `RunHeap::Scope` open, or the snapshot will not hold it.
  eng::Engine& engine() { return *engine_; }

 private:
  void boot(const Options& options);
  void observe();
  void hashStep();
  void changed();

  bool snapshots_ = false;
  uint64_t version_ = 0;  // which state the run is in: a new number whenever it changes
  std::unique_ptr<eng::Engine> engine_;
  std::unique_ptr<ScriptRunner> script_;
  std::vector<Press> plan_;
  size_t nextPress_ = 0;
  std::vector<int> pendingUps_;
  State state_ = State::Running;
  int runFrame_ = 0;
  uint64_t frames_ = 0;
  uint64_t stepHash_ = kStepHashSeed;
  int stepsHashed_ = 0;

 public:
  static constexpr uint64_t kStepHashSeed = 1469598103934665603ull;
};

/// Plays `presses` from the start (`relive` -1) or a relive point to the end of the run.
struct RunOutcome {
  LevelRun::State state = LevelRun::State::Running;
  int frames = 0;
  int coins = 0;
  float x = 0.0f;
  uint64_t stepHash = LevelRun::kStepHashSeed;  ///< see `LevelRun::stepHash`
  int steps = 0;
};
RunOutcome playRoute(const std::filesystem::path& assets, int level, int relive, const std::vector<Press>& presses,
                     int maxFrames, int phase = 0, bool activityWindow = true);

/// Puts the fixed-step clock at a known phase. The plans are found and replayed with the run
/// starting (and a revival happening) at phase 0, so a replay is exact whatever the frame
/// timing before it; other phases measure how much timing jitter a plan stands.
void alignStepPhase(eng::Engine& engine, int phase = 0);

/// Registers the game's components once per process (the tools and tests share it).
void ensureGameComponents();
