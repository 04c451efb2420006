#include "eng/Engine.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <system_error>

#include "eng/Animator.h"
#include "eng/Audio.h"
#include "eng/Behaviour.h"
#include "eng/Error.h"
#include "eng/Particles.h"
#include "eng/Physics.h"
#include "eng/Reflect.h"
#include "eng/Resources.h"
#include "eng/SaveStore.h"
#include "eng/Scene.h"
#include "eng/Services.h"
#include "eng/Template.h"
#include "eng/Ui.h"

namespace eng {
namespace {

Engine* gEngine = nullptr;
std::function<float()> gRandomOverride;

// No window: a fixed frame time so that every run is reproducible step for step.
class HeadlessPlatform : public Platform {
 public:
  HeadlessPlatform(int w, int h) : w_(w), h_(h) {}
  bool headless() const override { return true; }
  int width() const override { return w_; }
  int height() const override { return h_; }
  void poll(PlatformEvents& events) override { events = {}; }
  double now() const override { return 0.0; }

 private:
  int w_, h_;
};

}  // namespace

// Seeds up to 32 bits keep the stream they always gave; a larger seed is used whole.
std::mt19937 Engine::seededRandom(uint64_t seed) {
  if (seed <= 0xFFFFFFFFull) return std::mt19937(static_cast<uint32_t>(seed));
  std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32)};
  return std::mt19937(seq);
}

Engine::Engine(EngineConfig config, std::unique_ptr<Platform> platform)
    : config_(std::move(config)), platform_(std::move(platform)), random_(seededRandom(config_.seed)) {
  assert(!gEngine && "one engine at a time");
  std::error_code ec;
  std::filesystem::create_directories(config_.dataDir, ec);
  // Progress that could not be kept must not look kept.
  std::error_code statusError;
  if (!std::filesystem::is_directory(config_.dataDir, statusError))
    throw DataError(config_.dataDir.string() + ": the data folder cannot be made" + (ec ? " (" + ec.message() + ")" : std::string()));
  gEngine = this;
  if (!platform_) platform_ = std::make_unique<HeadlessPlatform>(config_.screenWidth, config_.screenHeight);
  log_.setStderr(config_.logStderr);
  log_.setProgramName(config_.programName);
  if (config_.logFile) log_.openFile((config_.dataDir / "debug.log").string());
  static bool registered = false;
  if (!registered) {
    registered = true;
    registerEngineComponents();
  }
  resources_ = std::make_unique<Resources>(config_.assetRoot);
  save_ = std::make_unique<SaveStore>(config_.dataDir);
  physics_ = std::make_unique<PhysicsWorld>();
  audio_ = std::make_unique<RecordingAudioBackend>();
  ads_ = std::make_unique<AdSimulator>();
  analytics_ = std::make_unique<Analytics>(config_.dataDir / "analytics.jsonl");
  attribution_ = std::make_unique<Attribution>(config_.dataDir / "attribution.jsonl");
  host_ = std::make_unique<DesktopHost>();
}

Engine::~Engine() {
  if (physics_) physics_->reset();
  if (scene_) {
    try {
      scene_->destroyAll();
    } catch (const std::exception&) {
      // Tearing down: nothing left to report to.
    }
    scene_.reset();
  }
  physics_.reset();
  // Voices play straight from clip samples: silence them before the clips go.
  if (resources_) resources_->clear();
  audio_.reset();
  resources_.reset();
  gEngine = nullptr;
}

Engine& Engine::get() {
  assert(gEngine && "no engine");
  return *gEngine;
}

Engine* Engine::current() { return gEngine; }

void Engine::setAudioBackend(std::unique_ptr<AudioBackend> backend) {
  // Clips loaded so far may carry data of the old backend; start the cache afresh.
  resources_->clear();
  audio_ = std::move(backend);
  resources_->onClipReleased = [this](const AudioClip& clip) {
    if (audio_) audio_->release(clip);
  };
}
void Engine::setRenderer(std::unique_ptr<Renderer> renderer) { renderer_ = std::move(renderer); }

int Engine::screenWidth() const { return platform_->width(); }
int Engine::screenHeight() const { return platform_->height(); }

void Engine::startFirstScene(const std::string& name) { buildScene(name); }

void Engine::loadScene(const std::string& name) { pendingScene_ = name; }

void Engine::buildScene(const std::string& name) {
  // The physics world goes first, so that tearing the old scene down sends no contact exits.
  physics_->reset();
  if (scene_) {
    scene_->destroyAll();
    scene_.reset();
  }
  scene_ = std::make_unique<Scene>(name);
  sceneStartReported_ = false;
  const Template* t = resources_->loadTemplate("scenes/" + name);
  if (!t) throw DataError("scenes/" + name + ".json: no such scene");
  t->instantiate(*scene_, nullptr);
}

void Engine::setPaused(bool away) {
  if (away == paused_) return;
  paused_ = away;
  // Voices that were sounding when the window went stop where they are and go on when it is back.
  if (config_.pauseWhenAway && audio_) audio_->pauseAll(away);
  if (scene_) scene_->broadcastPause(away);
}

void Engine::setClockPaused(bool paused) {
  if (paused == time_.paused) return;
  time_.paused = paused;
  if (paused) {
    heldWhenStopped_ = input_.held;
    return;
  }
  // A press made on the pause panel is not a touch for the run that goes on; a press the run saw
  // go down before the pause ends now, as its release never reached the run.
  input_.held = false;
  if (heldWhenStopped_) input_.queuedUp = true;
  heldWhenStopped_ = false;
}

void Engine::applyInput(const PlatformEvents& ev) {
  input_.downThisFrame = input_.queuedDown || ev.pointerDown;
  input_.upThisFrame = input_.queuedUp || ev.pointerUp;
  input_.queuedDown = false;
  input_.queuedUp = false;
  input_.keys = input_.queuedKeys | ev.keys;
  input_.queuedKeys = 0;
  input_.backThisFrame = false;
  if (input_.queuedAt) {
    input_.x = input_.queuedX;
    input_.y = input_.queuedY;
    input_.queuedAt = false;
  }
  if (ev.pointerMoved) {
    input_.x = ev.moveX;
    input_.y = ev.moveY;
  }
  if (ev.pointerDown || ev.pointerUp) {
    input_.x = ev.pointerX;
    input_.y = ev.pointerY;
  }
  if (input_.downThisFrame) input_.held = true;
  if (input_.upThisFrame && !input_.downThisFrame) input_.held = false;
  if (input_.upThisFrame && input_.downThisFrame) input_.held = false;
}

void Engine::fixedSteps() {
  if (time_.paused) return;  // the accumulator keeps what it held: the run resumes step for step
  time_.accumulator += static_cast<double>(time_.unscaledDeltaTime) * time_.timeScale;
  int steps = 0;
  while (time_.accumulator >= time_.fixedDeltaTime && time_.fixedDeltaTime > 0.0f) {
    if (steps >= config_.maxStepsPerFrame) {
      time_.accumulator = 0.0;  // a stall must not spiral
      break;
    }
    float step = time_.fixedDeltaTime;
    time_.accumulator -= step;
    time_.inFixedStep = true;
    time_.deltaTime = step;
    scene_->runFixedUpdate();
    physics_->step(step);
    time_.inFixedStep = false;
    if (onFixedStep) onFixedStep();
    if (renderer_) renderer_->afterFixedStep(*this);
    ++steps;
  }
  time_.interpolation =
      time_.fixedDeltaTime > 0.0f ? static_cast<float>(time_.accumulator / time_.fixedDeltaTime) : 0.0f;
}

void Engine::frame(double realSeconds) {
  if (!scene_) return;
  if (onFrameStart) onFrameStart();
  PlatformEvents ev;
  platform_->poll(ev);
  if (ev.quit) quit_ = true;
  if (ev.pauseChanged) setPaused(ev.paused);
  // Away: nothing runs until the window is back (what was pressed meanwhile is dropped; the release
  // of a press held when the window went reaches the game when it is back).
  if (suspended()) {
    if (ev.pointerUp) input_.queuedUp = true;
    return;
  }

  time_.unscaledDeltaTime = static_cast<float>(realSeconds);
  // The game clock's rate: the time scale (which the frame's own hooks may change), 0 while stopped.
  auto scale = [this] { return time_.paused ? 0.0f : time_.timeScale; };
  time_.deltaTime = time_.unscaledDeltaTime * scale();
  ++time_.frameCount;
  scene_->setFrame(time_.frameCount);

  // 1. Input of this frame.
  applyInput(ev);
  // 2. Start hooks.
  scene_->runStarts();
  // UI clicks go to panels that have started, like every other call a behaviour gets. A press on
  // a UI button is still a pointer press for the game, as on a phone.
  if (ev.pointerDown || ev.pointerUp) {
    UiInput::pointer(ev.pointerDown, ev.pointerUp, ev.pointerX, ev.pointerY, screenWidth(), screenHeight());
    // A press on a button that keeps the pointer (the HUD's pause button) is not a touch for the
    // run, and neither is its release.
    if (ev.pointerDown) {
      const Button* pressed = UiInput::pressedButton();
      input_.swallowUp = pressed && pressed->keepsPointer;
      if (input_.swallowUp) {
        input_.downThisFrame = false;
        input_.held = false;
      }
    }
    if (ev.pointerUp && input_.swallowUp && !UiInput::pressedButton()) {
      input_.upThisFrame = false;
      input_.swallowUp = false;
    }
  }
  // Every frame, keys or not: a shown focus moves to a panel as it opens and back as it closes.
  input_.backThisFrame = UiInput::keys(input_.keys, screenWidth(), screenHeight());
  if (applyQueuedClicks) applyQueuedClicks();
  if (!sceneStartReported_) {
    sceneStartReported_ = true;
    scene_->markStarted();
    if (onSceneStarted) onSceneStarted(scene_->name());
  }
  // 3. Fixed steps.
  fixedSteps();
  // 4. Per-frame hooks.
  time_.deltaTime = time_.unscaledDeltaTime * scale();
  time_.time += time_.deltaTime;
  scene_->sweepSleepers(time_.deltaTime, *physics_);
  scene_->runUpdate();
  // 5. Timed routines.
  if (!time_.paused) scene_->runRoutines();
  // 6. Animation, particles, audio, the ad simulator.
  time_.deltaTime = time_.unscaledDeltaTime * scale();
  Animator::advanceAll(time_.deltaTime, time_.unscaledDeltaTime, time_.paused);
  if (!time_.paused) {
    // Headless nothing draws a particle: effects still age and end on time, without moving.
    ParticleSystem::simulateAll(time_.deltaTime, renderer_ != nullptr);
    Trail::simulateAll(time_.deltaTime);
  }
  audio_->update(time_.unscaledDeltaTime);
  ads_->update(time_.unscaledDeltaTime);
  // 7. The GUI pass, then the renderer.
  Gui::beginFrame();
  scene_->runGUI();
  if (renderer_) renderer_->render(*this, time_.interpolation);
  // 8. End of frame.
  endOfFrame();
  if (onFrameEnd) onFrameEnd();
}

void Engine::endOfFrame() {
  scene_->flushDestroyed();
  if (!pendingScene_.empty()) {
    std::string name = std::move(pendingScene_);
    pendingScene_.clear();
    buildScene(name);
  }
}

void Engine::run(uint64_t maxFrames) {
  uint64_t frames = 0;
  while (!quit_ && (maxFrames == 0 || frames < maxFrames)) {
    runOneFrame();
    ++frames;
  }
}

bool Engine::runOneFrame() {
  if (quit_) return false;
  const auto clockNow = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  if (suspended()) {
    // Away: the time spent here is not game time. The desktop sleeps on the event queue; the browser
    // must not block (and sends a hidden page no animation frames anyway).
#ifndef __EMSCRIPTEN__
    platform_->waitEvents(0.25);
#endif
    PlatformEvents ev;
    platform_->poll(ev);
    if (ev.quit) quit_ = true;
    if (ev.pauseChanged) setPaused(ev.paused);
    if (ev.pointerUp) input_.queuedUp = true;
    lastRunFrame_ = clockNow();
    return !quit_;
  }
  double dt = config_.headlessFrameSeconds;
  if (!platform_->headless()) {
    double now = clockNow();
    dt = lastRunFrame_ < 0.0 ? 0.0 : std::clamp(now - lastRunFrame_, 0.0, 0.1);
    lastRunFrame_ = now;
  }
  frame(dt);
  if (!platform_->headless()) platform_->present(targetFrameRate);
  return !quit_;
}

// ---- facades ----

float Time::deltaTime() { return Engine::get().time().deltaTime; }
float Time::unscaledDeltaTime() { return Engine::get().time().unscaledDeltaTime; }
float Time::timeScale() { return Engine::get().time().timeScale; }
void Time::setTimeScale(float scale) { Engine::get().time().timeScale = std::max(0.0f, scale); }
float Time::fixedDeltaTime() { return Engine::get().time().fixedDeltaTime; }
void Time::setFixedDeltaTime(float seconds) {
  Engine::get().time().fixedDeltaTime = seconds;
  if (Engine::get().time().inFixedStep) Engine::get().time().deltaTime = seconds;
}
uint64_t Time::frameCount() { return Engine::get().time().frameCount; }
bool Time::paused() { return Engine::get().time().paused; }
void Time::setPaused(bool paused) { Engine::get().setClockPaused(paused); }

// While the game clock is stopped the pointer belongs to the UI alone.
bool Input::pointerDown() { return !Engine::get().time().paused && Engine::get().input().downThisFrame; }
bool Input::pointerUp() { return !Engine::get().time().paused && Engine::get().input().upThisFrame; }
bool Input::pointerHeld() { return !Engine::get().time().paused && Engine::get().input().held; }
float Input::pointerX() { return Engine::get().input().x; }
float Input::pointerY() { return Engine::get().input().y; }
bool Input::backPressed() { return Engine::get().input().backThisFrame; }

void SceneManager::loadScene(const std::string& name) { Engine::get().loadScene(name); }
Scene* SceneManager::activeScene() { return Engine::get().scene(); }

int Screen::width() { return Engine::get().screenWidth(); }
int Screen::height() { return Engine::get().screenHeight(); }

float Random::value() {
  if (gRandomOverride) return gRandomOverride();
  uint32_t v = Engine::get().random()();
  return static_cast<float>(static_cast<double>(v) / 4294967295.0);
}
float Random::range(float min, float max) { return min + (max - min) * value(); }
void Random::setOverride(std::function<float()> source) { gRandomOverride = std::move(source); }

void Application::setTargetFrameRate(int fps) { Engine::get().targetFrameRate = fps; }
int Application::targetFrameRate() { return Engine::get().targetFrameRate; }
std::string Application::version() { return "runner-engine 1.0"; }
bool Application::pausesWhenAway() { return Engine::get().config().pauseWhenAway; }

void Debug::log(std::string_view line) {
  if (gEngine) gEngine->log().write(line);
}

void destroy(Node* node) {
  if (node && node->scene()) node->scene()->destroy(node);
}
void destroy(Component* component) {
  if (component && component->node() && component->node()->scene()) component->node()->scene()->destroy(component);
}

HostActivity* currentActivity() { return gEngine ? &gEngine->host() : nullptr; }

}  // namespace eng
