#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <string>

#include "eng/Platform.h"
#include "eng/Window.h"
#include "render/AdOverlay.h"

namespace eng {

/// The SDL2 window and GL context (see createSdlPlatform).
class SdlPlatform final : public Platform {
 public:
  SdlPlatform() = default;
  ~SdlPlatform() override;
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;

  bool open(const WindowConfig& config, std::string& why);
  /// The GL context of the window (made by open unless it was asked for later).
  bool createContext(std::string& why);
  bool hasContext() const { return context_ != nullptr; }

  bool headless() const override { return false; }
  int width() const override { return drawWidth_; }
  int height() const override { return drawHeight_; }
  void poll(PlatformEvents& events) override;
  double now() const override;
  void present(int targetFrameRate) override;
  void waitEvents(double seconds) override;
  /// Rumbles the first game controller plugged in, if any.
  void rumble();

  bool offscreen() const { return offscreen_; }
  bool vsync() const { return vsync_; }
  void toggleFullscreen();

 private:
  enum Source : uint8_t { kMouse = 1, kFinger = 2, kSpace = 4, kUp = 8, kPad = 16 };
  static constexpr int kMaxPads = 4;
  void press(PlatformEvents& ev, Source s, float x, float y);
  void release(PlatformEvents& ev, Source s, float x, float y);
  void refreshSize();
  void setAway(PlatformEvents& ev, bool away);
  void padButton(PlatformEvents& ev, const SDL_ControllerButtonEvent& b, bool down);
  void openPad(int deviceIndex);
  void closePad(SDL_JoystickID instance);

  SDL_Window* window_ = nullptr;
  SDL_GLContext context_ = nullptr;
  void* frameFence_ = nullptr;     // GLsync of the frame last presented
  Uint32 systems_ = 0;
  bool offscreen_ = false;
  bool vsync_ = false;
  bool fullscreen_ = false;
  bool wantVsync_ = true;
  int drawWidth_ = 0, drawHeight_ = 0;
  float toPixelsX_ = 1.0f, toPixelsY_ = 1.0f;
  uint8_t held_ = 0;               // sources holding the primary pointer
  SDL_FingerID finger_ = 0;        // the finger that is the primary pointer
  bool swallowRelease_ = false;    // a press taken by the ad overlay: its release is too
  bool paused_ = false;
  render::AdOverlayInput overlay_;
  SDL_GameController* pads_[kMaxPads] = {};
  uint64_t frequency_ = 1, start_ = 0, deadline_ = 0, lastPresent_ = 0;
  int fastFrames_ = 0;
};

}  // namespace eng
