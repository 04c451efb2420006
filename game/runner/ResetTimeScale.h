#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "eng/Behaviour.h"
#include "eng/Object.h"

class RoleManager;

/// Brings the global time scale back to 1 after a tutorial stop: every frame it adds the real frame
/// time times SLOWDOWNFACTOR times 4 and sets the fixed step to match, so the pace of the restore
/// does not depend on the slowed time.
class ResetTimeScaleRoutine : public eng::Routine {
 public:
  explicit ResetTimeScaleRoutine(RoleManager* role);
  bool step() override;

  // A tutorial stop starts one or two of these; they come from a small pool so that starting one
  // during a run takes nothing from the heap.
  static void* operator new(std::size_t size);
  static void operator delete(void* p, std::size_t size) noexcept;

 private:
  eng::Ref<RoleManager> role_;
  uint64_t lastFrame_ = std::numeric_limits<uint64_t>::max();
};
