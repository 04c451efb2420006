#include "eng/Particles.h"

#include <algorithm>

#include "eng/Node.h"
#include "eng/ProcessState.h"

namespace eng {
namespace {

std::vector<Trail*>& trails() {
  static std::vector<Trail*> all;
  return all;
}
const bool kTracked = (ProcessState::track(trails(), ProcessState::rehomeContainer<std::vector<Trail*>>), true);

}  // namespace

Trail::Trail() {
  points_.reserve(kCapacity);
  trails().push_back(this);
}

Trail::~Trail() {
  auto& r = trails();
  r.erase(std::remove(r.begin(), r.end(), this), r.end());
}

const std::vector<Trail*>& Trail::all() { return trails(); }

void Trail::simulate(float dt) {
  for (Point& p : points_) p.age += dt;
  // Oldest first: drop the points older than the trail's length, keeping one past it so the
  // tail ends exactly at the length instead of jumping.
  size_t drop = 0;
  while (drop + 1 < points_.size() && points_[drop + 1].age >= lengthSeconds) ++drop;
  if (!points_.empty() && points_.size() == static_cast<size_t>(kCapacity)) drop = std::max<size_t>(drop, 1);
  if (drop > 0) points_.erase(points_.begin(), points_.begin() + static_cast<std::ptrdiff_t>(drop));
  if (node()) points_.push_back({node()->position(), 0.0f});
  count_ = static_cast<int>(points_.size());
}

void Trail::simulateAll(float dt) {
  for (Trail* t : trails())
    if (t->isActiveAndEnabled()) t->simulate(dt);
}

}  // namespace eng
