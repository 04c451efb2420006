#include "runner/ResetTimeScale.h"

#include "eng/Engine.h"
#include "runner/RoleManager.h"

ResetTimeScaleRoutine::ResetTimeScaleRoutine(RoleManager* role) : role_(role) {}

bool ResetTimeScaleRoutine::step() {
  RoleManager* role = role_.get();
  if (!role) return false;
  // Started from a per-frame hook, the scheduler would step it again in the same frame.
  const uint64_t frame = eng::Time::frameCount();
  if (frame == lastFrame_) return true;
  lastFrame_ = frame;
  if (eng::Time::timeScale() >= 1.0f) return false;
  float scale = eng::Time::timeScale() + eng::Time::unscaledDeltaTime() * role->SLOWDOWNFACTOR * 4.0f;
  if (scale > 1.0f) scale = 1.0f;
  eng::Time::setTimeScale(scale);
  eng::Time::setFixedDeltaTime(scale * RoleManager::NOVICE_TIME);
  return true;
}
