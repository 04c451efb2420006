// Physics figures on a runner-like course: 200 floor boxes 14.5 x 1 x 4 with gaps of 0.5, 50 coin
// trigger volumes, one ball driven at 15 units per second that jumps every 50 steps. Reports the
// median time of one fixed step (fixed-step hooks, the physics step and its hooks) over 10,000
// steps, the coins collected and the heap allocations during the measured steps.
// `BM_PhysicsCourse/N` lays the course out N times as long (the ball still runs 10,000 steps, over
// the first stretch) and plays the same course on Bullet alone in the same run: a step should
// cost the same however long the course is (goal: /16 at most 4x /1).
// `BM_PhysicsMovers/N/W` is the same course with a platform moved by code over every fourth floor
// box (every one of them moves at every step), with the activity window on (W 1) or off (W 0):
// with it on, a step costs the same however long the course is and allocates nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "AllocCounter.h"
#include "eng/Behaviour.h"
#include "eng/Engine.h"
#include "eng/Node.h"
#include "eng/Physics.h"
#include "eng/Scene.h"

// The comparison scene talks to Bullet itself: it is what the engine is measured against.
#include <btBulletDynamicsCommon.h>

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

// A platform moved by code: swings along x about where it started, at every fixed step.
class BenchSwing : public eng::Behaviour {
 public:
  void fixedUpdate() override {
    if (step++ == 0) home = node()->position();
    node()->setPosition(home + eng::Vec3{2.0f * std::sin(0.05f * static_cast<float>(step)), 0.0f, 0.0f});
  }
  eng::Vec3 home{};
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

// The same course on Bullet alone: static boxes, coin volumes without contact response taken
// when a contact point appears, a sphere body driven as the engine's ball is.
struct RawCourse {
  int coins = 0;
  double medianUs = 0.0;
  float finalX = 0.0f;
};

RawCourse rawBulletCourse(int length) {
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher(&config);
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world(&dispatcher, &broadphase, &solver, &config);
  world.setGravity(btVector3(0, -20, 0));
  btBoxShape floorShape(btVector3(7.25f, 0.5f, 2.0f));
  btSphereShape coinShape(0.5f);
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  for (int i = 0; i < 200 * length; ++i) {
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(&floorShape);
    o->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(15.0f * static_cast<float>(i), -0.5f, 0)));
    world.addCollisionObject(o.get(), btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    objects.push_back(std::move(o));
  }
  std::vector<btCollisionObject*> coins;
  for (int i = 0; i < 50 * length; ++i) {
    auto o = std::make_unique<btCollisionObject>();
    o->setCollisionShape(&coinShape);
    o->setCollisionFlags(o->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    o->setWorldTransform(btTransform(btQuaternion::getIdentity(), btVector3(20.0f + 60.0f * static_cast<float>(i), 1.0f, 0)));
    world.addCollisionObject(o.get(), btBroadphaseProxy::StaticFilter, btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
    coins.push_back(o.get());
    objects.push_back(std::move(o));
  }
  btSphereShape ballShape(0.5f);
  btVector3 inertia(0, 0, 0);
  ballShape.calculateLocalInertia(1.0f, inertia);
  btDefaultMotionState motion(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.5f, 0)));
  btRigidBody ball(btRigidBody::btRigidBodyConstructionInfo(1.0f, &motion, &ballShape, inertia));
  ball.setAngularFactor(0);
  ball.setActivationState(DISABLE_DEACTIVATION);
  ball.setCcdMotionThreshold(0.25f);
  ball.setCcdSweptSphereRadius(0.4f);
  world.addRigidBody(&ball);
  RawCourse out;
  std::vector<double> us;
  us.reserve(kSteps);
  for (int step = 1; step <= kSteps; ++step) {
    auto t0 = std::chrono::steady_clock::now();
    btVector3 v = ball.getLinearVelocity();
    v.setX(15.0f);
    if (step % 50 == 25) v.setY(8.0f);
    ball.setLinearVelocity(v);
    world.stepSimulation(0.02f, 0, 0.02f);
    for (int m = 0; m < dispatcher.getNumManifolds(); ++m) {
      btPersistentManifold* pm = dispatcher.getManifoldByIndexInternal(m);
      if (pm->getNumContacts() == 0) continue;
      for (const btCollisionObject* side : {pm->getBody0(), pm->getBody1()}) {
        if (!(side->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE)) continue;
        auto* coin = const_cast<btCollisionObject*>(side);
        if (coin->getUserIndex() == 1) continue;
        coin->setUserIndex(1);
        ++out.coins;
      }
    }
    // Coins taken leave the world after the step, as the engine's do when their node goes.
    for (btCollisionObject* c : coins)
      if (c->getUserIndex() == 1 && c->getBroadphaseHandle()) world.removeCollisionObject(c);
    auto t1 = std::chrono::steady_clock::now();
    if (step > 1) us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::nth_element(us.begin(), us.begin() + static_cast<std::ptrdiff_t>(us.size() / 2), us.end());
  out.medianUs = us[us.size() / 2];
  out.finalX = ball.getWorldTransform().getOrigin().x();
  world.removeRigidBody(&ball);
  for (auto& o : objects)
    if (o->getBroadphaseHandle()) world.removeCollisionObject(o.get());
  return out;
}

double gEngineOneUs = 0.0, gRawOneUs = 0.0;

struct EngineCourse {
  double medianUs = 0.0;
  double physicsMedianUs = 0.0;  // the physics world's step alone (without the fixed-step hooks)
  int coins = 0;
  double allocsPerStep = 0.0;
  float finalX = 0.0f;
};

// The course on the engine, `length` times as long; with `movers` a platform moved by code
// swings above every fourth floor box.
EngineCourse engineCourse(const std::filesystem::path& root, int length, bool movers, bool window) {
  EngineCourse out;
  {
    eng::EngineConfig cfg;
    cfg.headless = true;
    cfg.assetRoot = root / "assets";
    cfg.dataDir = root / "data";
    cfg.logFile = false;
    eng::Engine e(cfg);
    e.physics().activityWindow = window;
    e.startFirstScene("Course");
    e.time().fixedDeltaTime = 0.02f;
    e.physics().setGravity({0.0f, -20.0f, 0.0f});
    eng::Scene& s = *e.scene();
    for (int i = 0; i < 200 * length; ++i) {
      eng::Node* n = s.createNode("Floor");
      n->setPosition({15.0f * static_cast<float>(i), -0.5f, 0.0f});
      n->addComponent<eng::BoxCollider>()->size = {14.5f, 1.0f, 4.0f};
      if (movers && i % 4 == 2) {
        eng::Node* m = s.createNode("Mover");
        m->setPosition({15.0f * static_cast<float>(i), 3.0f, 0.0f});
        m->addComponent<eng::BoxCollider>()->size = {3.0f, 0.5f, 3.0f};
        m->addComponent<BenchSwing>();
      }
    }
    int& coins = out.coins;
    for (int i = 0; i < 50 * length; ++i) {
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
    std::vector<double> us, physicsUs;
    us.reserve(kSteps);
    physicsUs.reserve(kSteps);
    std::size_t allocsBefore = alloccount::count();
    alloccount::recordStacks(true);
    for (int i = 1; i < kSteps; ++i) {
      auto t0 = std::chrono::steady_clock::now();
      e.time().inFixedStep = true;
      s.runFixedUpdate();
      auto tp = std::chrono::steady_clock::now();
      e.physics().step(0.02f);
      e.time().inFixedStep = false;
      auto t1 = std::chrono::steady_clock::now();
      us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      physicsUs.push_back(std::chrono::duration<double, std::micro>(t1 - tp).count());
    }
    out.allocsPerStep = static_cast<double>(alloccount::count() - allocsBefore) / static_cast<double>(kSteps - 1);
    alloccount::printStacks(!movers ? "BM_PhysicsCourse" : window ? "BM_PhysicsMovers (window on)" : "BM_PhysicsMovers (window off)",
                            length);
    std::nth_element(us.begin(), us.begin() + static_cast<std::ptrdiff_t>(us.size() / 2), us.end());
    out.medianUs = us[us.size() / 2];
    std::nth_element(physicsUs.begin(), physicsUs.begin() + static_cast<std::ptrdiff_t>(physicsUs.size() / 2), physicsUs.end());
    out.physicsMedianUs = physicsUs[physicsUs.size() / 2];
    out.finalX = ball->position().x;
  }
  return out;
}

std::filesystem::path courseAssets() {
  std::random_device rd;
  auto root = std::filesystem::temp_directory_path() / ("runner-bench-physics-" + std::to_string(rd()));
  std::filesystem::create_directories(root / "assets" / "scenes");
  std::ofstream(root / "assets" / "scenes" / "Course.json") << "{ \"name\": \"Course\" }";
  return root;
}

void BM_PhysicsCourse(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  const auto root = courseAssets();
  EngineCourse run;
  RawCourse raw;
  for (auto _ : state) {
    run = engineCourse(root, length, false, true);
    raw = rawBulletCourse(length);
  }
  const double medianUs = run.medianUs, allocsPerStep = run.allocsPerStep;
  const int coins = run.coins;
  const float finalX = run.finalX;
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (length == 1) {
    gEngineOneUs = medianUs;
    gRawOneUs = raw.medianUs;
  }
  const double ratio = gEngineOneUs > 0.0 ? medianUs / gEngineOneUs : 0.0;
  const double rawRatio = gRawOneUs > 0.0 ? raw.medianUs / gRawOneUs : 0.0;
  state.counters["us_per_step_median"] = medianUs;
  state.counters["coins"] = coins;
  state.counters["allocs_per_step"] = allocsPerStep;
  state.counters["vs_1x"] = ratio;
  state.counters["raw_bullet_us_per_step_median"] = raw.medianUs;
  state.counters["raw_bullet_vs_1x"] = rawRatio;
  std::printf("physics course x%d: %.2f us per fixed step (median of %d; %.2fx the 1x step, goal 4x), %d coins, ball at x %.1f, "
              "%.3f allocations per step; Bullet alone %.2f us (%.2fx its 1x step), %d coins, ball at x %.1f\n",
              length, medianUs, kSteps - 1, ratio, coins, static_cast<double>(finalX), allocsPerStep, raw.medianUs, rawRatio,
              raw.coins, static_cast<double>(raw.finalX));
}
BENCHMARK(BM_PhysicsCourse)->Arg(1)->Arg(4)->Arg(16)->Iterations(1)->Unit(benchmark::kMillisecond);

double gMoversOneUs[2] = {0.0, 0.0}, gMoversOnePhysicsUs[2] = {0.0, 0.0};

void BM_PhysicsMovers(benchmark::State& state) {
  const int length = static_cast<int>(state.range(0));
  const bool window = state.range(1) != 0;
  const auto root = courseAssets();
  EngineCourse run;
  for (auto _ : state) run = engineCourse(root, length, true, window);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  if (length == 1) {
    gMoversOneUs[window] = run.medianUs;
    gMoversOnePhysicsUs[window] = run.physicsMedianUs;
  }
  const double ratio = gMoversOneUs[window] > 0.0 ? run.medianUs / gMoversOneUs[window] : 0.0;
  const double physicsRatio = gMoversOnePhysicsUs[window] > 0.0 ? run.physicsMedianUs / gMoversOnePhysicsUs[window] : 0.0;
  state.counters["physics_us_per_step_median"] = run.physicsMedianUs;
  state.counters["physics_vs_1x"] = physicsRatio;
  state.counters["us_per_step_median"] = run.medianUs;
  state.counters["allocs_per_step"] = run.allocsPerStep;
  state.counters["vs_1x"] = ratio;
  state.counters["coins"] = run.coins;
  std::printf("physics course with movers x%d, activity window %s: %.2f us per fixed step (%.2fx the 1x step), of which the "
              "physics step %.2f us (%.2fx), the rest the movers' own fixedUpdate; %d coins, ball at x %.1f, %.3f allocations per step\n",
              length, window ? "on" : "off", run.medianUs, ratio, run.physicsMedianUs, physicsRatio, run.coins,
              static_cast<double>(run.finalX), run.allocsPerStep);
}
BENCHMARK(BM_PhysicsMovers)
    ->Args({1, 1})
    ->Args({4, 1})
    ->Args({16, 1})
    ->Args({1, 0})
    ->Args({4, 0})
    ->Args({16, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
