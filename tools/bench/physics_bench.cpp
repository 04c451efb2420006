// Physics figures on a runner-like course: 200 floor boxes 14.5 x 1 x 4 with gaps of 0.5, 50 coin
// trigger volumes, one ball driven at 15 units per second that jumps every 50 steps. Reports the
// median time of one fixed step (fixed-step hooks, the physics step and its hooks) over 10,000
// steps, the coins collected and the heap allocations during the measured steps.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "AllocCounter.h"
#include "eng/Behaviour.h"
#include "eng/Engine.h"
#include "eng/Node.h"
#include "eng/Physics.h"
#include "eng/Scene.h"

namespace {

constexpr int kSteps = 10000;

class BenchBall : public eng::Behaviour {
 public:
  void fixedUpdate() override {
    ++step;
    auto* rb = node()->getComponent<eng::RigidBody>();
    eng::Vec3 v = rb->velocity();
    v.x = 15.0f;
    if (step % 50 == 25) v.y = 8.0f;
    rb->setVelocity(v);
  }
  int step = 0;
};

class BenchCoin : public eng::Behaviour {
 public:
  void onTriggerEnter(eng::Collider&) override {
    ++*collected;
    node()->setActive(false);
  }
  int* collected = nullptr;
};

void BM_PhysicsCourse(benchmark::State& state) {
  std::random_device rd;
  auto root = std::filesystem::temp_directory_path() / ("runner-bench-physics-" + std::to_string(rd()));
  std::filesystem::create_directories(root / "assets" / "scenes");
  std::ofstream(root / "assets" / "scenes" / "Course.json") << "{ \"name\": \"Course\" }";
  double medianUs = 0.0;
  int coins = 0;
  double allocsPerStep = 0.0;
  float finalX = 0.0f;
  for (auto _ : state) {
    eng::EngineConfig cfg;
    cfg.headless = true;
    cfg.assetRoot = root / "assets";
    cfg.dataDir = root / "data";
    cfg.logFile = false;
    eng::Engine e(cfg);
    e.startFirstScene("Course");
    e.time().fixedDeltaTime = 0.02f;
    e.physics().setGravity({0.0f, -20.0f, 0.0f});
    eng::Scene& s = *e.scene();
    for (int i = 0; i < 200; ++i) {
      eng::Node* n = s.createNode("Floor");
      n->setPosition({15.0f * static_cast<float>(i), -0.5f, 0.0f});
      n->addComponent<eng::BoxCollider>()->size = {14.5f, 1.0f, 4.0f};
    }
    coins = 0;
    for (int i = 0; i < 50; ++i) {
      eng::Node* n = s.createNode("Coin");
      n->setPosition({20.0f + 60.0f * static_cast<float>(i), 1.0f, 0.0f});
      auto* c = n->addComponent<eng::SphereCollider>();
      c->radius = 0.5f;
      c->isTrigger = true;
      n->addComponent<BenchCoin>()->collected = &coins;
    }
    eng::Node* ball = s.createNode("Ball");
    ball->setPosition({0.0f, 0.5f, 0.0f});
    ball->addComponent<eng::SphereCollider>()->radius = 0.5f;
    auto* rb = ball->addComponent<eng::RigidBody>();
    rb->setFreezeRotation(true);
    rb->continuous = true;
    rb->neverSleep = true;
    ball->addComponent<BenchBall>();

    e.frame(static_cast<double>(0.02f));  // starts, world entry and the first step
    std::vector<double> us;
    us.reserve(kSteps);
    std::size_t allocsBefore = alloccount::count();
    for (int i = 1; i < kSteps; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      e.time().inFixedStep = true;
      s.runFixedUpdate();
      e.physics().step(0.02f);
      e.time().inFixedStep = false;
      auto t1 = std::chrono::steady_clock::now();
      us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    }
    allocsPerStep = static_cast<double>(alloccount::count() - allocsBefore) / static_cast<double>(kSteps - 1);
    std::nth_element(us.begin(), us.begin() + static_cast<std::ptrdiff_t>(us.size() / 2), us.end());
    medianUs = us[us.size() / 2];
    finalX = ball->position().x;
  }
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  state.counters["us_per_step_median"] = medianUs;
  state.counters["coins"] = coins;
  state.counters["allocs_per_step"] = allocsPerStep;
  std::printf("physics course: %.2f us per fixed step (median of %d), %d of 50 coins, ball at x %.1f, %.3f allocations per step\n",
              medianUs, kSteps - 1, coins, static_cast<double>(finalX), allocsPerStep);
}
BENCHMARK(BM_PhysicsCourse)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
