/*
 * Plays one level in a headless engine at a fixed 60 frames a second, driven by a list of timed
 * presses. The constructor boots through the game's own scenes until the run starts; after that
 * setPlan, frame and runUntil feed touches and watch for death or finish. Runs share the game's
 * static data, which boot resets. With snapshots on, save and restore copy the run heap and this
 * object's own fields, and a version number tells whether two states are the same.
 */
#include "levels/LevelRun.h"

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <string>

#include "GameComponents.h"
#include "automation/ScriptRunner.h"
#include "data/DataCenter.h"
#include "data/GameData.h"
#include "data/LevelRecords.h"
#include "data/TollgateData.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Audio.h"
#include "eng/Resources.h"
#include "eng/Scene.h"
#include "feedback/VibratorManage.h"
#include "runner/RoleAnim.h"
#include "runner/RoleManager.h"
#include "scenes/GameScene.h"
#include "services/AdManager.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60.0;
// The most frames one wait during the boot may take: 1200 are 20 seconds of game time, after which
// boot throws instead of looping on.
constexpr int kBootLimit = 1200;

// The process id in the name keeps tools that run side by side apart. The static creates the
// folder once per process.
std::filesystem::path scratchDataDir() {
  static const std::filesystem::path dir = [] {
    std::filesystem::path d = std::filesystem::temp_directory_path() / ("runner-levels-" + std::to_string(::getpid()));
    std::filesystem::create_directories(d);
    return d;
  }();
  return dir;
}

}  // namespace

// The static initialiser runs on the first call alone, so callers need not know whether the
// components are registered.
void ensureGameComponents() {
  static const bool done = [] {
    registerGameComponents();
    return true;
  }();
  (void)done;
}

namespace {
// Putting one run back puts back the whole run heap: a second run in it would be overwritten.
bool gSnapshotRunAlive = false;
}  // namespace

LevelRun::LevelRun(const Options& options) : snapshots_(options.snapshots) {
  pendingUps_.reserve(8);  // releases still to come; a run holds one or two at a time
  if (snapshots_) {
    if (gSnapshotRunAlive) throw eng::DataError("only one run at a time can keep snapshots");
    RunHeap::prepare();
    gSnapshotRunAlive = true;
  }
  RunHeap::Scope heap(snapshots_);
  try {
    boot(options);
  } catch (...) {
    // The destructor does not run when a constructor throws, so its work is repeated here. Leaving
    // the flag set would refuse each later run with snapshots.
    script_.reset();
    engine_.reset();
    if (snapshots_) gSnapshotRunAlive = false;
    throw;
  }
  changed();
}

LevelRun::~LevelRun() {
  {
    RunHeap::Scope heap(snapshots_);
    // The script was built with a reference to the engine, so it goes first.
    script_.reset();
    engine_.reset();
  }
  if (snapshots_) gSnapshotRunAlive = false;
}

// Has to follow each change of the run's state: save and restore trust equal versions and copy
// nothing then. Counting starts at 1, which leaves 0 for an empty snapshot.
void LevelRun::changed() {
  // One counter for every run of the process, so that no two states share a number.
  static uint64_t last = 0;
  version_ = ++last;
}

void LevelRun::save(Snapshot& s) const {
  if (!snapshots_) throw eng::DataError("this run was not made to keep snapshots");
  if (s.version == version_) return;
  RunHeap::save(s.heap);
  s.plan = plan_;
  s.nextPress = nextPress_;
  s.pendingUps = pendingUps_;
  s.state = state_;
  s.runFrame = runFrame_;
  s.frames = frames_;
  s.stepHash = stepHash_;
  s.stepsHashed = stepsHashed_;
  s.version = version_;
}

// Taking over the snapshot's version as well makes a save straight back into it cost nothing.
void LevelRun::restore(const Snapshot& s) {
  if (!snapshots_ || s.version == 0) throw eng::DataError("no snapshot of this run to go back to");
  if (s.version == version_) return;
  RunHeap::restore(s.heap);
  plan_ = s.plan;
  nextPress_ = s.nextPress;
  pendingUps_ = s.pendingUps;
  state_ = s.state;
  runFrame_ = s.runFrame;
  frames_ = s.frames;
  stepHash_ = s.stepHash;
  stepsHashed_ = s.stepsHashed;
  version_ = s.version;
}

// Resets the static game data before the engine exists, then drives the scenes frame by frame:
// main menu, level scene, start of the run. A DataError leaves a half-built run for the
// constructor to clean up.
void LevelRun::boot(const Options& options) {
  ensureGameComponents();
  DataCenter::resetForTests();
  comm::GameData::resetForTests();
  AdManager::resetForTests();
  utils::VibratorManage::resetForTests();
  // The tools' runs (the solver's included) keep no records and meet no ghost.
  comm::LevelRecords::keep = false;

  eng::EngineConfig cfg;
  cfg.headless = true;
  cfg.assetRoot = options.assets;
  cfg.dataDir = scratchDataDir();
  cfg.logFile = false;
  cfg.seed = 1;
  engine_ = std::make_unique<eng::Engine>(cfg);
  engine_->physics().activityWindow = options.activityWindow;
  // Nothing plays the clips here, and the solver's snapshots copy every byte the run's heap holds.
  engine_->resources().keepClipSamples(false);
  // The templates never change: parsed once per process, outside the run's heap, for every run.
  engine_->resources().shareTemplates(true);
  // Nobody reads the record of the sounds played.
  if (auto* audio = dynamic_cast<eng::RecordingAudioBackend*>(&engine_->audio())) audio->keepRecord(false);
  // The runner only finds and clicks the intro's button: it keeps no log (`until log` is for scripts).
  script_ = std::make_unique<ScriptRunner>(*engine_, kFrameSeconds, 0, false);
  engine_->startFirstScene("LogoScene");

  // Tests the condition before each frame, so a condition that already holds costs no frame. Boot
  // frames count in frames_ but not in runFrame_.
  auto advanceUntil = [&](const char* what, const std::function<bool()>& cond) {
    for (int i = 0; !cond(); ++i) {
      if (i >= kBootLimit) throw eng::DataError("level " + std::to_string(options.level) + ": timed out waiting for " + what);
      engine_->frame(kFrameSeconds);
      ++frames_;
    }
  };
  auto sceneStarted = [&](const char* name) {
    eng::Scene* s = engine_->scene();
    return s && s->name() == name && s->started() && !engine_->sceneLoadPending();
  };
  advanceUntil("the main menu", [&] { return sceneStarted("MainScene"); });
  TollgateData* row = DataCenter::dataCeneter->GetTollgateDataByLv(options.level);
  if (!row) throw eng::DataError("Data/TollgateData: no row for level " + std::to_string(options.level));
  // The scene load takes no level number; this row carries the choice, so it must be set first.
  comm::GameData::selecTollData = row;
  engine_->loadScene("GameScene");
  advanceUntil("the level scene", [&] { return sceneStarted("GameScene") && GameScene::Instance(); });
  bool clicked = false;
  advanceUntil("the run to start", [&] {
    GameScene* g = GameScene::Instance();
    if (g && g->startGo) return true;
    // The button is looked for on each frame until it appears and is then clicked once; the wait
    // goes on until startGo is set.
    if (!clicked) {
      std::string why;
      if (eng::Button* b = script_->findButtonByHandler("nextClick", 1, why)) {
        script_->queueClick(b);
        clicked = true;
      }
    }
    return false;
  });
  // Booting leaves a remainder of time towards the next fixed step. Setting it here makes runs
  // with the same phase start alike.
  alignStepPhase(*engine_, options.phase);
  if (options.relive >= 0) {
    GameScene* g = GameScene::Instance();
    eng::Node* points = g->Reliveps();
    if (!points || options.relive >= points->childCount())
      throw eng::DataError("level " + std::to_string(options.level) + ": no relive point " + std::to_string(options.relive));
    g->reliveRole(points->child(options.relive)->position());
    alignStepPhase(*engine_, options.phase);
  }
  // Installed last, so the hash covers the run and none of the boot's steps. The callback holds
  // this, so the run must stay at its address.
  if (options.hashSteps) engine_->onFixedStep = [this] { hashStep(); };
}

namespace {
uint64_t mix(uint64_t h, const void* p, size_t n) {
  const auto* b = static_cast<const unsigned char*>(p);
  for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
  return h;
}
// Hashes the bytes of the value, so the match is exact to the bit: 0.0 and -0.0 differ. A type
// with padding would bring in undefined bytes.
template <class T>
uint64_t mixValue(uint64_t h, const T& v) {
  return mix(h, &v, sizeof v);
}
}  // namespace

// Chains this step's state onto the hash of all steps before, so one deviation shows in the final
// value. Changing the fields or their order changes the stored hashes too. A step without a runner
// is not counted.
void LevelRun::hashStep() {
  RoleManager* r = RoleManager::Instance();
  if (!r) return;
  uint64_t h = stepHash_;
  const eng::Vec3 p = r->node()->position();
  const eng::Vec3 v = r->dumpVelocity();
  h = mixValue(h, p.x);
  h = mixValue(h, p.y);
  h = mixValue(h, p.z);
  h = mixValue(h, v.x);
  h = mixValue(h, v.y);
  h = mixValue(h, v.z);
  h = mixValue(h, r->dumpJumpNum());
  h = mixValue(h, coins());
  // The animation state: the state the runner last switched to, and the one its controller is in
  // (a one-shot state's end moves the runner on, so its timing shows in the rest).
  RoleAnim* anim = r->roleAnim.get();
  const int named = anim && anim->playName ? 1 : 0;
  h = mixValue(h, named);
  if (named) h = mix(h, anim->playName->data(), anim->playName->size());
  if (eng::Animator* a = anim ? anim->animator() : nullptr) {
    eng::AnimStateInfo info = a->currentState();
    if (info.name) h = mix(h, info.name->data(), info.name->size());
  }
  stepHash_ = h;
  ++stepsHashed_;
}

// Sets the time carried towards the next fixed step to phase sixths of a step; other phases are
// clamped to 0 to 5. With a step of 0.02 seconds, phase 3 carries 0.01.
void alignStepPhase(eng::Engine& engine, int phase) {
  eng::TimeState& t = engine.time();
  t.accumulator = static_cast<double>(t.fixedDeltaTime) * static_cast<double>(std::clamp(phase, 0, 5)) / 6.0;
}

// Sorting is needed because frame looks at the next press only. Presses before the current frame
// are skipped, as they would never match and would block the rest: at frame 50, presses at 30, 50
// and 70 leave 50 and 70. Releases already pending stay.
void LevelRun::setPlan(std::vector<Press> presses) {
  plan_ = std::move(presses);
  std::sort(plan_.begin(), plan_.end(), [](const Press& a, const Press& b) { return a.frame < b.frame; });
  nextPress_ = 0;
  while (nextPress_ < plan_.size() && plan_[nextPress_].frame < runFrame_) ++nextPress_;
  changed();
}

void LevelRun::frame() {
  if (state_ != State::Running) return;
  eng::InputState& in = engine_->input();
  // A press at frame 10 with hold 3 goes down on frame 10 and up on frame 13. The hold is at least
  // 1, so the release falls on a later frame than its press.
  while (nextPress_ < plan_.size() && plan_[nextPress_].frame == runFrame_) {
    in.queuedDown = true;
    pendingUps_.push_back(runFrame_ + std::max(1, plan_[nextPress_].hold));
    ++nextPress_;
  }
  for (size_t i = 0; i < pendingUps_.size();) {
    if (pendingUps_[i] == runFrame_) {
      in.queuedUp = true;
      // The last entry fills the hole and i stays put, so the moved entry is tested too.
      pendingUps_[i] = pendingUps_.back();
      pendingUps_.pop_back();
    } else {
      ++i;
    }
  }
  {
    // The engine works inside the run heap's scope; the counters and the plan stay outside it and
    // are saved field by field.
    RunHeap::Scope heap(snapshots_);
    engine_->frame(kFrameSeconds);
    observe();
  }
  ++frames_;
  ++runFrame_;
  changed();
}

// A missing scene or runner counts as a death. Death is tested before startGo, so a runner that
// died is not taken for one that finished.
void LevelRun::observe() {
  GameScene* g = GameScene::Instance();
  RoleManager* r = RoleManager::Instance();
  if (!g || !r) {
    state_ = State::Died;
    return;
  }
  if (r->dumpIsDie()) state_ = State::Died;
  else if (!g->startGo) state_ = State::Finished;
}

// Returns Running when the frame limit came first.
LevelRun::State LevelRun::runUntil(int untilFrame) {
  while (state_ == State::Running && runFrame_ < untilFrame) frame();
  return state_;
}

eng::Vec3 LevelRun::runnerPosition() const {
  RoleManager* r = RoleManager::Instance();
  return r ? r->node()->position() : eng::Vec3{};
}

// Revives from a death or a finish as well. Frame count, plan and step hash run on from where they
// were.
void LevelRun::reviveAt(eng::Vec3 position, int phase) {
  GameScene* g = GameScene::Instance();
  if (!g) throw eng::DataError("the level scene is gone: the runner cannot be revived");
  {
    RunHeap::Scope heap(snapshots_);
    g->reliveRole(position);
    alignStepPhase(*engine_, phase);
  }
  state_ = State::Running;
  changed();
}

bool LevelRun::runnerControlled() const {
  RoleManager* r = RoleManager::Instance();
  return r && r->Controlled();
}

// Coins already added to the total plus those the runner still has pending.
int LevelRun::coins() const {
  RoleManager* r = RoleManager::Instance();
  return comm::GameData::addGold + (r ? static_cast<int>(r->pendingCoins()) : 0);
}

namespace {
int countCoins(const eng::Node& n) {
  int c = n.name().find(RoleManager::TYPE_COIN) != std::string::npos ? 1 : 0;
  for (int i = 0; i < n.childCount(); ++i) c += countCoins(*n.child(i));
  return c;
}
}  // namespace

int LevelRun::coinsInMap() const {
  GameScene* g = GameScene::Instance();
  return g && g->map() ? countCoins(*g->map()) : 0;
}

int LevelRun::relivePoints() const {
  GameScene* g = GameScene::Instance();
  eng::Node* points = g ? g->Reliveps() : nullptr;
  return points ? points->childCount() : 0;
}

// A bad index gives 0, which is also a possible position, so check against relivePoints first.
float LevelRun::reliveX(int index) const {
  GameScene* g = GameScene::Instance();
  eng::Node* points = g ? g->Reliveps() : nullptr;
  return points && index >= 0 && index < points->childCount() ? points->child(index)->position().x : 0.0f;
}

// Boots a fresh run for each call, so no state of an earlier route leaks in through the scene. A
// state of Running in the result means maxFrames ran out.
RunOutcome playRoute(const std::filesystem::path& assets, int level, int relive, const std::vector<Press>& presses,
                     int maxFrames, int phase, bool activityWindow) {
  LevelRun run({assets, level, relive, phase, activityWindow});
  run.setPlan(presses);
  RunOutcome o;
  o.state = run.runUntil(maxFrames);
  o.frames = run.runFrame();
  o.coins = run.coins();
  o.x = run.runnerPosition().x;
  o.stepHash = run.stepHash();
  o.steps = run.stepsHashed();
  return o;
}
