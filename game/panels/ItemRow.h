#pragma once

#include <algorithm>
#include <cstddef>

#include "eng/Node.h"
#include "eng/Ui.h"

/// Scrolls a row of items spaced `spacing` apart by one item (`direction` -1 back, +1 on), between
/// the start of the row (0) and `lastSteps` items along.
inline void scrollItemRow(eng::UIRect* content, float spacing, std::size_t lastSteps, int direction) {
  if (!content) return;
  eng::Vec3 p = content->node()->localPosition();
  float lowest = -spacing * static_cast<float>(lastSteps);
  float x = std::clamp(p.x - spacing * static_cast<float>(direction), lowest, 0.0f);
  content->node()->setLocalPosition({x, p.y, p.z});
}
