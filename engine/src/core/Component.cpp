/*
 * Numbers components in order of construction and hands behaviours' routines to the scene of their
 * node.
 */
#include "eng/Component.h"

#include "eng/Behaviour.h"
#include "eng/Node.h"
#include "eng/ProcessState.h"
#include "eng/Scene.h"

namespace eng {
namespace {
uint64_t nextSerial = 1;
const bool kTracked = (ProcessState::track(nextSerial), true);
}

Component::Component() : serial_(nextSerial++) {}

Component::~Component() = default;

bool Component::isActiveAndEnabled() const { return enabled_ && node_ && node_->activeInHierarchy(); }

Routine* Behaviour::startRoutine(std::unique_ptr<Routine> routine) {
  Routine* out = nullptr;
  // Outside a scene the routine is destroyed unstarted and null is returned.
  if (node() && node()->scene()) node()->scene()->addRoutine(this, std::move(routine), &out);
  return out;
}

}  // namespace eng
