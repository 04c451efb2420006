/*
 * Scales the ad screen to the window and turns pointer events into an early close, working the
 * layout out again for each press or release.
 */
#include "render/AdOverlay.h"

#include <algorithm>

#include "eng/Engine.h"
#include "eng/Services.h"

namespace eng::render {

AdOverlayLayout adOverlayLayout(int screenWidth, int screenHeight) {
  AdOverlayLayout l;
  float w = static_cast<float>(screenWidth), h = static_cast<float>(screenHeight);
  // The short side sets the scale: 1920 x 1080 gives 1080 / 720 = 1.5, so the close control is 108
  // pixels wide.
  l.unit = std::max(0.25f, std::min(w, h) / 720.0f);
  float u = l.unit;
  float size = 72.0f * u, margin = 28.0f * u;
  l.close = {w - margin - size, margin, size, size};
  l.title = {0.0f, h * 0.5f - 150.0f * u, w, 90.0f * u};
  l.countdown = {0.0f, h * 0.5f - 40.0f * u, w, 110.0f * u};
  float barW = std::min(w * 0.7f, 520.0f * u);
  l.bar = {(w - barW) * 0.5f, h * 0.5f + 100.0f * u, barW, 12.0f * u};
  return l;
}

bool adOverlayShowing(Engine& engine) { return engine.ads().phase() == AdSimulator::Phase::Showing; }

bool AdOverlayInput::pointer(Engine& engine, bool down, bool up, float x, float y, int screenWidth, int screenHeight) {
  if (!adOverlayShowing(engine)) {
    pressedClose_ = false;
    return false;
  }
  if (!down && !up) return true;
  AdOverlayLayout l = adOverlayLayout(screenWidth, screenHeight);
  // A generous touch target around the drawn control.
  ScreenRect hit{l.close.x - l.close.w * 0.25f, l.close.y - l.close.h * 0.25f, l.close.w * 1.5f, l.close.h * 1.5f};
  bool over = hit.contains(x, y);
  // The press is handled before the release, so a call with both flags set over the control counts
  // as a full click.
  if (down) pressedClose_ = over;
  if (up) {
    if (pressedClose_ && over) engine.ads().closeEarly();
    pressedClose_ = false;
  }
  return true;
}

}  // namespace eng::render
