#pragma once

#include <memory>
#include <string>

#include "eng/Platform.h"

namespace eng {

class Engine;

/// Settings of the game window.
struct WindowConfig {
  std::string title = "Runner";
  int width = 1280;   ///< window size in screen units (the drawable may be larger on high-DPI screens)
  int height = 720;
  bool fullscreen = false;
  bool resizable = true;
  bool vsync = true;  ///< ask for vsync; without it (or where the system does not offer it) frames are paced
  /// Draw without a display (SDL's offscreen driver, EGL). Chosen by itself when neither X nor
  /// Wayland is reachable, or when SDL_VIDEODRIVER=offscreen.
  bool offscreen = false;
  /// Open the window now and make its GL context later, with createGlContext. A browser's first
  /// context waits for the GPU side to start up; the game boots meanwhile.
  bool contextLater = false;
};

/// The SDL2 window with its GL 3.3 core context, input (left mouse, touch, Space and Up as the
/// primary pointer), F11 / Alt+Enter full screen, the pause hook on focus loss or background, and
/// frame pacing. Returns nullptr with the reason in `why` when no window or context can be made.
/// At most one exists at a time.
std::unique_ptr<Platform> createSdlPlatform(const WindowConfig& config, std::string& why);
std::unique_ptr<Platform> createSdlPlatform(const std::string& title, int width, int height, std::string& why);

/// Makes the GL context of a window opened with `contextLater` and makes it current (true when it
/// already has one). Returns false with the reason in `why` when the platform is no SDL window or
/// no context can be made.
bool createGlContext(Platform& platform, std::string& why);

/// Gives a windowed engine its GL renderer (the platform's context must exist). Returns false when
/// no renderer could be made; the game then runs without drawing. Without `waitForShaders` the
/// shaders compile while the game runs its first frame's behaviours (see createGlRenderer).
bool attachPresentation(Engine& engine, bool waitForShaders = true);

}  // namespace eng
