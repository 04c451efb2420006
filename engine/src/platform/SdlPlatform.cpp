#include "platform/SdlPlatform.h"

#include "render/Gl.h"

#include <algorithm>
#include <cstdlib>

#include "eng/Engine.h"
#include "eng/Render.h"
#include "eng/Resources.h"
#include "eng/Services.h"

namespace eng {
namespace {

bool gOpen = false;

bool noDisplay() {
#ifdef __EMSCRIPTEN__
  return false;  // a page has its canvas, and never a DISPLAY
#endif
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return !(x && *x) && !(w && *w);
}

}  // namespace

SdlPlatform::~SdlPlatform() {
  for (SDL_GameController*& pad : pads_)
    if (pad) SDL_GameControllerClose(pad);
  if (frameFence_) glDeleteSync(static_cast<GLsync>(frameFence_));
  if (context_) SDL_GL_DeleteContext(context_);
  if (window_) SDL_DestroyWindow(window_);
  if (systems_) SDL_QuitSubSystem(systems_);
  gOpen = false;
}

bool SdlPlatform::open(const WindowConfig& config, std::string& why) {
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  offscreen_ = config.offscreen || (driver && std::string(driver) == "offscreen") || (!(driver && *driver) && noDisplay());
  if (offscreen_) SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "offscreen", SDL_HINT_OVERRIDE);
  // Touch must not arrive twice (as a finger and again as a synthetic mouse).
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
  Uint32 systems = SDL_INIT_VIDEO | SDL_INIT_EVENTS | (offscreen_ ? 0u : static_cast<Uint32>(SDL_INIT_GAMECONTROLLER));
  if (SDL_InitSubSystem(systems) != 0) {
    why = std::string("SDL video: ") + SDL_GetError();
    return false;
  }
  systems_ = systems;
#ifdef __EMSCRIPTEN__
  // WebGL 2 is OpenGL ES 3.0.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
#else
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
#endif
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (config.resizable) flags |= SDL_WINDOW_RESIZABLE;
  if (config.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (!offscreen_) flags |= SDL_WINDOW_SHOWN;
  window_ = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             std::max(1, config.width), std::max(1, config.height), flags);
  if (!window_) {
    why = std::string("SDL window: ") + SDL_GetError();
    return false;
  }
  fullscreen_ = config.fullscreen;
  wantVsync_ = config.vsync;
  frequency_ = SDL_GetPerformanceFrequency();
  start_ = SDL_GetPerformanceCounter();
  deadline_ = start_;
  lastPresent_ = start_;
  refreshSize();
  if (config.contextLater) return true;
  if (!createContext(why)) {
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    return false;
  }
  return true;
}

bool SdlPlatform::createContext(std::string& why) {
  if (context_) return true;
  if (!window_) {
    why = "no window";
    return false;
  }
  context_ = SDL_GL_CreateContext(window_);
  if (!context_) {
    why = std::string("OpenGL 3.3 context: ") + SDL_GetError();
    return false;
  }
  SDL_GL_MakeCurrent(window_, context_);
  // Offscreen swaps never wait, so the frame rate is paced by hand there.
  vsync_ = false;
#ifdef __EMSCRIPTEN__
  // The browser paces the frames (one per animation frame); a swap interval needs a main loop first.
  vsync_ = true;
#else
  if (wantVsync_ && !offscreen_) vsync_ = SDL_GL_SetSwapInterval(-1) == 0 || SDL_GL_SetSwapInterval(1) == 0;
  if (!vsync_) SDL_GL_SetSwapInterval(0);
#endif
  lastPresent_ = SDL_GetPerformanceCounter();
  deadline_ = lastPresent_;
  refreshSize();
  return true;
}

void SdlPlatform::refreshSize() {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window_, &ww, &wh);
  SDL_GL_GetDrawableSize(window_, &drawWidth_, &drawHeight_);
  if (drawWidth_ <= 0 || drawHeight_ <= 0) {
    drawWidth_ = std::max(1, ww);
    drawHeight_ = std::max(1, wh);
  }
  toPixelsX_ = ww > 0 ? static_cast<float>(drawWidth_) / static_cast<float>(ww) : 1.0f;
  toPixelsY_ = wh > 0 ? static_cast<float>(drawHeight_) / static_cast<float>(wh) : 1.0f;
}

void SdlPlatform::toggleFullscreen() {
  fullscreen_ = !fullscreen_;
  SDL_SetWindowFullscreen(window_, fullscreen_ ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  refreshSize();
}

double SdlPlatform::now() const {
  return static_cast<double>(SDL_GetPerformanceCounter() - start_) / static_cast<double>(frequency_);
}

void SdlPlatform::press(PlatformEvents& ev, Source s, float x, float y) {
  if (held_ & s) return;
  bool first = held_ == 0;
  held_ |= s;
  if (!first) return;
  Engine* engine = Engine::current();
  if (engine && overlay_.pointer(*engine, true, false, x, y, drawWidth_, drawHeight_)) {
    swallowRelease_ = true;
    return;
  }
  ev.pointerDown = true;
  ev.pointerX = x;
  ev.pointerY = y;
}

void SdlPlatform::release(PlatformEvents& ev, Source s, float x, float y) {
  if (!(held_ & s)) return;
  held_ &= static_cast<uint8_t>(~s);
  if (held_ != 0) return;
  Engine* engine = Engine::current();
  bool taken = engine && overlay_.pointer(*engine, false, true, x, y, drawWidth_, drawHeight_);
  if (taken || swallowRelease_) {
    swallowRelease_ = false;
    return;
  }
  ev.pointerUp = true;
  ev.pointerX = x;
  ev.pointerY = y;
}

void SdlPlatform::setAway(PlatformEvents& ev, bool away) {
  if (away == paused_) return;
  paused_ = away;
  ev.pauseChanged = true;
  ev.paused = away;
}

// Controllers come and go while the game runs: each one plugged in is opened, up to kMaxPads.
void SdlPlatform::openPad(int deviceIndex) {
  if (!SDL_IsGameController(deviceIndex)) return;
  SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
  for (SDL_GameController* pad : pads_)
    if (pad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == id) return;
  for (SDL_GameController*& pad : pads_)
    if (!pad) {
      pad = SDL_GameControllerOpen(deviceIndex);
      return;
    }
}

void SdlPlatform::closePad(SDL_JoystickID instance) {
  for (SDL_GameController*& pad : pads_)
    if (pad && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(pad)) == instance) {
      SDL_GameControllerClose(pad);
      pad = nullptr;
    }
}

void SdlPlatform::rumble() {
  for (SDL_GameController* pad : pads_)
    if (pad) {
      SDL_GameControllerRumble(pad, 0x6000, 0xC000, 200);
      return;
    }
}

void SdlPlatform::padButton(PlatformEvents& ev, const SDL_ControllerButtonEvent& b, bool down) {
  constexpr float kOff = -1.0f;
  // A is the touch: it jumps and holds in a run, and it taps or presses on a panel.
  if (b.button == SDL_CONTROLLER_BUTTON_A) {
    if (down) {
      press(ev, kPad, kOff, kOff);
      ev.keys |= kKeyTap | kKeySubmit;
    } else {
      release(ev, kPad, kOff, kOff);
    }
    return;
  }
  if (!down) return;
  switch (b.button) {
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_BACK:
    case SDL_CONTROLLER_BUTTON_START: ev.keys |= kKeyBack; break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: ev.keys |= kKeyLeft; break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: ev.keys |= kKeyRight; break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: ev.keys |= kKeyUp; break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: ev.keys |= kKeyDown; break;
    default: break;
  }
}

void SdlPlatform::waitEvents(double seconds) {
  SDL_WaitEventTimeout(nullptr, static_cast<int>(std::max(0.0, seconds) * 1000.0));
}

void SdlPlatform::poll(PlatformEvents& ev) {
  ev = {};
  SDL_Event e;
  // Keys press the pointer off-screen, so that they never click a UI button by accident.
  constexpr float kOff = -1.0f;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        ev.quit = true;
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
          press(ev, kMouse, static_cast<float>(e.button.x) * toPixelsX_, static_cast<float>(e.button.y) * toPixelsY_);
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
          release(ev, kMouse, static_cast<float>(e.button.x) * toPixelsX_, static_cast<float>(e.button.y) * toPixelsY_);
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID && (held_ & kMouse)) {
          ev.pointerMoved = true;
          ev.moveX = static_cast<float>(e.motion.x) * toPixelsX_;
          ev.moveY = static_cast<float>(e.motion.y) * toPixelsY_;
        }
        break;
      case SDL_FINGERMOTION:
        if ((held_ & kFinger) && e.tfinger.fingerId == finger_) {
          ev.pointerMoved = true;
          ev.moveX = e.tfinger.x * static_cast<float>(drawWidth_);
          ev.moveY = e.tfinger.y * static_cast<float>(drawHeight_);
        }
        break;
      case SDL_FINGERDOWN:
        if (!(held_ & kFinger)) {
          finger_ = e.tfinger.fingerId;
          press(ev, kFinger, e.tfinger.x * static_cast<float>(drawWidth_), e.tfinger.y * static_cast<float>(drawHeight_));
        }
        break;
      case SDL_FINGERUP:
        if ((held_ & kFinger) && e.tfinger.fingerId == finger_)
          release(ev, kFinger, e.tfinger.x * static_cast<float>(drawWidth_), e.tfinger.y * static_cast<float>(drawHeight_));
        break;
      case SDL_KEYDOWN: {
        if (e.key.repeat) break;
        SDL_Keycode k = e.key.keysym.sym;
        const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
        if (k == SDLK_F11 || (k == SDLK_RETURN && alt)) {
          toggleFullscreen();
        } else if (k == SDLK_SPACE) {
          press(ev, kSpace, kOff, kOff);
          ev.keys |= kKeyTap;
        } else if (k == SDLK_UP) {
          // Up jumps in a run, and moves the focus on a panel.
          press(ev, kUp, kOff, kOff);
          ev.keys |= kKeyUp;
        } else if (k == SDLK_DOWN) {
          ev.keys |= kKeyDown;
        } else if (k == SDLK_LEFT) {
          ev.keys |= kKeyLeft;
        } else if (k == SDLK_RIGHT) {
          ev.keys |= kKeyRight;
        } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
          ev.keys |= kKeySubmit;
        } else if (k == SDLK_ESCAPE || k == SDLK_AC_BACK) {
          ev.keys |= kKeyBack;
        }
        break;
      }
      case SDL_KEYUP: {
        SDL_Keycode k = e.key.keysym.sym;
        if (k == SDLK_SPACE) release(ev, kSpace, kOff, kOff);
        else if (k == SDLK_UP) release(ev, kUp, kOff, kOff);
        break;
      }
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESIZED:
            refreshSize();
            break;
          // The one place where the window going away (focus lost, minimised, or hidden: a browser
          // tab in the background) becomes the pause, and its coming back the resume.
          case SDL_WINDOWEVENT_FOCUS_LOST:
          case SDL_WINDOWEVENT_MINIMIZED:
          case SDL_WINDOWEVENT_HIDDEN:
            setAway(ev, true);
            // A press that was held when focus went would never see its release.
            if (held_) {
              held_ = kMouse;
              release(ev, kMouse, kOff, kOff);
            }
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
          case SDL_WINDOWEVENT_RESTORED:
          case SDL_WINDOWEVENT_SHOWN:
            setAway(ev, false);
            break;
          default:
            break;
        }
        break;
      case SDL_APP_WILLENTERBACKGROUND:
        setAway(ev, true);
        break;
      case SDL_APP_DIDENTERFOREGROUND:
        setAway(ev, false);
        break;
      case SDL_CONTROLLERDEVICEADDED:
        openPad(e.cdevice.which);
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        closePad(e.cdevice.which);
        break;
      case SDL_CONTROLLERBUTTONDOWN:
        padButton(ev, e.cbutton, true);
        break;
      case SDL_CONTROLLERBUTTONUP:
        padButton(ev, e.cbutton, false);
        break;
      default:
        break;
    }
  }
}

void SdlPlatform::present(int targetFrameRate) {
  if (!context_) return;  // nothing was drawn yet: the context comes later
#ifdef __EMSCRIPTEN__
  // The page shows the frame when the callback returns; WebGL allows no waiting on a fence and the
  // browser's thread must never sleep.
  (void)targetFrameRate;
  SDL_GL_SwapWindow(window_);
  return;
#endif
  // At most one frame is left to the driver while the next is made: a software rasteriser would
  // otherwise queue several frames of binned geometry (tens of megabytes) whenever the game runs
  // ahead of it, and the picture would lag that many frames behind the player's touch.
  if (frameFence_) {
    glClientWaitSync(static_cast<GLsync>(frameFence_), GL_SYNC_FLUSH_COMMANDS_BIT, 1000000000ull);  // at most 1 s
    glDeleteSync(static_cast<GLsync>(frameFence_));
    frameFence_ = nullptr;
  }
  SDL_GL_SwapWindow(window_);
  // An offscreen surface's swap does nothing: without a flush the drawing would pile up unexecuted.
  if (offscreen_) glFlush();
  frameFence_ = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  const double period = 1.0 / static_cast<double>(targetFrameRate > 0 ? targetFrameRate : 60);
  const uint64_t periodTicks = static_cast<uint64_t>(period * static_cast<double>(frequency_));
  uint64_t t = SDL_GetPerformanceCounter();
  if (vsync_) {
    // Some systems accept a swap interval and still never wait: fall back to pacing by hand.
    double interval = static_cast<double>(t - lastPresent_) / static_cast<double>(frequency_);
    lastPresent_ = t;
    if (interval < 0.004) {
      if (++fastFrames_ >= 30) vsync_ = false;
    } else {
      fastFrames_ = 0;
    }
    deadline_ = t;
    return;
  }
  deadline_ += periodTicks;
  if (t > deadline_ + periodTicks || deadline_ > t + 2 * periodTicks) deadline_ = t;  // late (or clock jump): start over
  while (t < deadline_) {
    double left = static_cast<double>(deadline_ - t) / static_cast<double>(frequency_);
    if (left > 0.002) SDL_Delay(static_cast<Uint32>((left - 0.001) * 1000.0));
    else SDL_Delay(0);
    t = SDL_GetPerformanceCounter();
  }
  lastPresent_ = t;
}

std::unique_ptr<Platform> createSdlPlatform(const WindowConfig& config, std::string& why) {
  if (gOpen) {
    why = "a window is already open";
    return nullptr;
  }
  auto p = std::make_unique<SdlPlatform>();
  if (!p->open(config, why)) return nullptr;
  gOpen = true;
  return p;
}

std::unique_ptr<Platform> createSdlPlatform(const std::string& title, int width, int height, std::string& why) {
  WindowConfig c;
  c.title = title;
  c.width = width;
  c.height = height;
  return createSdlPlatform(c, why);
}

bool createGlContext(Platform& platform, std::string& why) {
  auto* sdl = dynamic_cast<SdlPlatform*>(&platform);
  if (!sdl) {
    why = "no window";
    return false;
  }
  return sdl->createContext(why);
}

bool attachPresentation(Engine& engine, bool waitForShaders) {
  auto renderer = createGlRenderer(engine.resources().root(), waitForShaders);
  if (!renderer) return false;
  engine.setRenderer(std::move(renderer));
  // The vibrator rumbles the first game controller, where one is plugged in.
  engine.host().rumble = [&engine] {
    if (auto* sdl = dynamic_cast<SdlPlatform*>(engine.platform())) sdl->rumble();
  };
  return true;
}

}  // namespace eng
