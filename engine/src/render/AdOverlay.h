#pragma once

#include "eng/Ui.h"

namespace eng {
class Engine;
}

namespace eng::render {

/// Where the ad simulator's full-screen "video" puts its parts, shared by the drawing and the
/// pointer handling of the window.
struct AdOverlayLayout {
  float unit = 1.0f;   ///< pixels per layout unit (a 720-unit short side)
  ScreenRect close;    ///< the close control, top right
  ScreenRect title;    ///< the "Video" caption
  ScreenRect countdown;
  ScreenRect bar;      ///< progress of the countdown
};

AdOverlayLayout adOverlayLayout(int screenWidth, int screenHeight);

/// True while the engine's ad simulator shows a video (the overlay covers the game).
bool adOverlayShowing(Engine& engine);

/// Pointer handling while the overlay shows: a press and a release on the close control close the
/// video early. Returns true when the overlay took the event (the game must not see it).
class AdOverlayInput {
 public:
  bool pointer(Engine& engine, bool down, bool up, float x, float y, int screenWidth, int screenHeight);

 private:
  bool pressedClose_ = false;
};

}  // namespace eng::render
