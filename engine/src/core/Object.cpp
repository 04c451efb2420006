/*
 * Gives each Object an id made of a slot index and a generation, and turns such ids back into
 * pointers. The constructor takes a freed slot or appends one, and the destructor clears the slot
 * and queues it for reuse. A stale id resolves to null because the slot is empty or its generation
 * has moved on.
 */
#include "eng/Object.h"

#include <cassert>
#include <vector>

#include "eng/ProcessState.h"

namespace eng {
namespace {

struct Slot {
  Object* object = nullptr;
  uint32_t generation = 0;
};

// Slot 0 stays empty so that a default ObjectId never resolves.
std::vector<Slot>& slots() {
  static std::vector<Slot> s(1);
  return s;
}
std::vector<uint32_t>& freeSlots() {
  static std::vector<uint32_t> f;
  return f;
}
uint32_t& live() {
  static uint32_t n = 0;
  return n;
}
const bool kTracked = [] {
  ProcessState::track(slots(), ProcessState::rehomeContainer<std::vector<Slot>>);
  ProcessState::track(freeSlots(), ProcessState::rehomeContainer<std::vector<uint32_t>>);
  ProcessState::track(live());
  return true;
}();

}  // namespace

Object::Object() {
  auto& s = slots();
  auto& f = freeSlots();
  uint32_t index = 0;
  if (!f.empty()) {
    index = f.back();
    f.pop_back();
  } else {
    index = static_cast<uint32_t>(s.size());
    s.push_back({});
  }
  Slot& slot = s[index];
  // Bumped on each use, skipping 0 on wrap: if {5, 1} dies and slot 5 is reused, the new id is {5,
  // 2} and the old one resolves to null.
  slot.generation += 1;
  if (slot.generation == 0) slot.generation = 1;
  slot.object = this;
  id_ = {index, slot.generation};
  ++live();
}

Object::~Object() {
  auto& s = slots();
  assert(id_.slot < s.size() && s[id_.slot].object == this);
  s[id_.slot].object = nullptr;
  freeSlots().push_back(id_.slot);
  --live();
}

Object* Object::resolve(ObjectId id) {
  auto& s = slots();
  if (id.slot == 0 || id.slot >= s.size()) return nullptr;
  const Slot& slot = s[id.slot];
  return slot.generation == id.generation ? slot.object : nullptr;
}

uint32_t Object::liveCount() { return live(); }

}  // namespace eng
