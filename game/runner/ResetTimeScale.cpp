/*
 * Eases the global time scale back to 1 in real time, one increment per frame, and keeps the fixed
 * step in proportion. The routine ends once the scale is back at 1 or the runner is gone. Its
 * objects sit in eight static slots, with the heap as fallback when all are taken.
 */
#include "runner/ResetTimeScale.h"

#include "eng/Engine.h"
#include "eng/ProcessState.h"
#include "runner/RoleManager.h"

namespace {

constexpr std::size_t kPoolSlots = 8;
alignas(std::max_align_t) unsigned char gPool[kPoolSlots][sizeof(ResetTimeScaleRoutine)];
bool gUsed[kPoolSlots] = {};
const bool kTracked = [] {
  eng::ProcessState::track(gPool);
  eng::ProcessState::track(gUsed);
  return true;
}();

}  // namespace

void* ResetTimeScaleRoutine::operator new(std::size_t size) {
  if (size == sizeof(ResetTimeScaleRoutine))
    for (std::size_t i = 0; i < kPoolSlots; ++i)
      if (!gUsed[i]) {
        gUsed[i] = true;
        return gPool[i];
      }
  return ::operator new(size);
}

// A slot is recognised by its address; a pointer that matches none came from the heap.
void ResetTimeScaleRoutine::operator delete(void* p, std::size_t size) noexcept {
  for (std::size_t i = 0; i < kPoolSlots; ++i)
    if (p == gPool[i]) {
      gUsed[i] = false;
      return;
    }
  ::operator delete(p, size);
}

ResetTimeScaleRoutine::ResetTimeScaleRoutine(RoleManager* role) : role_(role) {}

bool ResetTimeScaleRoutine::step() {
  RoleManager* role = role_.get();
  if (!role) return false;
  // Started from a per-frame hook, the scheduler would step it again in the same frame.
  const uint64_t frame = eng::Time::frameCount();
  if (frame == lastFrame_) return true;
  lastFrame_ = frame;
  if (eng::Time::timeScale() >= 1.0f) return false;
  // With a factor of 0.1 this adds 0.4 per real second, so 0.1 to 1 takes about 2.25 s.
  float scale = eng::Time::timeScale() + eng::Time::unscaledDeltaTime() * role->SLOWDOWNFACTOR * 4.0f;
  if (scale > 1.0f) scale = 1.0f;
  eng::Time::setTimeScale(scale);
  eng::Time::setFixedDeltaTime(scale * RoleManager::NOVICE_TIME);
  return true;
}
