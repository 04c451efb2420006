/*
 * Answers from the override alone when one is set, even if it reports false, and otherwise from
 * the RoleManager instance; without either, `out` stays untouched.
 */
#include "elements/RunnerProbe.h"

#include "eng/Node.h"
#include "runner/RoleAnim.h"  // RoleManager holds a Ref<RoleAnim>
#include "runner/RoleManager.h"

namespace {
std::function<bool(eng::Vec3&)> gOverride;
}

bool RunnerProbe::position(eng::Vec3& out) {
  if (gOverride) return gOverride(out);
  if (RoleManager* runner = RoleManager::Instance()) {
    out = runner->node()->position();
    return true;
  }
  return false;
}

void RunnerProbe::setOverride(std::function<bool(eng::Vec3&)> source) { gOverride = std::move(source); }
