/*
 * Plays keyframed states on node subtrees and stops stepping those whose pose can be worked out
 * from a clock. Awakening or play only records a request, which the next advance turns into the
 * current state. advanceAll walks the live list, stepping time, writing tracks and firing events.
 * An event-free loop on a node that stands still is parked instead: its time comes from the shared
 * clock and its pose is written only near the seen span. A new play or a move of the node puts it
 * back into the live list at its place by creation order.
 */
#include "eng/Animator.h"

#include "eng/Log.h"
#include "eng/ProcessState.h"
#include "eng/Scene.h"
#include "eng/Ui.h"

#include <algorithm>
#include <cmath>

namespace eng {

namespace {

constexpr float kMinLengthSeconds = 1e-4f;
// Bounds the event search in one advance. A state of 0.0001 s advanced by 0.1 s spans about 1000
// loops, but only the first loop and the 64 after it are searched.
constexpr int kMaxLoopsPerAdvance = 64;

// A parked idle pose is written when its node stands this near the seen span (world units).
constexpr float kViewMargin = 5.0f;
// Frames an animator's node must stand still before its idle state is parked.
constexpr int kStillFrames = 30;

// Shared by all animators. A running one stands in `live`, a parked one in `parked`; one in
// `woken` still counts as parked until it is taken out.
struct AnimatorRegistry {
  std::vector<Animator*> live;    // running frame by frame, in creation order
  struct Parked {
    float x = 0.0f;  // where its node stands
    Animator* animator = nullptr;  // nullptr: a hole left by one that runs again
  };
  std::vector<Parked> parked;     // parked in an idle state, by x
  std::vector<Animator*> woken;   // parked ones to run again once the current pass is over
  // Number of entries in `parked` without an animator; parkedCount subtracts it and advanceAll
  // uses it to decide when to compact.
  size_t parkedHoles = 0;
  size_t parkedSorted = 0;         // `parked` is in x order up to here; those after were parked lately
  // While set, a binary search by x over the whole of `parked` is not valid, so leaveParked scans
  // from the start.
  bool parkedUnsorted = false;
  // Set during the walk over `live`, which goes by index: meanwhile entries may be blanked or
  // appended, but not erased or inserted.
  bool iterating = false;
  bool hasHoles = false;
  double clock = 0.0;             // every advance's time, added up
  // Starts at 1 because serial 0 marks an animator that has not yet awoken.
  uint64_t nextSerial = 1;
  bool viewOn = false;
  float viewMin = 0.0f, viewMax = 0.0f;
  AnimatorRegistry() {
    live.reserve(256);
    parked.reserve(1024);
    woken.reserve(64);
  }
};

// Built on first use, so the static initialiser below can already call it.
AnimatorRegistry& registry() {
  static AnimatorRegistry r;
  return r;
}
// The comma expression makes the track call run during static initialisation; the value itself is
// just true.
const bool kTracked = (ProcessState::track(registry(),
                                           [](void* p) {
                                             auto& r = *static_cast<AnimatorRegistry*>(p);
                                             ProcessState::moveBuffer(r.live);
                                             ProcessState::moveBuffer(r.parked);
                                             ProcessState::moveBuffer(r.woken);
                                           }),
                       true);

float lengthOf(const AnimState& s) { return std::max(s.lengthSeconds, kMinLengthSeconds); }

// Only x counts. With a view of 10 to 30, nodes from 5 to 35 are seen; without a view none is.
bool seenAt(const Node* n) {
  const AnimatorRegistry& r = registry();
  if (!r.viewOn || !n) return false;
  const float x = n->position().x;
  return x >= r.viewMin - kViewMargin && x <= r.viewMax + kViewMargin;
}

// Needs at least one key and ascending times. Outside the keys the nearest end value holds;
// between them it blends: keys 0 at 0 s and 10 at 2 s give 2.5 at 0.5 s.
Vec4 sample(const AnimTrack& track, float t, bool step) {
  const auto& keys = track.keys;
  if (t <= keys.front().time) return keys.front().value;
  if (t >= keys.back().time) return keys.back().value;
  size_t i = 1;
  while (i < keys.size() && keys[i].time < t) ++i;
  // Here a.time < t <= b.time, so with `step` the new value appears exactly at its key's time.
  const auto& a = keys[i - 1];
  const auto& b = keys[i];
  if (step) return t >= b.time ? b.value : a.value;
  float span = b.time - a.time;
  float f = span > 0.0f ? (t - a.time) / span : 1.0f;
  return {a.value.x + (b.value.x - a.value.x) * f, a.value.y + (b.value.y - a.value.y) * f,
          a.value.z + (b.value.z - a.value.z) * f, a.value.w + (b.value.w - a.value.w) * f};
}

// A CanvasGroup takes the alpha alone; the Text and Image colours on the same node then stay as
// they are.
void setAlpha(CanvasGroup* group, Text* text, Image* image, float alpha) {
  if (group) {
    group->alpha = alpha;
    return;
  }
  if (text) text->color.a = alpha;
  if (image) image->color.a = alpha;
}

void setColor(Text* text, Image* image, Vec4 v) {
  Color c{v.x, v.y, v.z, v.w};
  if (text) text->color = c;
  if (image) image->color = c;
}

}  // namespace

Animator::Animator() = default;

// Takes the animator out of the lists that hold its raw pointer. During a pass its slot in `live`
// is blanked rather than erased, because advanceAll still walks by index.
Animator::~Animator() {
  auto& r = registry();
  if (parked_) {
    leaveParked();
    if (Node* n = node()) n->unwatchTransform(this);
    // It may have been queued to run again; the next pass would otherwise follow a dangling
    // pointer.
    r.woken.erase(std::remove(r.woken.begin(), r.woken.end(), this), r.woken.end());
    return;
  }
  auto it = std::find(r.live.begin(), r.live.end(), this);
  if (it == r.live.end()) return;
  if (r.iterating) {
    *it = nullptr;
    r.hasHoles = true;
  } else {
    r.live.erase(it);
  }
}

// Joins the live list and requests the entry state; the pose is first written by the next advance.
// The serial is given once and fixes its place among the running ones.
void Animator::onAwake() {
  auto& r = registry();
  if (serial_ == 0) serial_ = r.nextSerial++;
  if (!parked_ && std::find(r.live.begin(), r.live.end(), this) == r.live.end()) r.live.push_back(this);
  // Room for the state with the most tracks, so that changing states later does not allocate in
  // applyTracks.
  size_t mostTracks = 0;
  for (const auto& s : states) mostTracks = std::max(mostTracks, s.tracks.size());
  targets_.reserve(mostTracks);
  painted_.reserve(mostTracks);
  int entryIndex = -1;
  for (size_t i = 0; i < states.size(); ++i)
    if (states[i].name == entry) entryIndex = static_cast<int>(i);
  // With no entry named, the first state starts; a named but unknown entry is logged and starts
  // nothing.
  if (entryIndex < 0 && entry.empty() && !states.empty()) entryIndex = 0;
  if (entryIndex < 0 && !entry.empty())
    Debug::log("Animator on '" + node()->name() + "': no entry state '" + entry + "'");
  if (entryIndex >= 0) {
    pending_ = entryIndex;
    pendingRestart_ = true;
  }
}

const AnimState* Animator::find(std::string_view name) const {
  for (const auto& s : states)
    if (s.name == name) return &s;
  return nullptr;
}

bool Animator::hasState(std::string_view state) const { return find(state) != nullptr; }

// Requests a restart from time 0, even of the state already playing. An unknown name is ignored
// before unparking, so it does not disturb a parked animator.
void Animator::play(std::string_view state) {
  const AnimState* s = find(state);
  if (!s) return;
  if (parked_) unpark();
  // Kept as an index, which stays meaningful if the vector moves its storage.
  pending_ = static_cast<int>(s - states.data());
  pendingRestart_ = true;
}

// The time is in state lengths and is not wrapped: a 2 s loop at 5 s reports 2.5.
AnimStateInfo Animator::currentState() const {
  if (current_ < 0 || current_ >= static_cast<int>(states.size())) return {};
  const AnimState& s = states[static_cast<size_t>(current_)];
  return {&s.name, (parked_ ? parkedTime() : time_) / lengthOf(s)};
}

// Starts a requested state or continues the current one, writes the pose, then fires the events in
// the half-open span (previous, now].
void Animator::advance(float dt) {
  float previous = 0.0f;
  if (pendingRestart_ && pending_ >= 0 && pending_ < static_cast<int>(states.size())) {
    current_ = pending_;
    time_ = 0.0f;
    previous = -1.0f;  // events placed at time 0 fire on the first advance
    reported_ = true;
  } else if (current_ >= 0 && current_ < static_cast<int>(states.size())) {
    previous = time_ / lengthOf(states[static_cast<size_t>(current_)]);
  } else {
    return;
  }
  // Cleared before the events fire, so that a play called by an event survives as the request for
  // the next advance.
  pending_ = -1;
  pendingRestart_ = false;

  const int stateIndex = current_;
  time_ += dt * speed;
  const AnimState& s = states[static_cast<size_t>(stateIndex)];
  const float length = lengthOf(s);
  const float now = time_ / length;
  // An idle pose (a coin's spin) is written only where the camera looks: never headless.
  if (!idleNow() || seenAt(node())) applyTracks(s, time_);

  // With a speed of zero or below, time does not pass any event, so nothing fires.
  if (s.events.empty() || now <= previous) return;
  Node* own = node();
  // Example for a 1 s loop with an event at 0.25: going from 0.9 to 2.3 searches loops 0 to 2 and
  // fires at 1.25 and 2.25. The max keeps the starting value -1 in loop 0. A state that does not
  // loop searches loop 0 only, so its events do not repeat.
  int firstLoop = s.loop ? std::max(0, static_cast<int>(std::floor(previous))) : 0;
  int lastLoop = s.loop ? static_cast<int>(std::floor(now)) : 0;
  lastLoop = std::min(lastLoop, firstLoop + kMaxLoopsPerAdvance);
  for (int loop = firstLoop; loop <= lastLoop; ++loop) {
    for (size_t e = 0; e < s.events.size(); ++e) {
      float at = static_cast<float>(loop) + s.events[e].normalizedTime;
      if (!(previous < at && at <= now)) continue;
      // An event may switch the node off or destroy it; the rest of this advance then stops.
      if (!own || !isActiveAndEnabled() || destroyRequested()) return;
      const std::string& op = s.events[e].operation;
      const auto& components = own->components();
      // The size is read again each turn, since an operation may add components.
      for (size_t c = 0; c < components.size(); ++c) {
        Component* target = components[c].get();
        if (target && !target->destroyRequested()) target->invoke(op);
      }
      if (current_ != stateIndex || states.size() <= static_cast<size_t>(stateIndex)) return;
    }
  }
}

// Writes the pose at `time`. `state` must be an element of `states`, because its index is taken
// from its address.
void Animator::applyTracks(const AnimState& state, float time) {
  Node* own = node();
  if (!own) return;
  const float length = lengthOf(state);
  float t = time;
  // A 2 s loop at 5 s samples at 1 s; a state that does not loop holds its last keys.
  if (state.loop) t = floatMod(time, length);
  const int index = static_cast<int>(&state - states.data());
  // The cached targets belong to one state's tracks and are dropped when another state is applied.
  if (targetsOf_ != index) {
    targets_.assign(state.tracks.size(), Ref<Node>{});
    painted_.assign(state.tracks.size(), Painted{});
    targetsOf_ = index;
  }
  for (size_t i = 0; i < state.tracks.size(); ++i) {
    const AnimTrack& track = state.tracks[i];
    if (track.keys.empty()) continue;
    // A slot without a node is looked up again on each call, so a child that appears later is
    // still picked up.
    Node* target = targets_[i].get();
    if (!target) {
      target = track.path.empty() ? own : own->findPath(track.path);
      if (!target) continue;
      targets_[i] = target;
    }
    // Blending an on/off track would switch it halfway between keys; stepping holds each key until
    // the next.
    bool step = track.property == AnimTrack::Property::Active;
    Vec4 v = sample(track, t, step);
    switch (track.property) {
      case AnimTrack::Property::Position: target->setLocalPosition({v.x, v.y, v.z}); break;
      case AnimTrack::Property::Euler: target->setLocalEulerAngles({v.x, v.y, v.z}); break;
      case AnimTrack::Property::Scale: target->setLocalScale({v.x, v.y, v.z}); break;
      case AnimTrack::Property::Alpha:
      case AnimTrack::Property::Color: {
        // Component lookups are reused while the scene's component stamp, the target and the set
        // of live references stay the same. The bits are 1 group, 2 text, 4 image: a cached 5
        // whose image is gone reads 1 and forces a new lookup. Stamp 0, a node without a scene,
        // looks up every time.
        Painted& p = painted_[i];
        const uint64_t stamp = target->scene() ? target->scene()->componentStamp() : 0;
        auto* group = static_cast<CanvasGroup*>(p.group.get());
        auto* text = static_cast<Text*>(p.text.get());
        auto* image = static_cast<Image*>(p.image.get());
        const uint8_t found = static_cast<uint8_t>((group ? 1 : 0) | (text ? 2 : 0) | (image ? 4 : 0));
        if (stamp == 0 || p.stamp != stamp || found != p.found || p.node.get() != target) {
          group = target->getComponent<CanvasGroup>();
          text = target->getComponent<Text>();
          image = target->getComponent<Image>();
          p = Painted{target, group, text, image, stamp, static_cast<uint8_t>((group ? 1 : 0) | (text ? 2 : 0) | (image ? 4 : 0))};
        }
        if (track.property == AnimTrack::Property::Alpha)
          setAlpha(group, text, image, v.x);
        else
          setColor(text, image, v);
        break;
      }
      case AnimTrack::Property::Active: {
        bool on = v.x > 0.5f;
        if (target->activeSelf() != on) target->setActive(on);
        break;
      }
    }
  }
}

// True when the pose depends on the shared clock alone. Unscaled animators are excluded because
// that clock adds up scaled time; events need frame-by-frame steps, and a pending request needs an
// advance.
bool Animator::idleNow() const {
  if (unscaledTime || pendingRestart_ || current_ < 0 || current_ >= static_cast<int>(states.size())) return false;
  const AnimState& s = states[static_cast<size_t>(current_)];
  if (!s.loop || !s.events.empty()) return false;
  // A track on its own node would move the node it watches.
  for (const AnimTrack& t : s.tracks)
    if (t.path.empty()) return false;
  return true;
}

// Parked at time 1.5 with the clock at 10 and speed 2, it stands at 7.5 when the clock reads 13.
// The clock difference is taken in double, so a large clock does not coarsen it.
float Animator::parkedTime() const {
  return time_ + static_cast<float>((registry().clock - parkedAt_) * static_cast<double>(parkedSpeed_));
}

// The caller has already blanked its slot in `live`. The x stored here must equal the one in the
// list entry, since leaveParked searches by it.
void Animator::park() {
  auto& r = registry();
  parked_ = true;
  parkedAt_ = r.clock;
  parkedSpeed_ = speed;
  parkedX_ = node()->position().x;
  node()->watchTransform(this);
  r.parked.push_back({parkedX_, this});
  r.parkedUnsorted = true;
}

// Blanks the entry and keeps its x, so the list stays in order. From the first entry with this x
// it walks on, as several nodes may share one x.
void Animator::leaveParked() {
  auto& r = registry();
  auto it = r.parkedUnsorted ? r.parked.begin()
                             : std::lower_bound(r.parked.begin(), r.parked.end(), parkedX_,
                                                [](const AnimatorRegistry::Parked& p, float x) { return p.x < x; });
  for (; it != r.parked.end(); ++it) {
    if (it->animator != this) continue;
    it->animator = nullptr;
    ++r.parkedHoles;
    return;
  }
}

// Returns to frame-by-frame running, or queues for the next frame when a pass is under way.
void Animator::unpark() {
  auto& r = registry();
  if (r.iterating) {
    // The pass over the running ones is under way: this one joins them after it.
    if (std::find(r.woken.begin(), r.woken.end(), this) == r.woken.end()) r.woken.push_back(this);
    return;
  }
  // Folds the parked time in once, while time_ still holds the value from parking.
  time_ = parkedTime();
  parked_ = false;
  stillFrames_ = 0;
  // Having moved counts from now on, so it must stand still for kStillFrames before parking again.
  moved_ = true;
  if (Node* n = node()) n->unwatchTransform(this);
  leaveParked();
  // The binary search relies on `live` having no holes and ascending serials outside a pass.
  auto to = std::lower_bound(r.live.begin(), r.live.end(), this,
                             [](const Animator* a, const Animator* b) { return a && a->serial_ < b->serial_; });
  r.live.insert(to, this);
}

void Animator::transformChanged() {
  if (parked_) unpark();
}

// One frame for all animators. An event may call this again: the nested call only steps the
// running ones and leaves waking, the clock, parking and tidying to the outer one, whose indices
// must stay valid.
void Animator::advanceAll(float dt, float unscaledDt, bool clockPaused) {
  auto& r = registry();
  bool outer = !r.iterating;
  if (outer) {
    // Woken before the clock moves: unparking takes the time up to the last frame and advance then
    // adds this frame's. The other order would count this frame twice.
    for (size_t i = 0; i < r.woken.size(); ++i)
      if (r.woken[i]->parked_) r.woken[i]->unpark();
    r.woken.clear();
    if (!clockPaused) r.clock += static_cast<double>(dt);
  }
  r.iterating = true;
  // Animators created by an event start with the next frame.
  const size_t count = r.live.size();
  for (size_t i = 0; i < count; ++i) {
    Animator* a = r.live[i];
    if (!a || a->destroyRequested() || !a->isActiveAndEnabled()) continue;
    const uint32_t version = a->node()->transformVersion();
    if (a->unscaledTime) a->advance(unscaledDt);
    else if (!clockPaused) a->advance(dt);
    // Parked at once while its node has never moved, else once it has stood still a while (a
    // runner's model stands still only between steps).
    const bool first = !a->advanced_;
    a->advanced_ = true;
    // The version is compared with the last frame's and with the one before advance, so moves made
    // by its own events count too.
    if ((!first && version != a->seenVersion_) || a->node()->transformVersion() != version) {
      a->stillFrames_ = 0;
      a->moved_ = true;
    } else if (a->stillFrames_ < kStillFrames) {
      ++a->stillFrames_;
    }
    a->seenVersion_ = a->node()->transformVersion();
    if (outer && r.live[i] == a && (a->stillFrames_ >= kStillFrames || !a->moved_) && a->idleNow() &&
        !a->destroyRequested()) {
      r.live[i] = nullptr;
      r.hasHoles = true;
      a->park();
    }
  }
  // Past here the outer pass is over and the lists may be reordered.
  if (!outer) return;
  r.iterating = false;
  if (r.hasHoles) {
    r.live.erase(std::remove(r.live.begin(), r.live.end(), nullptr), r.live.end());
    r.hasHoles = false;
  }
  const auto byX = [](const AnimatorRegistry::Parked& a, const AnimatorRegistry::Parked& b) { return a.x < b.x; };
  // A few parked lately go into their places (a long level parks a coin now and then among
  // hundreds); many at once (a level's first frame), or many holes, and the list is made anew.
  constexpr size_t kFewParked = 16;
  const bool many = r.parked.size() - r.parkedSorted > kFewParked;
  // With 400 entries the list is rebuilt once more than 164 are holes (64 + 100).
  if (r.parkedHoles > 64 + r.parked.size() / 4 || (r.parkedUnsorted && many)) {
    r.parked.erase(std::remove_if(r.parked.begin(), r.parked.end(), [](const AnimatorRegistry::Parked& p) { return !p.animator; }),
                   r.parked.end());
    r.parkedHoles = 0;
    if (r.parkedUnsorted) std::sort(r.parked.begin(), r.parked.end(), byX);
  } else if (r.parkedUnsorted) {
    // Insertion sort of the tail: each late entry is rotated into the sorted part before it,
    // behind those of equal x. Holes take part by their x.
    for (size_t i = r.parkedSorted; i < r.parked.size(); ++i) {
      const auto at = r.parked.begin() + static_cast<std::ptrdiff_t>(i);
      std::rotate(std::upper_bound(r.parked.begin(), at, *at, byX), at, at + 1);
    }
  }
  r.parkedUnsorted = false;
  r.parkedSorted = r.parked.size();
  if (!r.viewOn) return;
  // Parked poses that the camera sees follow the clock.
  auto from = std::lower_bound(r.parked.begin(), r.parked.end(), r.viewMin - kViewMargin,
                               [](const AnimatorRegistry::Parked& p, float x) { return p.x < x; });
  // Writing a pose may move the node of another parked animator and unpark it at once. That only
  // blanks its entry here, so the iterator stays valid.
  for (auto it = from; it != r.parked.end() && it->x <= r.viewMax + kViewMargin; ++it) {
    Animator* a = it->animator;
    if (!a) continue;
    if (a->destroyRequested() || !a->isActiveAndEnabled()) continue;
    a->applyTracks(a->states[static_cast<size_t>(a->current_)], a->parkedTime());
  }
}

// Stays in force until set again or cleared; the margin is added where the span is used.
void Animator::setIdleView(float minX, float maxX) {
  auto& r = registry();
  r.viewOn = true;
  r.viewMin = minX;
  r.viewMax = maxX;
}

void Animator::clearIdleView() { registry().viewOn = false; }

// Without a view the outputs are left untouched.
bool Animator::idleView(float& minX, float& maxX) {
  const auto& r = registry();
  if (!r.viewOn) return false;
  minX = r.viewMin;
  maxX = r.viewMax;
  return true;
}

// Skips the slots blanked during a pass, so it also counts right when called from an event.
size_t Animator::runningCount() {
  const auto& r = registry();
  return static_cast<size_t>(std::count_if(r.live.begin(), r.live.end(), [](const Animator* a) { return a != nullptr; }));
}

size_t Animator::parkedCount() {
  const auto& r = registry();
  return r.parked.size() - r.parkedHoles;
}

}  // namespace eng
