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

/// Fades the row's arrows (the buttons under `panel` bound to "onPrev" and "onNext") at the ends
/// of the row, where they have nowhere to go. They stay clickable: a press there does nothing.
inline void showRowEnds(eng::Node* panel, const eng::UIRect* content, float spacing, std::size_t lastSteps) {
  if (!panel || !content) return;
  constexpr float kFaded = 0.35f;
  const float x = content->node()->localPosition().x;
  const float slack = 0.01f * spacing;
  const bool atStart = x >= -slack;
  const bool atEnd = x <= -spacing * static_cast<float>(lastSteps) + slack;
  auto visit = [&](auto&& self, eng::Node* n) -> void {
    if (auto* b = n->getComponent<eng::Button>()) {
      for (const eng::ButtonBinding& bind : b->onClick) {
        if (bind.operation != "onPrev" && bind.operation != "onNext") continue;
        const bool stuck = bind.operation == "onPrev" ? atStart : atEnd;
        auto* group = n->getComponent<eng::CanvasGroup>();
        if (!group) group = n->addComponent<eng::CanvasGroup>();
        group->alpha = stuck ? kFaded : 1.0f;
        break;
      }
    }
    for (int i = 0; i < n->childCount(); ++i) self(self, n->child(i));
  };
  visit(visit, panel);
}
