#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace eng {

class Engine;

/// Pointer and window events gathered by a platform for one frame.
struct PlatformEvents {
  bool quit = false;
  bool pointerDown = false;
  bool pointerUp = false;
  float pointerX = 0.0f, pointerY = 0.0f;  ///< pixels, top-left origin
  bool pointerMoved = false;               ///< the held pointer moved (a drag): to moveX, moveY
  float moveX = 0.0f, moveY = 0.0f;
  bool pauseChanged = false;
  bool paused = false;                     ///< the window is away (focus lost, minimised, hidden)
  uint32_t keys = 0;                       ///< UiKey bits pressed this frame
};

/// Keyboard and gamepad actions on the UI, as bits of PlatformEvents::keys.
enum UiKey : uint32_t {
  kKeyTap = 1u << 0,     ///< Space, gamepad A: what a tap does on a panel that is one big button
  kKeySubmit = 1u << 1,  ///< Enter, gamepad A: presses the focused button
  kKeyBack = 1u << 2,    ///< Escape, Back, gamepad B: a panel's cancel button, or the game's back
  kKeyLeft = 1u << 3,
  kKeyRight = 1u << 4,
  kKeyUp = 1u << 5,
  kKeyDown = 1u << 6,
};

/// The window (or its absence), events, the GL context and frame presentation.
class Platform {
 public:
  virtual ~Platform() = default;
  virtual bool headless() const = 0;
  virtual int width() const = 0;
  virtual int height() const = 0;
  /// Polls events of this frame.
  virtual void poll(PlatformEvents& events) = 0;
  /// Seconds since start (real time).
  virtual double now() const = 0;
  /// Presents the drawn frame and paces to the target frame rate when vsync is off.
  virtual void present(int targetFrameRate) {}
  /// Sleeps until an event arrives or `seconds` have passed (a game that is away waits here).
  virtual void waitEvents(double seconds) {}
};

/// Draws a scene, its UI and the GUI labels. The headless engine has none.
class Renderer {
 public:
  virtual ~Renderer() = default;
  /// `alpha` is the interpolation factor between the last two fixed steps.
  virtual void render(Engine& engine, float alpha) = 0;
  /// Called after every fixed step (after the physics step and its hooks), so that a renderer
  /// can keep the last two stepped transforms for interpolation.
  virtual void afterFixedStep(Engine& engine) {}
  /// Reads the last frame back as RGBA rows, top row first.
  virtual bool readPixels(int& width, int& height, std::string& rgba) { return false; }
};

}  // namespace eng

namespace eng {
/// Writes RGBA rows (top row first) as a PNG file; false when it cannot be written.
bool writePng(const std::string& file, int width, int height, const std::string& rgba);
}  // namespace eng
