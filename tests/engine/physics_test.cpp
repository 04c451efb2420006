#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "eng/Behaviour.h"
#include "eng/Engine.h"
#include "eng/Node.h"
#include "eng/Physics.h"
#include "eng/Scene.h"
#include "support/TestEngine.h"

namespace {

// Records every contact and trigger hook as "kind:otherNodeName".
class HitLog : public eng::Behaviour {
 public:
  void onCollisionEnter(const eng::Collision& c) override { add("enter", c.other); }
  void onCollisionExit(const eng::Collision& c) override { add("exit", c.other); }
  void onTriggerEnter(eng::Collider& o) override { add("tenter", o.node()); }
  void onTriggerStay(eng::Collider& o) override { add("tstay", o.node()); }
  void onTriggerExit(eng::Collider& o) override { add("texit", o.node()); }
  int count(const std::string& entry) const { return static_cast<int>(std::count(log.begin(), log.end(), entry)); }
  int countKind(const std::string& kind) const {
    return static_cast<int>(std::count_if(log.begin(), log.end(), [&](const std::string& s) { return s.rfind(kind + ":", 0) == 0; }));
  }
  std::vector<std::string> log;

 private:
  void add(const char* kind, const eng::Node* other) { log.push_back(std::string(kind) + ":" + (other ? other->name() : "?")); }
};

// Drives a body every fixed step, as the runner does.
class Driver : public eng::Behaviour {
 public:
  void fixedUpdate() override {
    ++steps;
    auto* rb = node()->getComponent<eng::RigidBody>();
    eng::Vec3 v = rb->velocity();
    if (setX) v.x = vx;
    if (jumpEvery > 0 && steps % jumpEvery == jumpEvery / 2) v.y = vy;
    rb->setVelocity(v);
  }
  bool setX = true;
  float vx = 15.0f;
  float vy = 8.0f;
  int jumpEvery = 0;
  int steps = 0;
};

struct PhysicsTest : ::testing::Test {
  void SetUp() override {
    eng.engine->startFirstScene("Empty");
    eng.engine->time().fixedDeltaTime = 0.02f;
    eng.engine->physics().setGravity({0.0f, -20.0f, 0.0f});
  }
  eng::Scene& scene() { return *eng.engine->scene(); }
  // One frame of exactly one fixed step.
  void steps(int n) {
    for (int i = 0; i < n; ++i) eng.engine->frame(static_cast<double>(0.02f));
  }
  eng::Node* box(const std::string& name, eng::Vec3 pos, eng::Vec3 size, bool trigger = false) {
    eng::Node* n = scene().createNode(name);
    n->setPosition(pos);
    auto* c = n->addComponent<eng::BoxCollider>();
    c->size = size;
    c->isTrigger = trigger;
    return n;
  }
  eng::Node* ball(const std::string& name, eng::Vec3 pos, float radius = 0.5f) {
    eng::Node* n = scene().createNode(name);
    n->setPosition(pos);
    n->addComponent<eng::SphereCollider>()->radius = radius;
    auto* rb = n->addComponent<eng::RigidBody>();
    rb->setFreezeRotation(true);
    rb->continuous = true;
    rb->neverSleep = true;
    return n;
  }
  test::TestEngine eng;
};

TEST_F(PhysicsTest, ContactEnterAndExitNameTheBodyNodeOfTheOtherSide) {
  eng::Node* floor = box("Floor", {0, -0.5f, 0}, {10, 1, 10});
  auto* floorLog = floor->addComponent<HitLog>();
  // The ball's collider sits on a child: the touched object is still the body's node.
  eng::Node* body = scene().createNode("Ball");
  body->setPosition({0, 1.0f, 0});
  auto* rb = body->addComponent<eng::RigidBody>();
  rb->setFreezeRotation(true);
  eng::Node* shape = scene().createNode("BallShape", body);
  shape->addComponent<eng::SphereCollider>()->radius = 0.5f;
  auto* bodyLog = body->addComponent<HitLog>();
  auto* shapeLog = shape->addComponent<HitLog>();

  steps(40);
  EXPECT_EQ(floorLog->log, std::vector<std::string>{"enter:Ball"});
  EXPECT_EQ(bodyLog->log, std::vector<std::string>{"enter:Floor"});
  EXPECT_EQ(shapeLog->log, std::vector<std::string>{"enter:Floor"});
  EXPECT_NEAR(body->position().y, 0.5f, 0.01f);

  rb->setVelocity({0, 10, 0});
  steps(5);
  EXPECT_EQ(floorLog->log, (std::vector<std::string>{"enter:Ball", "exit:Ball"}));
  EXPECT_EQ(bodyLog->log, (std::vector<std::string>{"enter:Floor", "exit:Floor"}));
}

TEST_F(PhysicsTest, RestingContactStaysOneContact) {
  box("Floor", {0, -0.5f, 0}, {40, 1, 4});
  // A rail alongside, 0.01 away from the ball: close enough for Bullet to keep points, not touching.
  box("Rail", {0, 0.5f, -1.01f}, {40, 1, 1});
  eng::Node* b = ball("Ball", {0, 0.5f, 0});
  auto* log = b->addComponent<HitLog>();
  b->addComponent<Driver>()->vx = 5.0f;
  steps(200);
  EXPECT_GT(b->position().x, 15.0f);
  // Points kept at a small positive distance must not flicker the contact or count as one.
  EXPECT_EQ(log->log, std::vector<std::string>{"enter:Floor"});
}

TEST_F(PhysicsTest, TriggerEnterStayExitOncePerStep) {
  box("Floor", {0, -0.5f, 0}, {40, 1, 4});
  eng::Node* coin = scene().createNode("Coin");
  coin->setPosition({5, 0.5f, 0});
  auto* sc = coin->addComponent<eng::SphereCollider>();
  sc->radius = 0.5f;
  sc->isTrigger = true;
  auto* coinLog = coin->addComponent<HitLog>();
  eng::Node* b = ball("Ball", {0, 0.5f, 0});
  b->addComponent<Driver>()->vx = 5.0f;
  auto* ballLog = b->addComponent<HitLog>();

  steps(100);
  EXPECT_EQ(coinLog->count("tenter:Ball"), 1);
  EXPECT_EQ(coinLog->count("texit:Ball"), 1);
  // Centres 1 apart or less for 2 / 5 s = 0.4 s: about 20 steps of overlap, the first one an enter.
  EXPECT_GE(coinLog->count("tstay:Ball"), 17);
  EXPECT_LE(coinLog->count("tstay:Ball"), 21);
  EXPECT_EQ(coinLog->log.front(), "tenter:Ball");
  EXPECT_EQ(coinLog->log.back(), "texit:Ball");
  // The runner side hears of the coin by the coin's own node.
  EXPECT_EQ(ballLog->count("tenter:Coin"), 1);
  EXPECT_EQ(ballLog->count("texit:Coin"), 1);
  EXPECT_EQ(ballLog->countKind("tstay"), coinLog->countKind("tstay"));
  // A trigger is no contact.
  EXPECT_EQ(ballLog->count("enter:Coin"), 0);
}

TEST_F(PhysicsTest, TriggerExitsWhenEitherSideIsDeactivatedOrDestroyed) {
  struct Case {
    const char* what;
    bool removeBall;
    bool destroy;
  };
  const Case cases[] = {{"deactivate ball", true, false},
                        {"destroy ball", true, true},
                        {"deactivate volume", false, false},
                        {"destroy volume", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eng::Node* volume = box("Zone", {0, 0, 0}, {4, 4, 4}, true);
    auto* volumeLog = volume->addComponent<HitLog>();
    eng::Node* b = ball("Ball", {0, 0, 0});
    b->getComponent<eng::RigidBody>()->setUseGravity(false);
    auto* ballLog = b->addComponent<HitLog>();
    eng::Ref<eng::Node> volumeRef(volume), ballRef(b);
    steps(3);
    ASSERT_EQ(volumeLog->count("tenter:Ball"), 1);
    ASSERT_EQ(volumeLog->count("tstay:Ball"), 2);
    eng::Node* gone = c.removeBall ? b : volume;
    HitLog* stays = c.removeBall ? volumeLog : ballLog;
    const char* exitEntry = c.removeBall ? "texit:Ball" : "texit:Zone";
    if (c.destroy)
      eng::destroy(gone);
    else
      gone->setActive(false);
    steps(3);
    EXPECT_EQ(stays->count(exitEntry), 1);
    // Destruction waits for the end of the frame: the step of that frame still sees the pair.
    EXPECT_EQ(stays->countKind("tstay"), c.destroy ? 3 : 2);
    if (!c.destroy) {
      // Back in: a fresh enter.
      gone->setActive(true);
      steps(2);
      EXPECT_EQ(stays->countKind("tenter"), 2);
    }
    // Only what is still there: the destroyed side is gone by now.
    eng::destroy(volumeRef.get());
    eng::destroy(ballRef.get());
    steps(1);
  }
}

TEST_F(PhysicsTest, ContactExitsWhenTheBodyIsDeactivated) {
  eng::Node* floor = box("Floor", {0, -0.5f, 0}, {10, 1, 10});
  auto* floorLog = floor->addComponent<HitLog>();
  eng::Node* b = ball("Ball", {0, 0.5f, 0});
  steps(5);
  ASSERT_EQ(floorLog->log, std::vector<std::string>{"enter:Ball"});
  b->setActive(false);
  EXPECT_EQ(floorLog->log, (std::vector<std::string>{"enter:Ball", "exit:Ball"}));
  steps(5);
  EXPECT_EQ(floorLog->log.size(), 2u);
}

TEST_F(PhysicsTest, ReactivatedBodyStartsAtRestWhereCodePutIt) {
  eng::Node* floor = box("Floor", {0, -0.5f, 0}, {40, 1, 4});
  auto* floorLog = floor->addComponent<HitLog>();
  eng::Node* b = ball("Ball", {0, 0.5f, 0});
  auto* rb = b->getComponent<eng::RigidBody>();
  b->addComponent<Driver>()->vx = 6.0f;
  steps(20);
  b->setActive(false);  // death: out of the physics
  steps(5);
  b->setPosition({-5, 0.5f, 0});  // the relive point
  b->setActive(true);
  EXPECT_EQ(rb->velocity(), eng::Vec3{});
  steps(1);
  EXPECT_NEAR(b->position().x, -5.0f + 6.0f * 0.02f, 1e-4f);
  EXPECT_EQ(rb->previousPosition().x, -5.0f);
  EXPECT_EQ(floorLog->log, (std::vector<std::string>{"enter:Ball", "exit:Ball", "enter:Ball"}));
}

TEST_F(PhysicsTest, TriggerCarriedByAChildReportsToTheChildOnly) {
  box("Floor", {0, -0.5f, 0}, {40, 1, 4});
  eng::Node* wall = box("Wall", {6, 1.0f, 0}, {1, 2, 4});
  auto* wallLog = wall->addComponent<HitLog>();
  eng::Node* runner = ball("Runner", {0, 0.5f, 0});
  runner->addComponent<Driver>()->vx = 5.0f;
  auto* runnerLog = runner->addComponent<HitLog>();
  eng::Node* sensor = scene().createNode("Sensor", runner);
  sensor->setLocalPosition({0.6f, 0.3f, 0});
  auto* box = sensor->addComponent<eng::BoxCollider>();
  box->size = {0.4f, 0.4f, 0.4f};
  box->isTrigger = true;
  auto* sensorLog = sensor->addComponent<HitLog>();

  steps(60);
  // The sensor rides with the body: it reached the wall ahead of the ball.
  EXPECT_EQ(sensorLog->count("tenter:Wall"), 1);
  EXPECT_GT(sensorLog->count("tstay:Wall"), 0);
  EXPECT_EQ(wallLog->count("tenter:Sensor"), 1);
  // Its body's node hears nothing of it, and the sensor never reports its own body.
  EXPECT_EQ(runnerLog->countKind("tenter"), 0);
  EXPECT_EQ(sensorLog->count("tenter:Runner"), 0);
  EXPECT_EQ(runnerLog->count("enter:Wall"), 1);
  EXPECT_NEAR(sensor->position().x - runner->position().x, 0.6f, 1e-4f);
}

TEST_F(PhysicsTest, VelocityWritesWakeBodiesThatRestedLong) {
  for (bool neverSleep : {true, false}) {
    SCOPED_TRACE(neverSleep ? "never sleeps" : "may sleep");
    eng::Node* floor = box("Floor", {0, -0.5f, 0}, {100, 1, 4});
    eng::Node* b = ball("Ball", {0, 0.5f, 0});
    auto* rb = b->getComponent<eng::RigidBody>();
    rb->neverSleep = neverSleep;
    steps(250);  // five seconds at rest: long enough for Bullet to put a body to sleep
    float x0 = b->position().x;
    rb->setVelocity({3.0f, 0, 0});
    steps(10);
    EXPECT_NEAR(b->position().x - x0, 3.0f * 0.2f, 0.01f);
    EXPECT_NEAR(rb->velocity().x, 3.0f, 1e-3f);
    eng::destroy(floor);
    eng::destroy(b);
    steps(1);
  }
}

TEST_F(PhysicsTest, GravityOffSurvivesWorldGravityChangesAndComesBack) {
  eng::Node* b = ball("Ball", {0, 10, 0});
  auto* rb = b->getComponent<eng::RigidBody>();
  rb->setUseGravity(false);  // before the body enters the world
  steps(10);
  eng.engine->physics().setGravity({0, -30, 0});
  steps(10);
  EXPECT_EQ(b->position().y, 10.0f);
  EXPECT_EQ(rb->velocity().y, 0.0f);

  rb->setUseGravity(true);
  steps(10);
  EXPECT_NEAR(rb->velocity().y, -30.0f * 0.2f, 1e-3f);  // the world's current gravity
  rb->setUseGravity(false);
  float vy = rb->velocity().y;
  eng.engine->physics().setGravity({0, -5, 0});
  steps(10);
  EXPECT_EQ(rb->velocity().y, vy);
}

TEST_F(PhysicsTest, BallCrossesFloorsWithoutHoppingOrSinking) {
  struct Case {
    const char* what;
    int boxes;
    float length;
    float turnY;  // degrees about y for every box
    int raised;   // index of a box standing 0.3 higher (-1: none)
  };
  const Case cases[] = {{"ten 5-long boxes edge to edge", 10, 5.0f, 0.0f, -1},
                        {"forty 2.5-long boxes edge to edge", 40, 2.5f, 0.0f, -1},
                        {"boxes turned half round", 10, 5.0f, 180.0f, -1},
                        {"one 400-long box", 1, 400.0f, 0.0f, -1},
                        {"a real step is still a step", 10, 5.0f, 0.0f, 5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<eng::Node*> made;
    for (int i = 0; i < c.boxes; ++i) {
      float y = i == c.raised ? -0.2f : -0.5f;
      eng::Node* n = box("Floor" + std::to_string(i), {c.length * (static_cast<float>(i) + 0.5f) - 2.0f, y, 0}, {c.length, 1, 4});
      n->setLocalEulerAngles({0, c.turnY, 0});
      made.push_back(n);
    }
    eng::Node* b = ball("Ball", {0, 0.5f, 0});
    b->addComponent<Driver>();
    made.push_back(b);
    float end = c.length * static_cast<float>(c.boxes) - 3.0f;
    float worst = 0.0f;
    float highest = 0.0f;
    int n = 0;
    while (b->position().x < end && n < 2000) {
      steps(1);
      ++n;
      worst = std::max(worst, std::fabs(b->position().y - 0.5f));
      highest = std::max(highest, b->position().y);
    }
    if (c.raised < 0) {
      EXPECT_GE(b->position().x, end);
      EXPECT_LT(worst, 0.002f);
    } else {
      EXPECT_GT(highest, 0.79f);  // it met the side of the raised box
    }
    for (eng::Node* m : made) eng::destroy(m);
    steps(1);
  }
}

// Raises its node at a steady speed every frame, as a lift does.
class Lift : public eng::Behaviour {
 public:
  void update() override {
    eng::Vec3 p = node()->position();
    p.y += speed * eng::Time::deltaTime();
    node()->setPosition(p);
  }
  float speed = 3.0f;
};

// A ball that comes down on a surface sits on its top face from the step it gets there: it does
// not sink into it and climb back out over the following steps. The same on a lift that rises
// under it. Depths are measured after every step, against where the surface stood in that step.
TEST_F(PhysicsTest, LandingBallSitsOnTheSurfaceAtOnce) {
  eng.engine->physics().setGravity({0.0f, -15.0f, 0.0f});
  struct Case {
    const char* what;
    float height;  // of the ball's bottom above the surface at the start
    float vx;      // driven every step
    float vy;      // at the start
    float lift;    // speed of the surface (0: it stands)
  };
  const Case cases[] = {{"off a ledge at running speed", 2.0f, 15.0f, 0.0f, 0.0f},
                        {"a jump's fall at jump speed", 1.5f, 17.0f, -16.0f, 0.0f},
                        {"straight down from 1.5", 1.5f, 0.0f, 0.0f, 0.0f},
                        {"a hop at walking pace", 0.6f, 5.0f, 3.0f, 0.0f},
                        {"resting on a rising lift", 0.0f, 0.0f, 0.0f, 3.0f},
                        {"running on a rising lift", 0.0f, 15.0f, 0.0f, 3.0f},
                        {"landing on a rising lift", 1.0f, 15.0f, 0.0f, 3.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eng::Node* surface = box("Floor", {20.0f, -0.5f, 0.0f}, {60.0f, 1.0f, 4.0f});
    if (c.lift > 0.0f) surface->addComponent<Lift>()->speed = c.lift;
    eng::Node* b = ball("Ball", {0.0f, 0.5f + c.height, 0.0f});
    auto* driver = b->addComponent<Driver>();
    driver->vx = c.vx;
    auto* hits = b->addComponent<HitLog>();
    steps(1);
    hits->log.clear();
    // The first frame only brought them into the world; the lift has risen once.
    b->setPosition({0.0f, surface->position().y + 1.0f + c.height, 0.0f});
    b->getComponent<eng::RigidBody>()->setVelocity({c.vx, c.vy, 0.0f});
    float worst = 0.0f;
    int touched = -1, entered = -1;
    for (int i = 0; i < 60; ++i) {
      // Where the surface stands for this step: the lift moves after the steps of a frame.
      const float top = surface->position().y + 0.5f;
      steps(1);
      const float depth = top + 0.5f - b->position().y;
      if (touched < 0 && depth > -0.001f) touched = i;
      if (entered < 0 && hits->count("enter:Floor") > 0) entered = i;
      if (touched >= 0) worst = std::max(worst, depth);
    }
    EXPECT_GE(touched, 0) << "it came down";
    EXPECT_LE(worst, 0.01f);
    if (c.height > 0.0f) EXPECT_EQ(entered, touched) << "the contact starts in the step the ball gets there";
    eng::destroy(surface);
    eng::destroy(b);
    steps(1);
  }
}

TEST_F(PhysicsTest, StaticAndKinematicCollidersFollowScriptMoves) {
  for (bool kinematic : {false, true}) {
    SCOPED_TRACE(kinematic ? "kinematic" : "static");
    eng::Node* platform = box("Platform", {0, -0.5f, 0}, {2, 1, 2});
    if (kinematic) platform->addComponent<eng::RigidBody>()->isKinematic = true;
    steps(2);
    // A path mover writes the world position every frame.
    for (int i = 1; i <= 20; ++i) {
      platform->setPosition({0.5f * static_cast<float>(i), -0.5f, 0});
      steps(1);
    }
    auto* c = platform->getComponent<eng::BoxCollider>();
    EXPECT_NEAR(c->bounds().center.x, 10.0f, 1e-5f);
    eng::Node* b = ball("Ball", {10, 2, 0});
    steps(50);
    EXPECT_NEAR(b->position().y, 0.5f, 0.02f);  // landed on the moved platform
    EXPECT_NEAR(platform->position().x, 10.0f, 1e-5f);
    eng::destroy(platform);
    eng::destroy(b);
    steps(1);
  }
}

// A platform that code moves far from every body (through its parent, as a way-point mover
// carries its plank) is met where it is, glued to its neighbour, once a body comes.
TEST_F(PhysicsTest, ABoxMovedFarFromEveryBodyIsMetWhereItIsWhenABodyComes) {
  box("Home", {0, -0.5f, 0}, {20, 1, 4});
  eng::Node* b = ball("Ball", {0, 0.5f, 0});
  eng::Node* ground = box("Ground", {500, -0.5f, 0}, {10, 1, 4});
  eng::Node* carrier = scene().createNode("Carrier");
  carrier->setPosition({700, 0, 0});
  eng::Node* plank = box("Plank", {0, -0.5f, 0}, {10, 1, 4});
  plank->setParent(carrier, false);
  steps(2);
  // Far from the ball it travels to the ground's right end, and ends up flush with it; on the
  // way it is switched off and on again (it leaves the world and comes back while far).
  for (int i = 1; i <= 60; ++i) {
    carrier->setPosition({700.0f - 3.0f * static_cast<float>(i), 0, 0});
    if (i == 20) plank->setActive(false);
    if (i == 24) plank->setActive(true);
    steps(1);
  }
  carrier->setPosition({510, 0, 0});
  steps(3);
  EXPECT_NEAR(plank->getComponent<eng::BoxCollider>()->bounds().center.x, 510.0f, 1e-4f);
  // The ball is put on the ground before the seam and rolls over onto the plank.
  b->setPosition({503, 0.5f, 0});
  b->addComponent<Driver>()->vx = 5.0f;
  auto* rb = b->getComponent<eng::RigidBody>();
  steps(1);
  EXPECT_NEAR(b->position().y, 0.5f, 0.02f);
  bool sawNeighbour = false;
  float lowest = 1.0f, highest = 0.0f;
  for (int i = 0; i < 100; ++i) {
    steps(1);
    lowest = std::min(lowest, b->position().y);
    highest = std::max(highest, b->position().y);
    if (b->position().x > 506.0f && b->position().x < 514.0f)
      sawNeighbour = sawNeighbour || ground->getComponent<eng::BoxCollider>()->neighbourTouchedBy(*rb);
  }
  EXPECT_GT(b->position().x, 510.0f);
  EXPECT_NEAR(lowest, 0.5f, 0.02f);
  EXPECT_NEAR(highest, 0.5f, 0.02f);  // no hop at the seam: the two boxes are one surface
  EXPECT_TRUE(sawNeighbour);
}

// A wall that code moves and grows while it is far from the ball reaches the ball at its new
// size: the ball runs into it, with the activity window on as with it off.
TEST_F(PhysicsTest, AWallGrownWhileFarStopsTheBallAtItsNewSize) {
  for (bool window : {true, false}) {
    eng.engine->physics().activityWindow = window;
    eng.engine->startFirstScene("Empty");
    eng.engine->time().fixedDeltaTime = 0.02f;
    box("Floor", {100, -0.5f, 0}, {240, 1, 4});
    eng::Node* b = ball("Ball", {0, 0.5f, 0});
    b->addComponent<Driver>()->vx = 5.0f;
    eng::Node* wall = box("Wall", {150, 2, 0}, {2, 4, 4});
    for (int i = 0; i < 300; ++i) {
      // It sways (so it is moved far from the ball), then grows to the left until it reaches
      // x 20, its centre staying 130 units from the ball.
      wall->setPosition({150.0f + (i % 2 == 0 ? 0.01f : -0.01f), 2, 0});
      if (i >= 20 && i < 40) wall->setLocalScale({1.0f + 6.5f * static_cast<float>(i - 19), 1, 1});
      steps(1);
    }
    EXPECT_LT(b->position().x, 20.0f) << (window ? "window on" : "window off");
    EXPECT_GT(b->position().x, 15.0f) << (window ? "window on" : "window off");
  }
}

// A wall moved once by code while far from the ball, then left alone: the ball rolling up to it
// finds it where it is, whether the wall is short or reaches far along x from its centre.
TEST_F(PhysicsTest, AWallLeftFarIsMetWhenTheBallRollsUpToIt) {
  struct Case {
    const char* name;
    float centre, length;  // the wall's left face is at x 100 in both
  };
  for (const Case& k : {Case{"short wall", 101.0f, 2.0f}, Case{"long wall", 250.0f, 300.0f}}) {
    for (bool window : {true, false}) {
      SCOPED_TRACE(std::string(k.name) + (window ? ", window on" : ", window off"));
      eng.engine->physics().activityWindow = window;
      eng.engine->startFirstScene("Empty");
      eng.engine->time().fixedDeltaTime = 0.02f;
      box("Floor", {200, -0.5f, 0}, {440, 1, 4});
      eng::Node* b = ball("Ball", {0, 0.5f, 0});
      b->addComponent<Driver>()->vx = 20.0f;
      eng::Node* wall = box("Wall", {1000, 2, 0}, {k.length, 4, 4});
      steps(2);
      wall->setPosition({k.centre, 2, 0});
      for (int i = 0; i < 400; ++i) steps(1);
      EXPECT_LT(b->position().x, 100.0f);
      EXPECT_GT(b->position().x, 90.0f);
    }
  }
}

TEST_F(PhysicsTest, HingeHoldsTheBoardOnItsPivot) {
  for (bool limited : {false, true}) {
    SCOPED_TRACE(limited ? "limits" : "free");
    eng::Node* board = box("Board", {0, 2, 0}, {6, 0.2f, 1});
    auto* rb = board->addComponent<eng::RigidBody>();
    rb->mass = 2.0f;
    auto* hinge = board->addComponent<eng::HingeJoint>();
    hinge->axis = {0, 0, 1};
    hinge->useLimits = limited;
    hinge->minAngle = -20.0f;
    hinge->maxAngle = 20.0f;
    eng::Node* weight = ball("Weight", {2.5f, 3.0f, 0}, 0.3f);
    weight->getComponent<eng::RigidBody>()->mass = 5.0f;
    float maxTilt = 0.0f;
    for (int i = 0; i < 60; ++i) {
      steps(1);
      float z = board->eulerAngles().z;
      maxTilt = std::max(maxTilt, std::fabs(z > 180.0f ? z - 360.0f : z));
      EXPECT_LT(eng::Vec3::distance(board->position(), {0, 2, 0}), 0.02f) << "step " << i;
    }
    EXPECT_GT(maxTilt, 10.0f);
    if (limited) EXPECT_LT(maxTilt, 22.0f);
    eng::destroy(board);
    eng::destroy(weight);
    steps(1);
  }
}

TEST_F(PhysicsTest, ABodyLeftAtRestMovesAsSoonAsCodePushesIt) {
  eng::Node* b = ball("Ball", {0, 0.5f, 0});
  auto* rb = b->getComponent<eng::RigidBody>();
  rb->neverSleep = true;
  box("Floor", {0, -0.5f, 0}, {20, 1, 4});
  steps(120);
  ASSERT_TRUE(rb->resting());
  const float x = b->position().x;
  rb->setVelocity({3, 0, 0});
  EXPECT_FALSE(rb->resting());
  steps(1);
  EXPECT_GT(b->position().x, x);
}

// A fast ball's swept test meets a thin wall that comes into its path just before it: one moved
// there by code from beside the path or from far away, one made there, one switched on there.
// Without the sweep the ball would pass through the wall in one step.
TEST_F(PhysicsTest, AFastBallMeetsAThinWallThatCodePutsInItsPathJustBeforeIt) {
  enum class How { MovedFromBeside, MovedFromFar, Made, SwitchedOn };
  for (int k = 0; k < 12; ++k) {
    const How how = static_cast<How>(k / 3);
    const int late = k % 3;  // at every point of the sweeps' rhythm
    SCOPED_TRACE(std::to_string(static_cast<int>(how)) + " after " + std::to_string(10 + late) + " steps");
    eng::Node* floor = box("Floor", {0, -0.5f, 0}, {200, 1, 4});
    eng::Node* b = ball("Ball", {0, 0.1f, 0}, 0.1f);
    auto* drive = b->addComponent<Driver>();
    drive->vx = 60.0f;  // 1.2 units a step, against a ball and a wall 0.3 thick together
    eng::Node* wall = nullptr;
    if (how == How::MovedFromBeside) wall = box("Wall", {0, 0.5f, 1.6f}, {0.1f, 1, 0.2f});
    if (how == How::MovedFromFar) wall = box("Wall", {0, 0.5f, 300}, {0.1f, 1, 0.2f});
    if (how == How::SwitchedOn) {
      wall = box("Wall", {0, 0.5f, 0}, {0.1f, 1, 4});
      wall->setActive(false);
    }
    steps(10 + late);  // the ball's sweeps have been near the wall's side for a while
    const float at = b->position().x + 0.7f;  // inside what its next step sweeps
    if (how == How::Made) wall = box("Wall", {at, 0.5f, 0}, {0.1f, 1, 4});
    wall->setPosition({at, 0.5f, 0});
    if (how == How::SwitchedOn) wall->setActive(true);
    steps(20);
    EXPECT_LT(b->position().x, at) << "the ball went through the wall";
    eng::destroy(floor);
    eng::destroy(b);
    eng::destroy(wall);
    steps(1);
  }
}

TEST_F(PhysicsTest, KillLineParksFallingBodiesUntilMovedByCode) {
  eng.engine->physics().killY = -10.0f;
  eng::Node* b = ball("Ball", {0, 0, 0});
  auto* rb = b->getComponent<eng::RigidBody>();
  steps(100);
  EXPECT_FALSE(rb->simulated());
  float y = b->position().y;
  EXPECT_LT(y, -10.0f);
  EXPECT_GT(y, -12.0f);
  steps(10);
  EXPECT_EQ(b->position().y, y);
  b->setPosition({0, 5, 0});
  steps(1);
  EXPECT_TRUE(rb->simulated());
  EXPECT_LT(b->position().y, 5.0f);
}

TEST_F(PhysicsTest, BoundsFollowTransformAndLossyScale) {
  eng::Node* parent = scene().createNode("Parent");
  parent->setLocalScale({2, 2, 2});
  eng::Node* n = scene().createNode("Box", parent);
  n->setLocalPosition({1, 0, 0});
  n->setLocalEulerAngles({0, 0, 90});
  auto* bc = n->addComponent<eng::BoxCollider>();
  bc->size = {3, 1, 1};
  eng::Bounds b = bc->bounds();
  EXPECT_NEAR(b.center.x, 2.0f, 1e-5f);
  EXPECT_NEAR(b.size.x, 2.0f, 1e-4f);
  EXPECT_NEAR(b.size.y, 6.0f, 1e-4f);
  eng::Node* s = scene().createNode("Sphere");
  s->setLocalScale({1, 3, 2});
  auto* sc = s->addComponent<eng::SphereCollider>();
  sc->radius = 0.5f;
  sc->center = {0, 1, 0};
  EXPECT_NEAR(sc->bounds().size.x, 3.0f, 1e-5f);
  EXPECT_NEAR(sc->bounds().center.y, 3.0f, 1e-5f);
}

// Swings its node along x about where it started, every fixed step (a platform moved by code).
class Swing : public eng::Behaviour {
 public:
  void fixedUpdate() override {
    if (steps++ == 0) home = node()->position();
    node()->setPosition(home + eng::Vec3{3.0f * std::sin(0.05f * static_cast<float>(steps)), 0, 0});
  }
  eng::Vec3 home{};
  int steps = 0;
};

// Far from the script's objects: hundreds of static boxes, platforms moved by code every step
// and a stack of crates at rest, some made before the script's objects and some after.
void addFarClutter(eng::Scene& s, int first, int count) {
  for (int i = first; i < first + count; ++i) {
    const float x = 300.0f + 7.0f * static_cast<float>(i);
    eng::Node* f = s.createNode("FarFloor");
    f->setPosition({x, -0.5f - 0.05f * static_cast<float>(i % 7), 0});
    f->addComponent<eng::BoxCollider>()->size = {6.0f + static_cast<float>(i % 3), 1, 4};
    if (i % 10 == 3) {
      eng::Node* m = s.createNode("FarMover");
      m->setPosition({x, 2.0f, 0});
      m->addComponent<eng::BoxCollider>()->size = {2, 0.5f, 2};
      m->addComponent<Swing>();
    }
    if (i % 40 == 11) {
      for (int k = 0; k < 3; ++k) {
        eng::Node* c = s.createNode("FarCrate");
        c->setPosition({x + 0.2f * static_cast<float>(k), 0.5f + 1.01f * static_cast<float>(k), 0});
        c->addComponent<eng::BoxCollider>()->size = {1, 1, 1};
        c->addComponent<eng::RigidBody>();
      }
    }
  }
}

// The same script in a fresh world gives the same bits, a teleport in the middle included.
// With `farClutter` the world also holds a long level's worth of objects far from the script's,
// made before and after them: what the script's objects do must not change by one bit.
std::vector<float> runScript(test::TestEngine& te, bool reloadFirst, bool farClutter = false, bool window = true) {
  te.engine->physics().activityWindow = window;
  te.engine->startFirstScene("Empty");
  if (reloadFirst) {
    // Whatever ran before, a new scene starts from a fresh world.
    eng::Scene& s0 = *te.engine->scene();
    te.engine->physics().setGravity({0, -7, 0});
    for (int i = 0; i < 5; ++i) {
      eng::Node* n = s0.createNode("Junk");
      n->setPosition({static_cast<float>(i), 3, 0});
      n->addComponent<eng::SphereCollider>();
      n->addComponent<eng::RigidBody>();
    }
    for (int i = 0; i < 30; ++i) te.engine->frame(static_cast<double>(0.02f));
    te.engine->startFirstScene("Empty");
  }
  te.engine->time().fixedDeltaTime = 0.02f;
  eng::Scene& s = *te.engine->scene();
  if (farClutter) addFarClutter(s, 0, 150);
  for (int i = 0; i < 12; ++i) {
    eng::Node* f = s.createNode("Floor");
    f->setPosition({5.0f * static_cast<float>(i), -0.5f - 0.1f * static_cast<float>(i % 3), 0});
    f->addComponent<eng::BoxCollider>()->size = {5, 1, 4};
  }
  eng::Node* runner = s.createNode("Runner");
  runner->setPosition({0, 0.5f, 0});
  runner->addComponent<eng::SphereCollider>();
  auto* rb = runner->addComponent<eng::RigidBody>();
  rb->neverSleep = true;
  rb->continuous = true;
  rb->lockZ = true;
  auto* d = runner->addComponent<Driver>();
  d->vx = 9.0f;
  d->jumpEvery = 40;
  eng::Node* crate = s.createNode("Crate");
  crate->setPosition({12, 4, 0.3f});
  crate->setLocalEulerAngles({10, 20, 30});
  crate->addComponent<eng::BoxCollider>()->size = {1, 1, 1};
  crate->addComponent<eng::RigidBody>();
  if (farClutter) addFarClutter(s, 150, 150);
  std::vector<float> out;
  for (int i = 0; i < 300; ++i) {
    if (i == 150) runner->setPosition({20, 2, 0});
    if (i == 200) te.engine->time().fixedDeltaTime = 0.002f;  // slow motion
    te.engine->frame(static_cast<double>(te.engine->time().fixedDeltaTime));
    for (eng::Node* n : {runner, crate}) {
      eng::Vec3 p = n->position();
      eng::Quat q = n->rotation();
      out.insert(out.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
    }
  }
  return out;
}

TEST(PhysicsDeterminism, SameScriptSameBitsInFreshWorlds) {
  std::vector<float> first;
  std::vector<float> reloaded;
  {
    test::TestEngine te;
    first = runScript(te, false);
  }
  {
    test::TestEngine te;
    reloaded = runScript(te, true);
  }
  std::vector<float> again;
  {
    test::TestEngine te;
    again = runScript(te, false);
  }
  ASSERT_EQ(first.size(), again.size());
  EXPECT_EQ(std::memcmp(first.data(), again.data(), first.size() * sizeof(float)), 0);
  ASSERT_EQ(first.size(), reloaded.size());
  EXPECT_EQ(std::memcmp(first.data(), reloaded.data(), first.size() * sizeof(float)), 0);
  // The run did move: the teleport and the crate's fall are in there.
  EXPECT_NE(first[150 * 14], first[149 * 14]);
}

// Far objects change no bit, with the activity window (far movers wait outside the broadphase)
// and without it (they move in it at every step).
TEST(PhysicsDeterminism, ObjectsFarAwayChangeNoBitOfARun) {
  std::vector<float> alone;
  {
    test::TestEngine te;
    alone = runScript(te, false);
  }
  for (bool window : {true, false}) {
    std::vector<float> crowded;
    {
      test::TestEngine te;
      crowded = runScript(te, false, true, window);
    }
    ASSERT_EQ(alone.size(), crowded.size());
    for (size_t i = 0; i < alone.size(); ++i)
      ASSERT_EQ(std::memcmp(&alone[i], &crowded[i], sizeof(float)), 0)
          << (window ? "window on" : "window off") << ": step " << i / 14 << ", value " << i % 14;
  }
}

// A runner comes upon bodies that never sleep, left at rest far ahead of it: a ball on the floor
// and a seesaw whose board lies on the floor on its hinge. While it is far they are left out of
// the steps; when it comes near they must go on exactly as if they had been stepped all along.
std::vector<float> runToRestingBodies(bool window, int& restingSteps) {
  test::TestEngine te;
  te.engine->physics().activityWindow = window;
  te.engine->startFirstScene("Empty");
  te.engine->time().fixedDeltaTime = 0.02f;
  te.engine->physics().setGravity({0, -20, 0});
  eng::Scene& s = *te.engine->scene();
  eng::Node* floor = s.createNode("Floor");
  floor->setPosition({100, -0.5f, 0});
  floor->addComponent<eng::BoxCollider>()->size = {240, 1, 4};
  const auto body = [&](const char* name, eng::Vec3 at, float damping) {
    eng::Node* n = s.createNode(name);
    n->setPosition(at);
    auto* rb = n->addComponent<eng::RigidBody>();
    rb->mass = 3.0f;
    rb->neverSleep = true;
    rb->lockZ = true;
    rb->angularDamping = damping;
    return n;
  };
  eng::Node* runner = body("Runner", {0, 0.5f, 0}, 0.0f);
  runner->addComponent<eng::SphereCollider>();
  runner->getComponent<eng::RigidBody>()->continuous = true;
  auto* d = runner->addComponent<Driver>();
  d->vx = 8.0f;
  d->jumpEvery = 0;
  eng::Node* ball = body("Ball", {40, 0.4f, 0}, 0.3f);
  ball->addComponent<eng::SphereCollider>()->radius = 0.35f;
  eng::Node* board = body("Board", {90, 0.6f, 0}, 0.5f);
  board->addComponent<eng::BoxCollider>()->size = {6, 0.4f, 3};
  auto* hinge = board->addComponent<eng::HingeJoint>();
  hinge->useLimits = true;
  hinge->minAngle = -15.0f;
  hinge->maxAngle = 15.0f;
  std::vector<float> out;
  restingSteps = 0;
  for (int i = 0; i < 700; ++i) {
    te.engine->frame(0.02);
    for (eng::Node* n : {runner, ball, board}) {
      const eng::Vec3 p = n->position();
      const eng::Quat q = n->rotation();
      const eng::Vec3 v = n->getComponent<eng::RigidBody>()->velocity();
      out.insert(out.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w, v.x, v.y, v.z});
      if (n->getComponent<eng::RigidBody>()->resting()) ++restingSteps;
    }
  }
  EXPECT_GT(ball->position().x, 45.0f) << "the runner pushed the ball on; runner at " << runner->position().x << " " << runner->position().y << " board " << board->position().y;
  return out;
}

TEST(PhysicsDeterminism, BodiesLeftAtRestFarAwayGoOnAsIfSteppedAllAlong) {
  int restingOff = 0, restingOn = 0;
  const std::vector<float> stepped = runToRestingBodies(false, restingOff);
  const std::vector<float> frozen = runToRestingBodies(true, restingOn);
  EXPECT_EQ(restingOff, 0);
  EXPECT_GT(restingOn, 300) << "the ball and the board were left out while the runner was far";
  ASSERT_EQ(stepped.size(), frozen.size());
  for (size_t i = 0; i < stepped.size(); ++i)
    ASSERT_EQ(std::memcmp(&stepped[i], &frozen[i], sizeof(float)), 0) << "step " << i / 30 << ", value " << i % 30;
}

}  // namespace
