// Renderer figures at 1280 x 720 on SDL's offscreen driver (on this machine Mesa's software
// rasteriser): frame CPU time of a level during a run with its full content (the time of the
// thread that runs the frame; the rasteriser's threads work alongside), a single lit cube for
// reference, and heap allocations per frame. RENDER_BENCH_SHOT=file.png saves one frame of the level.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "AllocCounter.h"
#include "Offscreen.h"
#include "eng/Behaviour.h"
#include "eng/Engine.h"
#include "eng/Node.h"
#include "eng/Particles.h"
#include "eng/Render.h"
#include "eng/Scene.h"
#include "eng/Ui.h"
#include "eng/Window.h"

extern char** environ;

namespace {

constexpr float kSpeed = 15.0f;  // runner speed, units per second

// CPU time of the calling thread: the game's frame work, without the rasteriser's own threads.
double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs along +x in fixed steps and bounces, like the runner during a run.
class BenchRunner : public eng::Behaviour {
 public:
  void fixedUpdate() override {
    t += eng::Time::fixedDeltaTime();
    eng::Vec3 p = node()->localPosition();
    p.x += kSpeed * eng::Time::fixedDeltaTime();
    p.y = 0.5f + std::fabs(std::sin(t * 2.2f)) * 2.5f;
    node()->setLocalPosition(p);
    if (cam) {
      eng::Vec3 target = p + eng::Vec3{-7.3f, 2.6f, -5.0f};
      cam->setLocalPosition(eng::Vec3::lerp(cam->localPosition(), target, 0.2f));
    }
  }
  eng::Node* cam = nullptr;
  float t = 0.0f;
};

// The frame-time overlay, as the game draws it.
class BenchFps : public eng::Behaviour {
 public:
  void onGUI() override {
    int h = eng::Screen::height();
    eng::GuiStyle style;
    style.fontSize = h * 10 / 100;
    eng::Gui::label({0.0f, 0.0f, static_cast<float>(eng::Screen::width()), static_cast<float>(h * 2 / 100)},
                    "16.7 ms (60 fps)", style);
  }
};

std::filesystem::path tempDir(const char* tag) {
  std::random_device rd;
  auto p = std::filesystem::temp_directory_path() / ("runner-render-bench-" + std::string(tag) + std::to_string(rd()));
  std::filesystem::create_directories(p / "scenes");
  std::ofstream(p / "scenes" / "Empty.json") << R"({ "name": "Empty" })";
  return p;
}

struct Rig {
  std::filesystem::path dir;
  std::unique_ptr<eng::Engine> engine;
  bool ok = false;
  std::string why;

  Rig() {
    dir = tempDir("level");
    auto platform = bench::offscreenPlatform(why);
    if (!platform) return;
    eng::EngineConfig cfg;
    cfg.headless = false;
    cfg.assetRoot = dir;
    cfg.dataDir = dir / "data";
    cfg.logFile = false;
    engine = std::make_unique<eng::Engine>(cfg, std::move(platform));
    if (!eng::attachPresentation(*engine)) {
      why = "no GL renderer";
      return;
    }
    engine->startFirstScene("Empty");
    ok = true;
  }
  ~Rig() {
    engine.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  eng::Scene& scene() { return *engine->scene(); }
  eng::MeshRenderer* mesh(eng::Node* parent, eng::MeshShape shape, eng::Vec3 at, eng::Vec3 size, eng::Color c) {
    eng::Node* n = scene().createNode("m", parent);
    n->setLocalPosition(at);
    n->setLocalScale(size);
    auto* m = n->addComponent<eng::MeshRenderer>();
    m->shape = shape;
    m->color = c;
    return m;
  }
  // One frame as the windowed loop runs it: the frame, then the swap paced to 60 frames per second
  // (the rasteriser's threads finish the frame meanwhile).
  void frame() {
    engine->frame(1.0 / 60.0);
    engine->platform()->present(60);
  }
};

eng::Node* uiRect(eng::Scene& s, eng::Node* parent, eng::Vec2 anchor, eng::Vec2 pos, eng::Vec2 size) {
  eng::Node* n = s.createNode("ui", parent);
  n->setLocalPosition({pos.x, pos.y, 0.0f});
  auto* r = n->addComponent<eng::UIRect>();
  r->anchor = anchor;
  r->size = size;
  return n;
}

// A level in the game's style: ground runs with gaps, blocks, coins, movers, props, the flag, the
// runner with its skin, shadow, trail and dust, and the level HUD with the frame-time overlay.
void buildLevel(Rig& rig) {
  eng::Scene& s = rig.scene();
  std::mt19937 rng(7);
  auto uni = [&](float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); };

  eng::Node* cam = s.createNode("Main Camera");
  cam->setLocalEulerAngles({12.0f, 55.6f, 0.0f});
  cam->setLocalPosition({-7.3f, 3.1f, -5.0f});
  auto* camera = cam->addComponent<eng::Camera>();
  camera->fov = 50.0f;
  camera->fogStart = 35.0f;
  camera->fogEnd = 120.0f;
  eng::Node* sun = s.createNode("Sun");
  sun->setLocalEulerAngles({50.0f, 30.0f, 0.0f});
  sun->addComponent<eng::Light>();

  eng::Node* level = s.createNode("Level");
  const eng::Color grounds[2] = {{0.42f, 0.78f, 0.55f, 1.0f}, {0.36f, 0.70f, 0.50f, 1.0f}};
  float x = -10.0f;
  for (int i = 0; i < 120; ++i) {
    float len = uni(8.0f, 18.0f);
    rig.mesh(level, eng::MeshShape::Box, {x + len * 0.5f, -0.5f, 0.0f}, {len, 1.0f, 4.0f}, grounds[i % 2]);
    rig.mesh(level, eng::MeshShape::Box, {x + len * 0.5f, -2.5f, 0.0f}, {len, 3.0f, 3.6f}, {0.55f, 0.42f, 0.32f, 1.0f});
    if (i > 0 && i % 3 == 0) {
      for (int k = 0; k < 2; ++k)
        rig.mesh(level, eng::MeshShape::Box, {x + uni(2.0f, len - 2.0f), 0.6f, 0.0f}, {0.9f, 1.2f, 0.9f},
                 {0.85f, 0.16f, 0.2f, 1.0f});
    }
    for (int k = 0; k < 2; ++k) {
      auto* coin = rig.mesh(level, eng::MeshShape::Coin, {x + uni(1.0f, len - 1.0f), uni(1.2f, 3.5f), 0.0f},
                            {0.7f, 0.7f, 0.7f}, {1.0f, 0.78f, 0.18f, 1.0f});
      coin->emission = 0.25f;
    }
    if (i % 8 == 4) {
      rig.mesh(level, eng::MeshShape::Box, {x + len + 2.0f, 1.5f, 0.0f}, {3.0f, 0.5f, 3.0f}, {0.35f, 0.55f, 0.95f, 1.0f})
          ->interpolate = true;
      rig.mesh(level, eng::MeshShape::Sphere, {x + len * 0.5f, 2.5f, 1.0f}, {1.2f, 1.2f, 1.2f}, {0.95f, 0.55f, 0.2f, 1.0f});
      rig.mesh(level, eng::MeshShape::Cylinder, {x + len * 0.5f, 0.3f, 0.0f}, {0.4f, 0.6f, 0.4f}, {0.5f, 0.5f, 0.55f, 1.0f});
    }
    // Scenery: trees behind the track.
    rig.mesh(level, eng::MeshShape::Cylinder, {x + 3.0f, 0.8f, 9.0f}, {0.5f, 2.6f, 0.5f}, {0.45f, 0.3f, 0.2f, 1.0f});
    rig.mesh(level, eng::MeshShape::Sphere, {x + 3.0f, 3.0f, 9.0f}, {2.6f, 2.6f, 2.6f}, {0.3f, 0.62f, 0.35f, 1.0f});
    x += len + uni(2.0f, 4.0f);
  }
  rig.mesh(level, eng::MeshShape::Flag, {x - 3.0f, 2.0f, 0.0f}, {4.0f, 4.0f, 4.0f}, {0.9f, 0.2f, 0.25f, 1.0f});
  rig.mesh(level, eng::MeshShape::Plane, {x * 0.5f, -4.0f, 20.0f}, {x + 200.0f, 1.0f, 80.0f}, {0.55f, 0.75f, 0.6f, 1.0f});

  eng::Node* runner = s.createNode("Role");
  runner->setLocalPosition({0.0f, 1.0f, 0.0f});
  auto* r = runner->addComponent<BenchRunner>();
  r->cam = cam;
  rig.mesh(runner, eng::MeshShape::Sphere, {}, {1.0f, 1.0f, 1.0f}, {1.0f, 0.78f, 0.24f, 1.0f})->castBlobShadow = true;
  rig.mesh(runner, eng::MeshShape::Cylinder, {}, {1.02f, 0.16f, 1.02f}, {0.91f, 0.34f, 0.23f, 1.0f});
  runner->findPath("m")->getComponent<eng::MeshRenderer>()->interpolate = true;
  auto* trail = runner->addComponent<eng::Trail>();
  trail->width = 0.6f;
  trail->color = {1.0f, 0.85f, 0.4f, 0.7f};
  eng::Node* dust = s.createNode("run", runner);
  dust->setLocalPosition({0.0f, -0.5f, 0.0f});
  auto* ps = dust->addComponent<eng::ParticleSystem>();
  ps->loop = true;
  ps->rate = 60.0f;
  ps->lifetime = 0.6f;
  ps->startColor = {1.0f, 0.95f, 0.8f, 0.8f};
  ps->additive = false;
  ps->play();
  eng::Node* sparks = s.createNode("eat", runner);
  auto* sp = sparks->addComponent<eng::ParticleSystem>();
  sp->loop = true;
  sp->rate = 40.0f;
  sp->speed = 4.0f;
  sp->spread = 1.0f;
  sp->startColor = {1.0f, 0.8f, 0.2f, 1.0f};
  sp->play();

  eng::Node* ui = s.createNode("UIRoot");
  ui->addComponent<eng::Canvas>();
  eng::Node* level1 = uiRect(s, ui, {0.5f, 1.0f}, {0.0f, -90.0f}, {300.0f, 70.0f});
  auto* cap = level1->addComponent<eng::Image>();
  cap->color = {0.0f, 0.0f, 0.0f, 0.35f};
  auto* t = uiRect(s, level1, {0.5f, 0.5f}, {}, {300.0f, 70.0f})->addComponent<eng::Text>();
  t->text = "Level 12";
  t->fontSize = 40.0f;
  t->bold = true;
  eng::Node* gold = uiRect(s, ui, {0.0f, 1.0f}, {130.0f, -180.0f}, {220.0f, 60.0f});
  gold->addComponent<eng::Image>()->color = {1.0f, 1.0f, 1.0f, 0.85f};
  auto* gt = uiRect(s, gold, {0.5f, 0.5f}, {}, {220.0f, 60.0f})->addComponent<eng::Text>();
  gt->text = "1280";
  gt->color = {0.2f, 0.2f, 0.25f, 1.0f};
  eng::Node* pause = uiRect(s, ui, {1.0f, 1.0f}, {-80.0f, -180.0f}, {90.0f, 90.0f});
  auto* pi = pause->addComponent<eng::Image>();
  pi->shape = eng::Image::Shape::Circle;
  pi->color = {1.0f, 0.55f, 0.2f, 1.0f};
  pause->addComponent<eng::Button>();
  auto* pt = uiRect(s, pause, {0.5f, 0.5f}, {}, {90.0f, 90.0f})->addComponent<eng::Text>();
  pt->text = "II";
  pt->bold = true;
  s.createNode("FPS")->addComponent<BenchFps>();
}

// Frame CPU time (the goal's figure: the thread's CPU time for the frame and its swap) and the
// wall time of the frame itself.
struct FrameTimes {
  std::vector<double> cpuMs, wallMs;
  FrameTimes() {
    cpuMs.reserve(100000);
    wallMs.reserve(100000);
  }
  void time(benchmark::State& state, Rig& rig) {
    double c0 = threadSeconds();
    auto a = std::chrono::steady_clock::now();
    rig.engine->frame(1.0 / 60.0);
    auto b = std::chrono::steady_clock::now();
    rig.engine->platform()->present(1000000);  // the swap, no wait
    double cpu = threadSeconds() - c0;
    // Paced to 60 frames per second by sleeping (no CPU), so the rasteriser's threads finish the frame.
    std::this_thread::sleep_until(a + std::chrono::microseconds(16667));
    state.SetIterationTime(cpu);
    cpuMs.push_back(cpu * 1000.0);
    wallMs.push_back(std::chrono::duration<double>(b - a).count() * 1000.0);
  }
  void report(benchmark::State& state) {
    if (cpuMs.empty()) return;
    std::sort(cpuMs.begin(), cpuMs.end());
    std::sort(wallMs.begin(), wallMs.end());
    state.counters["cpu_median_ms"] = cpuMs[cpuMs.size() / 2];
    state.counters["cpu_p95_ms"] = cpuMs[cpuMs.size() * 95 / 100];
    state.counters["frame_wall_median_ms"] = wallMs[wallMs.size() / 2];
  }
};

void BM_LevelFrame1280x720(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError(rig.why.c_str());
    return;
  }
  buildLevel(rig);
  for (int i = 0; i < 90; ++i) rig.frame();  // warm up: caches, glyphs, buffers
  if (const char* shot = std::getenv("RENDER_BENCH_SHOT")) {
    int w = 0, h = 0;
    std::string rgba;
    if (rig.engine->renderer()->readPixels(w, h, rgba)) eng::writePng(shot, w, h, rgba);
  }
  FrameTimes times;
  size_t allocBefore = alloccount::count();
  alloccount::recordStacks(true);
  int frames = 0;
  for (auto _ : state) {
    times.time(state, rig);
    ++frames;
  }
  size_t allocs = alloccount::count() - allocBefore;
  alloccount::printStacks("BM_LevelFrame1280x720");
  times.report(state);
  const eng::RenderStats& st = eng::lastRenderStats();
  state.counters["allocs_per_frame"] = frames ? static_cast<double>(allocs) / frames : 0.0;
  state.counters["draw_calls"] = st.drawCalls;
  state.counters["instances"] = st.meshInstances;
  state.counters["particles"] = st.particles;
  state.counters["triangles"] = st.triangles;
  state.counters["scene_meshes"] = static_cast<double>(eng::MeshRenderer::all().size());
}
BENCHMARK(BM_LevelFrame1280x720)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_LitCube1280x720(benchmark::State& state) {
  Rig rig;
  if (!rig.ok) {
    state.SkipWithError(rig.why.c_str());
    return;
  }
  eng::Node* cam = rig.scene().createNode("cam");
  cam->setLocalPosition({0.0f, 1.0f, -4.0f});
  cam->addComponent<eng::Camera>();
  rig.mesh(nullptr, eng::MeshShape::Box, {0.0f, 1.0f, 0.0f}, {1.0f, 1.0f, 1.0f}, {0.9f, 0.3f, 0.3f, 1.0f});
  for (int i = 0; i < 30; ++i) rig.frame();
  FrameTimes times;
  for (auto _ : state) times.time(state, rig);
  times.report(state);
}
BENCHMARK(BM_LitCube1280x720)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

// The game itself from process start until its first main-menu frame is drawn, 1280 x 720 (a cold
// start of the GL driver is a little slower). The script writes a state dump right after that
// frame; its appearance is the time taken. `exit_ms` is the time until the process has also quit.
// The environment the game is started in: this one, with SDL's offscreen driver where there is no
// display and the dummy audio driver.
struct GameEnv {
  GameEnv() {
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    if (!std::getenv("DISPLAY")) env.emplace_back("SDL_VIDEODRIVER=offscreen");
    env.emplace_back("SDL_AUDIODRIVER=dummy");
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
  }
  std::vector<std::string> env;
  std::vector<char*> envp;
};

void BM_StartUpToMainMenu(benchmark::State& state) {
  auto dir = tempDir("start");
  const auto marker = dir / "drawn.json";
  std::ofstream(dir / "start.txt") << "until scene MainScene\nwait 1\ndump " << marker.string() << "\nquit\n";
  std::string bin = RUNNER_BINARY, dataArg = (dir / "data").string(), scriptArg = (dir / "start.txt").string();
  GameEnv genv;
  std::vector<char*>& envp = genv.envp;
  const char* argv[] = {bin.c_str(), "--data-dir", dataArg.c_str(), "--script", scriptArg.c_str(), nullptr};
  std::vector<double> ms, exitMs;
  for (auto _ : state) {
    std::error_code gone;
    std::filesystem::remove(marker, gone);
    auto a = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int status = 0;
    if (posix_spawn(&pid, bin.c_str(), nullptr, nullptr, const_cast<char**>(argv), envp.data()) != 0) {
      state.SkipWithError("the game could not be started");
      break;
    }
    double drawn = -1.0;
    // Polled every 0.2 ms; the dump is written in one piece after the frame.
    while (waitpid(pid, &status, WNOHANG) == 0) {
      if (drawn < 0.0 && std::filesystem::exists(marker))
        drawn = std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    double exited = std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !std::filesystem::exists(marker)) {
      state.SkipWithError("the game did not draw its main menu and quit cleanly");
      break;
    }
    if (drawn < 0.0) drawn = exited;
    state.SetIterationTime(drawn);
    ms.push_back(drawn * 1000.0);
    exitMs.push_back(exited * 1000.0);
  }
  if (!ms.empty()) {
    std::sort(ms.begin(), ms.end());
    std::sort(exitMs.begin(), exitMs.end());
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["exit_ms"] = exitMs[exitMs.size() / 2];
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_StartUpToMainMenu)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Peak resident memory of the windowed game, 1280 x 720: the main menu, then ten seconds of level 1
// from its start (the music, the level's map and the effects loaded), as the kernel reports it
// for the finished process.
void BM_PeakMemoryOfTheWindowedGame(benchmark::State& state) {
  auto dir = tempDir("memory");
  std::ofstream(dir / "play.txt") << "until scene MainScene\nwait 10\npress onStart\nuntil panel NoviceguideBox\n"
                                     "press nextClick\nuntil scene GameScene\nuntil panel GuideBox\npress nextClick\n"
                                     "until runner running\nwait 600\nquit\n";
  std::string bin = RUNNER_BINARY, dataArg = (dir / "data").string(), scriptArg = (dir / "play.txt").string();
  GameEnv genv;
  const char* argv[] = {bin.c_str(), "--data-dir", dataArg.c_str(), "--script", scriptArg.c_str(), nullptr};
  double peakMb = 0.0;
  for (auto _ : state) {
    std::error_code gone;
    std::filesystem::remove_all(dir / "data", gone);
    pid_t pid = 0;
    if (posix_spawn(&pid, bin.c_str(), nullptr, nullptr, const_cast<char**>(argv), genv.envp.data()) != 0) {
      state.SkipWithError("the game could not be started");
      break;
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the game did not play its level and quit cleanly");
      break;
    }
    peakMb = std::max(peakMb, static_cast<double>(usage.ru_maxrss) / 1024.0);  // kilobytes on Linux
  }
  state.counters["peak_mb"] = peakMb;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_PeakMemoryOfTheWindowedGame)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
