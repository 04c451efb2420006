#include "eng/Scene.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "eng/Animator.h"
#include "eng/Behaviour.h"
#include "eng/Component.h"
#include "eng/Error.h"
#include "eng/Log.h"
#include "eng/Physics.h"
#include "eng/ProcessState.h"
#include "eng/Reflect.h"
#include "core/HookGuard.h"

namespace eng {
namespace {

bool live(const Behaviour* b) { return b && b->started() && !b->destroyRequested() && b->isActiveAndEnabled(); }

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The delta times of the frames sleepers missed are kept as runs of equal ones (a headless run
// has one); past this many runs (a window's frames differ) the sleepers are brought up to date
// where they lie and the record starts again, so it never grows.
constexpr size_t kMissedRuns = 1024;

// Closes the holes of a list once they are many (`force`: always), keeping each item's index in it
// up to date. Closing them walks the whole list, so a level that loses a coin now and then leaves
// its holes until they are an eighth of the list: the loops skip them meanwhile. Entries before
// the first hole keep their place: they are left untouched, so a forked copy of the process (the
// level solver's) does not have to copy their memory.
template <class T, class Owner>
void compactList(std::vector<T*>& list, size_t Owner::*index, size_t& holes, bool force) {
  if (holes == 0 || (!force && holes <= 16 + list.size() / 8)) return;
  holes = 0;
  size_t w = 0;
  for (size_t r = 0; r < list.size(); ++r)
    if (T* item = list[r]) {
      if (w != r) {
        item->*index = w;
        list[w] = item;
      }
      ++w;
    }
  list.resize(w);
}

// One pass of a hook over its list, in creation order. A behaviour that did not override the hook
// (`none` set by the base's version) leaves the list after its first call.
template <class Call>
void runPass(std::vector<Behaviour*>& list, size_t& holes, bool Behaviour::*none, const char* hook, Call call) {
  const size_t n = list.size();
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = list[i];
    if (!live(b)) continue;
    guardHook(b, hook, [&] { call(*b); });
    if (b->*none && list[i] == b) {
      list[i] = nullptr;
      ++holes;
    }
  }
}

}  // namespace

Scene::Scene(std::string name) : name_(std::move(name)) {
  behaviours_.reserve(256);
  updates_.reserve(256);
  fixed_.reserve(256);
  gui_.reserve(256);
  components_.reserve(1024);
  startQueue_.reserve(256);
  routines_.reserve(16);
}

Scene::~Scene() {
  // Plain teardown (no hooks): the engine runs destroyAll first when a scene is unloaded.
  roots_.clear();
}

Node* Scene::createNode(std::string name, Node* parent) {
  auto node = std::unique_ptr<Node>(new Node(this, std::move(name)));
  Node* raw = node.get();
  if (parent) {
    raw->parent_ = parent;
    raw->hierarchyActive_ = parent->hierarchyActive_;
    parent->children_.push_back(std::move(node));
  } else {
    roots_.push_back(std::move(node));
  }
  return raw;
}

Node* Scene::findRoot(std::string_view name) const {
  for (const auto& r : roots_)
    if (r->name() == name) return r.get();
  return nullptr;
}

namespace {
Node* findDeep(Node* n, std::string_view name) {
  if (n->name() == name) return n;
  for (int i = 0; i < n->childCount(); ++i)
    if (Node* f = findDeep(n->child(i), name)) return f;
  return nullptr;
}
}  // namespace

Node* Scene::findAnywhere(std::string_view name) const {
  for (const auto& r : roots_)
    if (Node* f = findDeep(r.get(), name)) return f;
  return nullptr;
}

void Scene::registerComponent(Component* component) {
  static uint64_t stamps = 0;
  static const bool tracked = (ProcessState::track(stamps), true);
  (void)tracked;
  stamp_ = ++stamps;
  component->componentIndex_ = components_.size();
  components_.push_back(component);
  if (auto* b = dynamic_cast<Behaviour*>(component)) {
    component->behaviourIndex_ = behaviours_.size();
    behaviours_.push_back(b);
    b->passOrder_ = stamp_;
    b->updateIndex_ = updates_.size();
    updates_.push_back(b);
    b->fixedIndex_ = fixed_.size();
    fixed_.push_back(b);
    b->guiIndex_ = gui_.size();
    gui_.push_back(b);
  }
}

void Scene::wake(Component* component) {
  if (component->awoken_) return;
  component->awoken_ = true;
  if (auto* b = dynamic_cast<Behaviour*>(component)) {
    if (!b->startQueued_) {
      b->startQueued_ = true;
      startQueue_.push_back(b);
    }
  }
  component->onAwake();
}

void Scene::addRoutine(Behaviour* owner, std::unique_ptr<Routine> routine, Routine** out) {
  *out = nullptr;
  if (!routine) return;
  bool more = false;
  guardHook(owner, "routine", [&] { more = routine->step(); });
  if (!more) return;
  *out = routine.get();
  routines_.push_back({Ref<Behaviour>(owner), std::move(routine), frame_});
}

void Scene::runStarts() {
  // Components created by a start hook start in the same pass, before their first update.
  for (int pass = 0; pass < 16 && !startQueue_.empty(); ++pass) {
    size_t n = startQueue_.size();
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
      Behaviour* b = startQueue_[i];
      if (!b) continue;
      if (b->destroyRequested()) {
        startQueue_[i] = nullptr;
        continue;
      }
      if (!b->isActiveAndEnabled()) continue;  // starts when it becomes active
      startQueue_[i] = nullptr;
      b->started_ = true;
      any = true;
      guardHook(b, "start", [&] { b->start(); });
    }
    startQueue_.erase(std::remove(startQueue_.begin(), startQueue_.end(), nullptr), startQueue_.end());
    if (!any) break;
  }
}

void Scene::runFixedUpdate() {
  runPass(fixed_, holes_.fixed, &Behaviour::noFixedUpdate_, "fixedUpdate", [](Behaviour& b) { b.fixedUpdate(); });
}

void Scene::runUpdate() {
  inUpdatePass_ = true;
  runPass(updates_, holes_.updates, &Behaviour::noUpdate_, "update", [this](Behaviour& b) {
    updateAt_ = b.passOrder_;
    b.update();
  });
  inUpdatePass_ = false;
}

// ---- far sleepers ----

void Scene::sleepWhileFar(Behaviour& b, float minX, float maxX, float slack) {
  const float lo = std::min(minX, maxX) - slack, hi = std::max(minX, maxX) + slack;
  sleeperWidth_ = std::max(sleeperWidth_, hi - lo);
  const auto byLo = [this](uint32_t a, uint32_t c) { return sleepers_[a].lo < sleepers_[c].lo; };
  if (b.sleeper_ != UINT32_MAX) {
    Sleeper& s = sleepers_[b.sleeper_];
    s.lo = lo;
    s.hi = hi;
    std::sort(sleepersByLo_.begin(), sleepersByLo_.end(), byLo);
    return;
  }
  if (missed_.capacity() < kMissedRuns) missed_.reserve(kMissedRuns);
  if (nearScratch_.capacity() < 256) nearScratch_.reserve(256);
  uint32_t at = 0;
  if (!freeSleepers_.empty()) {
    at = freeSleepers_.back();
    freeSleepers_.pop_back();
  } else {
    at = static_cast<uint32_t>(sleepers_.size());
    sleepers_.emplace_back();
  }
  sleepers_[at] = Sleeper{lo, hi, &b, 0, false};
  b.sleeper_ = at;
  sleepersByLo_.insert(std::upper_bound(sleepersByLo_.begin(), sleepersByLo_.end(), at, byLo), at);
  awakeSleepers_.reserve(sleepers_.size());
  awakeSleepers_.push_back(at);
}

bool Scene::asleep(const Behaviour& b) const { return b.sleeper_ != UINT32_MAX && sleepers_[b.sleeper_].asleep; }

// Whether this frame's update pass has gone past the place of `b` (before the pass of a frame,
// the frame before's pass is the last one).
bool Scene::passedInUpdate(const Behaviour& b) const { return !inUpdatePass_ || updateAt_ > b.passOrder_; }

void Scene::catchUp(Behaviour& b) {
  if (!asleep(b)) return;
  replayMissed(sleepers_[b.sleeper_], passedInUpdate(b) ? sweptFrames_ : sweptFrames_ - 1);
}

void Scene::dropMissed(Behaviour& b) {
  if (!asleep(b)) return;
  sleepers_[b.sleeper_].from = passedInUpdate(b) ? sweptFrames_ : sweptFrames_ - 1;
}

// The updates of frames [s.from, end) that the sleeper missed, in order.
void Scene::replayMissed(Sleeper& s, uint64_t end) {
  Behaviour* b = s.behaviour;
  guardHook(b, "missedUpdates", [&] {
    uint64_t first = missedFrom_;
    for (const MissedRun& run : missed_) {
      if (s.from >= end) break;
      const uint64_t last = first + run.frames;  // one past this run's frames
      if (last > s.from) {
        const uint64_t stop = std::min(last, end);
        b->missedUpdates(run.deltaTime, static_cast<uint32_t>(stop - s.from));
        s.from = stop;
      }
      first = last;
    }
  });
  s.from = end;
}

// Back into the update pass, at its place among the behaviours there (in registration order).
void Scene::rejoinUpdates(Behaviour* b) {
  size_t at = updates_.size();
  while (at > 0 && (!updates_[at - 1] || updates_[at - 1]->passOrder_ > b->passOrder_)) --at;
  // A hole right after the one before (its own, most often) takes it without moving anything.
  if (at < updates_.size() && !updates_[at]) {
    updates_[at] = b;
    b->updateIndex_ = at;
    --holes_.updates;
    return;
  }
  updates_.insert(updates_.begin() + static_cast<std::ptrdiff_t>(at), b);
  for (size_t i = at; i < updates_.size(); ++i)
    if (updates_[i]) updates_[i]->updateIndex_ = i;
}

void Scene::sweepSleepers(float deltaTime, const PhysicsWorld& physics) {
  if (sleepers_.empty()) return;
  // The record of missed frames: empty while nobody sleeps; when full, everybody asleep is
  // brought up to date where it lies (it stays asleep) and the record starts again.
  const auto extends = [&] {
    return !missed_.empty() && sameBits(missed_.back().deltaTime, deltaTime) && missed_.back().frames < UINT32_MAX;
  };
  if (asleepCount_ == 0 || (!extends() && missed_.size() >= kMissedRuns)) {
    if (asleepCount_ > 0)
      for (Sleeper& s : sleepers_)
        if (s.behaviour && s.asleep) replayMissed(s, sweptFrames_);
    missed_.clear();
    missedFrom_ = sweptFrames_;
  }
  if (extends())
    ++missed_.back().frames;
  else
    missed_.push_back({deltaTime, 1});
  const uint64_t frame = sweptFrames_++;

  // What is near: the physics' reach of every body and the camera's span.
  nearScratch_.clear();
  physics.nearSpans(nearScratch_);
  float viewLo = 0.0f, viewHi = 0.0f;
  if (Animator::idleView(viewLo, viewHi)) nearScratch_.emplace_back(viewLo, viewHi);
  std::sort(nearScratch_.begin(), nearScratch_.end());
  size_t spans = 0;
  for (const auto& span : nearScratch_) {
    if (spans > 0 && span.first <= nearScratch_[spans - 1].second)
      nearScratch_[spans - 1].second = std::max(nearScratch_[spans - 1].second, span.second);
    else
      nearScratch_[spans++] = span;
  }
  nearScratch_.resize(spans);
  const auto near = [this](const Sleeper& s) {
    for (const auto& span : nearScratch_)
      if (s.hi >= span.first && s.lo <= span.second) return true;
    return false;
  };

  // Those in the pass that are far leave it; this frame is the first they miss.
  for (size_t i = 0; i < awakeSleepers_.size();) {
    Sleeper& s = sleepers_[awakeSleepers_[i]];
    Behaviour* b = s.behaviour;
    if (!live(b) || b->updateIndex_ >= updates_.size() || updates_[b->updateIndex_] != b || near(s)) {
      ++i;
      continue;
    }
    updates_[b->updateIndex_] = nullptr;
    ++holes_.updates;
    s.asleep = true;
    s.from = frame;
    ++asleepCount_;
    awakeSleepers_[i] = awakeSleepers_.back();
    awakeSleepers_.pop_back();
  }
  // Those asleep that came near catch up to this frame and rejoin the pass for it.
  if (asleepCount_ == 0) return;
  for (const auto& span : nearScratch_) {
    auto it = std::lower_bound(sleepersByLo_.begin(), sleepersByLo_.end(), span.first - sleeperWidth_,
                               [this](uint32_t a, float x) { return sleepers_[a].lo < x; });
    for (; it != sleepersByLo_.end() && sleepers_[*it].lo <= span.second; ++it) {
      Sleeper& s = sleepers_[*it];
      if (!s.asleep || s.hi < span.first) continue;
      replayMissed(s, frame);
      s.asleep = false;
      --asleepCount_;
      rejoinUpdates(s.behaviour);
      awakeSleepers_.push_back(*it);
    }
  }
}

void Scene::forgetSleeper(Behaviour* b) {
  const uint32_t at = b->sleeper_;
  b->sleeper_ = UINT32_MAX;
  if (sleepers_[at].asleep) --asleepCount_;
  sleepers_[at] = Sleeper{};
  if (auto it = std::find(awakeSleepers_.begin(), awakeSleepers_.end(), at); it != awakeSleepers_.end()) {
    *it = awakeSleepers_.back();
    awakeSleepers_.pop_back();
  }
  if (auto it = std::find(sleepersByLo_.begin(), sleepersByLo_.end(), at); it != sleepersByLo_.end()) sleepersByLo_.erase(it);
  freeSleepers_.push_back(at);
}

void Scene::runRoutines() {
  size_t n = routines_.size();
  for (size_t i = 0; i < n; ++i) {
    RoutineEntry& r = routines_[i];
    if (!r.routine) continue;
    Behaviour* owner = r.owner.get();
    if (!owner || owner->destroyRequested()) {
      r.routine.reset();
      continue;
    }
    if (!owner->isActiveAndEnabled() || r.startedFrame == frame_) continue;
    bool more = false;
    guardHook(owner, "routine", [&] { more = r.routine->step(); });
    if (!more) routines_[i].routine.reset();
  }
  routines_.erase(std::remove_if(routines_.begin(), routines_.end(), [](const RoutineEntry& e) { return !e.routine; }),
                  routines_.end());
}

void Scene::runGUI() {
  runPass(gui_, holes_.gui, &Behaviour::noGui_, "onGUI", [](Behaviour& b) { b.onGUI(); });
}

void Scene::broadcastPause(bool paused) {
  size_t n = behaviours_.size();
  for (size_t i = 0; i < n; ++i) {
    Behaviour* b = behaviours_[i];
    if (b && !b->destroyRequested() && b->awoken_ && b->isActiveAndEnabled())
      guardHook(b, "onApplicationPause", [&] { b->onApplicationPause(paused); });
  }
}

void Scene::destroy(Node* node) {
  if (!node || node->destroyRequested_) return;
  struct Mark {
    static void run(Node* n) {
      n->destroyRequested_ = true;
      for (const auto& c : n->components()) c->destroyRequested_ = true;
      for (int i = 0; i < n->childCount(); ++i) run(n->child(i));
    }
  };
  Mark::run(node);
  destroyNodes_.push_back(node);
}

void Scene::destroy(Component* component) {
  if (!component || component->destroyRequested_) return;
  component->destroyRequested_ = true;
  destroyComponents_.push_back(component);
}

void Scene::runDestroyHooks(Node* node) {
  for (const auto& c : node->components()) {
    Component* comp = c.get();
    if (comp->awoken_ && !comp->destroyedHookRan_) {
      comp->destroyedHookRan_ = true;
      guardHook(comp, "onDestroy", [&] { comp->onDestroyed(); });
    }
  }
  for (int i = 0; i < node->childCount(); ++i) runDestroyHooks(node->child(i));
}

void Scene::forget(Component* c) {
  if (c->componentIndex_ < components_.size() && components_[c->componentIndex_] == c) {
    components_[c->componentIndex_] = nullptr;
    ++holes_.components;
  }
  if (c->behaviourIndex_ < behaviours_.size() && behaviours_[c->behaviourIndex_] == c) {
    auto* b = behaviours_[c->behaviourIndex_];
    behaviours_[c->behaviourIndex_] = nullptr;
    ++holes_.behaviours;
    auto drop = [](std::vector<Behaviour*>& list, size_t at, Behaviour* b, size_t& holes) {
      if (at < list.size() && list[at] == b) {
        list[at] = nullptr;
        ++holes;
      }
    };
    drop(updates_, b->updateIndex_, b, holes_.updates);
    drop(fixed_, b->fixedIndex_, b, holes_.fixed);
    drop(gui_, b->guiIndex_, b, holes_.gui);
    if (b->sleeper_ != UINT32_MAX) forgetSleeper(b);
    // Only a behaviour that has not started yet can wait in the start queue.
    if (b->startQueued_ && !b->started_) {
      auto it = std::find(startQueue_.begin(), startQueue_.end(), b);
      if (it != startQueue_.end()) {
        *it = nullptr;
        startQueueHoles_ = true;
      }
    }
  }
}

void Scene::forgetSubtree(Node* node) {
  for (const auto& c : node->components()) forget(c.get());
  for (int i = 0; i < node->childCount(); ++i) forgetSubtree(node->child(i));
}

void Scene::flushDestroyed() {
  // Hooks may destroy more; keep going until nothing is queued.
  for (int pass = 0; pass < 64 && (!destroyNodes_.empty() || !destroyComponents_.empty()); ++pass) {
    scratchNodes_.clear();
    scratchComponents_.clear();
    for (Node* n : destroyNodes_) scratchNodes_.push_back(n->id());
    for (Component* c : destroyComponents_) scratchComponents_.push_back(c->id());
    destroyNodes_.clear();
    destroyComponents_.clear();

    for (ObjectId id : scratchComponents_) {
      auto* c = static_cast<Component*>(Object::resolve(id));
      if (!c) continue;
      if (c->awoken_ && !c->destroyedHookRan_) {
        c->destroyedHookRan_ = true;
        guardHook(c, "onDestroy", [&] { c->onDestroyed(); });
      }
    }
    for (ObjectId id : scratchNodes_) {
      auto* n = static_cast<Node*>(Object::resolve(id));
      if (n) runDestroyHooks(n);
    }
    for (ObjectId id : scratchComponents_) {
      auto* c = static_cast<Component*>(Object::resolve(id));
      if (!c) continue;
      forget(c);
      Node* owner = c->node();
      auto& list = owner->components_;
      auto it = std::find_if(list.begin(), list.end(), [c](const auto& p) { return p.get() == c; });
      if (it != list.end()) list.erase(it);
    }
    for (ObjectId id : scratchNodes_) {
      auto* n = static_cast<Node*>(Object::resolve(id));
      if (!n) continue;
      forgetSubtree(n);
      if (Node* p = n->parent()) {
        auto& sib = p->children_;
        auto it = std::find_if(sib.begin(), sib.end(), [n](const auto& q) { return q.get() == n; });
        if (it != sib.end()) sib.erase(it);
      } else {
        auto it = std::find_if(roots_.begin(), roots_.end(), [n](const auto& q) { return q.get() == n; });
        if (it != roots_.end()) roots_.erase(it);
      }
    }
  }
  compact(false);
}

void Scene::compact(bool force) {
  compactList(behaviours_, &Component::behaviourIndex_, holes_.behaviours, force);
  compactList(updates_, &Behaviour::updateIndex_, holes_.updates, force);
  compactList(fixed_, &Behaviour::fixedIndex_, holes_.fixed, force);
  compactList(gui_, &Behaviour::guiIndex_, holes_.gui, force);
  compactList(components_, &Component::componentIndex_, holes_.components, force);
  if (startQueueHoles_) {
    startQueue_.erase(std::remove(startQueue_.begin(), startQueue_.end(), nullptr), startQueue_.end());
    startQueueHoles_ = false;
  }
}

void Scene::destroyAll() {
  for (int pass = 0; pass < 8 && !roots_.empty(); ++pass) {
    size_t n = roots_.size();
    for (size_t i = 0; i < n && i < roots_.size(); ++i) {
      Node* r = roots_[i].get();
      destroy(r);
      runDestroyHooks(r);
    }
    destroyNodes_.clear();
    destroyComponents_.clear();
    for (size_t i = 0; i < n && i < roots_.size(); ++i) forgetSubtree(roots_[i].get());
    roots_.erase(roots_.begin(), roots_.begin() + static_cast<std::ptrdiff_t>(std::min(n, roots_.size())));
  }
  routines_.clear();
  compact(true);
}

std::unique_ptr<Node> Scene::detachRoot(Node* node) {
  auto it = std::find_if(roots_.begin(), roots_.end(), [node](const auto& q) { return q.get() == node; });
  assert(it != roots_.end());
  auto out = std::move(*it);
  roots_.erase(it);
  return out;
}

void Scene::adoptRoot(std::unique_ptr<Node> node, int index) {
  node->parent_ = nullptr;
  if (index < 0 || index >= static_cast<int>(roots_.size()))
    roots_.push_back(std::move(node));
  else
    roots_.insert(roots_.begin() + index, std::move(node));
}

}  // namespace eng
