/*
 * Follows one run from start to death, finish or exit and turns it into level records and a ghost
 * track. Each live fixed step marks a position as pending, and sample() stores it once the step
 * has taken effect. onDeath() and onFinish() only set flags, while the commit methods write the
 * records later. onDestroy() commits whatever is still open.
 */
#include "runner/RunRecorder.h"

#include <algorithm>

#include "data/GameData.h"
#include "data/LevelRecords.h"
#include "data/TollgateData.h"
#include "eng/Node.h"
#include "runner/RoleManager.h"
#include "scenes/GameScene.h"

namespace {
constexpr double kStepSeconds = 0.02;  // a step of play is 0.02 s of real time, slowed or not
}

bool RunRecorder::runLive() {
  const GameScene* scene = GameScene::Instance();
  const RoleManager* runner = RoleManager::Instance();
  return scene && scene->startGo && runner && !runner->dumpIsDie();
}

void RunRecorder::start() {
  _instance = this;
  // Level 0 means none was selected; the run is then sampled, but nothing is recorded for it.
  level_ = comm::GameData::selecTollData ? comm::GameData::selecTollData->level : 0;
  track_.level = level_;
  track_.poses.reserve(comm::GhostTrack::MAX_POSES);
  if (GameScene* scene = GameScene::Instance(); scene && scene->map()) flagX_ = comm::finishFlagX(*scene->map());
  if (RoleManager* runner = RoleManager::Instance()) startX_ = furthestX_ = runner->node()->position().x;
}

void RunRecorder::onDestroy() {
  commitDeath();
  commitFinish();
  // Left in the middle of a run (home, or the game closed): what it reached still counts.
  if (state_ == State::Live && level_ > 0) {
    comm::LevelRecords::addProgress(level_, runProgress());
    keepGhostIfBest();
  }
  if (_instance == this) _instance = nullptr;
}

void RunRecorder::sample() {
  pending_ = false;
  const RoleManager* runner = RoleManager::Instance();
  if (!runner || track_.poses.size() >= comm::GhostTrack::MAX_POSES) return;
  const eng::Vec3 p = runner->node()->position();
  // A revival can put the runner further back; the maximum keeps the progress already made.
  furthestX_ = std::max(furthestX_, p.x);
  track_.poses.push_back(comm::GhostTrack::quantise(p));
}

void RunRecorder::fixedUpdate() {
  // When several fixed steps share a frame, each stores the result of the one before it, and
  // update() stores the last.
  if (pending_) sample();
  if (state_ == State::Live && runLive()) {
    ++steps_;
    pending_ = true;
  }
}

void RunRecorder::update() {
  if (pending_) sample();
}

void RunRecorder::onRunStart(bool revival) {
  if (state_ == State::Finished) return;
  // Only the first start counts as an attempt. It also stores the start position as pose 0, so the
  // pose index matches the number of steps played.
  if (!revival && state_ == State::Waiting) {
    if (RoleManager* runner = RoleManager::Instance()) startX_ = furthestX_ = runner->node()->position().x;
    track_.poses.clear();
    sample();
    if (level_ > 0) comm::LevelRecords::addAttempt(level_);
  }
  newBest_ = false;
  state_ = State::Live;
}

void RunRecorder::onDeath() {
  if (state_ != State::Live) return;
  // Takes in the last step, so the place of death counts towards the progress.
  if (pending_) sample();
  state_ = State::Dead;
  deathToRecord_ = true;
}

void RunRecorder::commitDeath() {
  if (!deathToRecord_) return;
  deathToRecord_ = false;
  if (level_ <= 0) return;
  newBest_ = comm::LevelRecords::addDeath(level_, runProgress());
  keepGhostIfBest();
}

void RunRecorder::onFinish() {
  if (state_ != State::Live) return;
  if (pending_) sample();
  state_ = State::Finished;
  track_.finished = true;
  finishToRecord_ = true;
}

void RunRecorder::commitFinish() {
  if (!finishToRecord_) return;
  finishToRecord_ = false;
  if (level_ <= 0) return;
  // No coin counts once the flag is touched: this is what the level-complete scene credits.
  comm::LevelRecords::addFinish(level_, steps_ * kStepSeconds, comm::GameData::addGold);
  keepGhostIfBest();
}

void RunRecorder::keepGhostIfBest() {
  if (!comm::LevelRecords::keep) return;
  const std::optional<comm::GhostTrack> best = comm::GhostTrack::load(level_);
  // A null pointer tells beats() that the level has no stored ghost yet.
  if (comm::GhostTrack::beats(track_, best ? &*best : nullptr)) track_.save();
}

// Without a known flag position there is no scale to measure on, so progress stays 0.
float RunRecorder::progressOf(float x) const { return flagX_ ? comm::progressPercent(x, startX_, *flagX_) : 0.0f; }

float RunRecorder::currentProgress() const {
  if (state_ == State::Finished) return 100.0f;
  const RoleManager* runner = RoleManager::Instance();
  return runner ? progressOf(runner->node()->position().x) : 0.0f;
}

float RunRecorder::runProgress() const { return state_ == State::Finished ? 100.0f : progressOf(furthestX_); }

float RunRecorder::bestProgress() const {
  const comm::LevelRecord* r = level_ > 0 ? comm::LevelRecords::find(level_) : nullptr;
  return r ? r->bestProgress : 0.0f;
}
