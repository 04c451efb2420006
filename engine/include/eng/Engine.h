#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>

#include "eng/Log.h"
#include "eng/Platform.h"

namespace eng {

class Scene;
class Node;
class Component;
class Resources;
class SaveStore;
class PhysicsWorld;
class AudioBackend;
class AdSimulator;
class Analytics;
class Attribution;
class DesktopHost;
class HostActivity;

struct EngineConfig {
  bool headless = true;
  std::filesystem::path assetRoot = "assets";
  std::filesystem::path dataDir = "data";
  uint64_t seed = 0;
  bool logStderr = false;
  bool logFile = true;             ///< write debug.log in the data folder
  std::string programName = "runner";  ///< starts the lines the engine itself writes to stderr
  double headlessFrameSeconds = 1.0 / 60.0;
  int maxStepsPerFrame = 10;       ///< fixed steps per frame at most, so a stall cannot spiral
  int screenWidth = 720;           ///< headless screen size (the UI lays out on it)
  int screenHeight = 1280;
  /// A window that goes away (focus lost, minimised, hidden: a background browser tab) stops the
  /// game until it comes back: no frames run, sound pauses, and `run` waits for events instead of
  /// spinning. Only for interactive play: headless and scripted runs never stop by themselves.
  bool pauseWhenAway = false;
};

/// Frame and step timing. Time scale and fixed step are process-wide and survive scene loads.
struct TimeState {
  float timeScale = 1.0f;
  float fixedDeltaTime = 0.02f;
  float deltaTime = 0.0f;          ///< scaled frame time (fixed step length during a fixed step)
  float unscaledDeltaTime = 0.0f;
  bool inFixedStep = false;
  double accumulator = 0.0;
  uint64_t frameCount = 0;
  double time = 0.0;               ///< scaled game time
  float interpolation = 0.0f;      ///< accumulator / fixedDeltaTime after the steps of a frame
  /// The game clock is stopped (a pause panel is open): no fixed steps, no timed routines, no
  /// particles, only animators marked `unscaledTime` advance, the scaled frame time is 0 and the
  /// primary pointer reaches the UI only. The time scale and the accumulator keep their values,
  /// so a run resumes exactly where it stopped.
  bool paused = false;
};

struct InputState {
  bool downThisFrame = false;
  bool upThisFrame = false;
  bool held = false;
  float x = 0.0f, y = 0.0f;
  /// Keyboard and gamepad actions of this frame (UiKey bits), and those queued for the next one.
  uint32_t keys = 0;
  uint32_t queuedKeys = 0;
  /// The back action (Escape, Back, gamepad B) that no panel's cancel button took this frame.
  bool backThisFrame = false;
  // queued for the next frame
  bool queuedDown = false;
  bool queuedUp = false;
  bool queuedAt = false;           ///< the queued pointer is at (queuedX, queuedY): a scripted drag
  float queuedX = 0.0f, queuedY = 0.0f;
  /// A press that started on a button that keeps the pointer from the game: its release is kept too.
  bool swallowUp = false;
};

/// The engine: owns the subsystems, the current scene and the frame loop.
/// One engine exists at a time; the static facades below reach it.
class Engine {
 public:
  explicit Engine(EngineConfig config, std::unique_ptr<Platform> platform = nullptr);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  static Engine& get();
  static Engine* current();

  const EngineConfig& config() const { return config_; }
  Resources& resources() { return *resources_; }
  SaveStore& save() { return *save_; }
  Log& log() { return log_; }
  PhysicsWorld& physics() { return *physics_; }
  AudioBackend& audio() { return *audio_; }
  void setAudioBackend(std::unique_ptr<AudioBackend> backend);
  AdSimulator& ads() { return *ads_; }
  Analytics& analytics() { return *analytics_; }
  Attribution& attribution() { return *attribution_; }
  DesktopHost& host() { return *host_; }
  Platform* platform() { return platform_.get(); }
  void setRenderer(std::unique_ptr<Renderer> renderer);
  Renderer* renderer() { return renderer_.get(); }
  TimeState& time() { return time_; }
  InputState& input() { return input_; }
  std::mt19937& random() { return random_; }
  /// The generator a seed gives (every seed a distinct stream; seeds below 2^32 as ever).
  static std::mt19937 seededRandom(uint64_t seed);

  Scene* scene() { return scene_.get(); }
  /// Builds the first scene from a template path right away (the boot scene).
  void startFirstScene(const std::string& name);
  /// Requests a scene by name ("MainScene" → template "scenes/MainScene"); it takes effect at the
  /// end of the current frame.
  void loadScene(const std::string& name);
  bool sceneLoadPending() const { return !pendingScene_.empty(); }

  /// Runs one frame of `realSeconds` of real time.
  void frame(double realSeconds);
  /// Runs frames until quit (windowed) or for `maxFrames` (> 0).
  void run(uint64_t maxFrames = 0);
  void quit() { quit_ = true; }
  bool quitRequested() const { return quit_; }

  int targetFrameRate = 60;
  int screenWidth() const;
  int screenHeight() const;

  /// Hooks of the embedding program, called at points of the frame.
  std::function<void()> onFrameStart;   ///< before input is applied (automation injects here)
  std::function<void()> onFrameEnd;     ///< after the end-of-frame work
  std::function<void()> onFixedStep;    ///< after each fixed step, its contact and trigger hooks included
  std::function<void(const std::string&)> onSceneStarted;
  /// Adds `hook` to onSceneStarted, after the hooks already there.
  void addSceneStartedHook(std::function<void(const std::string&)> hook) {
    onSceneStarted = [previous = std::move(onSceneStarted), hook = std::move(hook)](const std::string& name) {
      if (previous) previous(name);
      hook(name);
    };
  }
  /// UI click dispatch of this frame: a queued click by button (automation).
  std::function<void()> applyQueuedClicks;

  /// The window went away (`away` true) or came back: sends the pause hook to the scene's
  /// behaviours and, with `pauseWhenAway`, stops the game (and its sound) until it is back.
  void setPaused(bool away);
  /// The window is away and the game is stopped: `frame` only polls events.
  bool suspended() const { return paused_ && config_.pauseWhenAway; }
  /// Stops or restarts the game clock (see TimeState::paused). A press in progress when the clock
  /// restarts stays away from the game.
  void setClockPaused(bool paused);

 private:
  void applyInput(const PlatformEvents& ev);
  void fixedSteps();
  void endOfFrame();
  void buildScene(const std::string& name);

  EngineConfig config_;
  std::unique_ptr<Platform> platform_;
  std::unique_ptr<Renderer> renderer_;
  Log log_;
  std::unique_ptr<Resources> resources_;
  std::unique_ptr<SaveStore> save_;
  std::unique_ptr<PhysicsWorld> physics_;
  std::unique_ptr<AudioBackend> audio_;
  std::unique_ptr<AdSimulator> ads_;
  std::unique_ptr<Analytics> analytics_;
  std::unique_ptr<Attribution> attribution_;
  std::unique_ptr<DesktopHost> host_;
  std::unique_ptr<Scene> scene_;
  std::string pendingScene_;
  TimeState time_;
  InputState input_;
  std::mt19937 random_;
  bool quit_ = false;
  bool paused_ = false;
  bool heldWhenStopped_ = false;
  bool sceneStartReported_ = false;
};

// Static facades over the running engine, for game code.
struct Time {
  static float deltaTime();
  static float unscaledDeltaTime();
  static float timeScale();
  static void setTimeScale(float scale);
  static float fixedDeltaTime();
  static void setFixedDeltaTime(float seconds);
  static uint64_t frameCount();
  /// The game clock (see TimeState::paused).
  static bool paused();
  static void setPaused(bool paused);
};

struct Input {
  /// The primary pointer (first touch, left mouse button, Space/Up) went down this frame.
  static bool pointerDown();
  /// ... went up this frame.
  static bool pointerUp();
  static bool pointerHeld();
  /// Where the primary pointer is, or was last seen (pixels, top-left origin): it follows a drag.
  static float pointerX();
  static float pointerY();
  /// Back (Escape, Android Back, gamepad B) was pressed this frame and no panel's cancel button
  /// took it: the game decides (the level pauses).
  static bool backPressed();
};

struct SceneManager {
  static void loadScene(const std::string& name);
  static Scene* activeScene();
};

struct Screen {
  static int width();
  static int height();
};

struct Random {
  /// Uniform float in [0, 1], both ends included.
  static float value();
  /// Uniform float in [min, max], both ends included.
  static float range(float min, float max);
  /// Test seam: replaces the source of `value` (nullptr restores the seeded generator).
  static void setOverride(std::function<float()> source);
};

struct Application {
  static void setTargetFrameRate(int fps);
  static int targetFrameRate();
  static std::string version();
  /// The game stops by itself while its window is away (interactive play only).
  static bool pausesWhenAway();
};

/// Destroys a node (with its subtree) or a single component at the end of the frame.
void destroy(Node* node);
void destroy(Component* component);

/// The host activity (nullptr when the platform has none).
HostActivity* currentActivity();

}  // namespace eng
