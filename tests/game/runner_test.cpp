/*
 * Drives the runner through its own hooks and through whole engine frames, checking speeds, jumps,
 * contacts, death, coins, tutorial stops, camera and sensor against worked numbers. The first
 * fixture builds a small scene in code with gravity off, so a velocity read after a hand-made step
 * comes from the runner's rules alone. Contacts there are mostly passed straight to the hooks, and
 * whole frames run only where animations, time or scene loading must advance. The geometry tests
 * call the sensor's static functions with no scene. The second fixture puts the shipped runner
 * template on solid boxes under gravity, where the physics itself makes the contacts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "data/DataCenter.h"
#include "data/GameData.h"
#include "eng/Animator.h"
#include "eng/Engine.h"
#include "eng/Node.h"
#include "eng/Physics.h"
#include "eng/Reflect.h"
#include "eng/Render.h"
#include "eng/Resources.h"
#include "eng/Scene.h"
#include "eng/Services.h"
#include "eng/Template.h"
#include "feedback/VibratorManage.h"
#include "panels/NoviceManager.h"
#include "runner/CloudCam.h"
#include "runner/RoleAnim.h"
#include "runner/RoleManager.h"
#include "runner/RunnerComponents.h"
#include "runner/Sensor.h"
#include "scenes/GameScene.h"
#include "services/AdManager.h"
#include "support/TestEngine.h"

namespace {

// Tolerance for positions and offsets that went through float arithmetic; values that are simply
// assigned are compared more strictly.
constexpr float kEps = 1e-4f;
// 0.02 s is the fixed step at normal speed. The speed changes per step scale with k = 60 * dt,
// which gives 1.2 here.
constexpr float kBaseStep = 0.02f;
// A tenth of the base step, which is what a tutorial stop sets along with time scale 0.1; k
// becomes 0.12.
constexpr float kSlowStep = 0.002f;

// A level scene made in code: a stand-in level script (never started), the camera, the hint panel
// with three hints, and the runner with its ball, model parent and sensor.
class RunnerTest : public ::testing::Test {
 protected:
  // The order matters: process-wide state is reset before the engine exists, components are
  // registered before the scene starts, and the runner is woken only once its ball, model parent
  // and sensor are in place. A fatal assertion at the end keeps the test body from running on a
  // half-built runner.
  void SetUp() override {
    DataCenter::resetForTests();
    comm::GameData::resetForTests();
    AdManager::resetForTests();
    utils::VibratorManage::resetForTests();
    te = std::make_unique<test::TestEngine>(RUNNER_TEST_ASSETS "/game/runner");
    registerRunnerComponents();
    engine().startFirstScene("Empty");
    // With no gravity, an expected vertical speed such as 5.76 after one step is the runner's own
    // change and nothing else.
    engine().physics().setGravity({0.0f, 0.0f, 0.0f});
    DataCenter::Init();
    comm::GameData::InitUserInfo();

    eng::Scene& s = *engine().scene();
    eng::Node* levelNode = s.createNode("GameSceneStub");
    // Switched off before the script is added, so the level's own start-up does not run. The tests
    // still read and set its startGo flag, which the runner finds through the instance set below.
    levelNode->setActive(false);
    game = levelNode->addComponent<GameScene>();
    GameScene::setInstanceForTests(game);

    cam = s.createNode("Camera");
    cam->setPosition({-7.3f, 4.0f, -5.0f});

    panel = s.createNode("instancePanel");
    hints = panel->addComponent<NoviceManager>();
    for (int i = 1; i <= 3; ++i) {
      eng::Node* h = s.createNode("Hint" + std::to_string(i), panel);
      // Hints start hidden, so a hint seen later was shown by the code under test.
      h->setActive(false);
      hints->novice.push_back(h);
    }

    root = s.createNode("Runner");
    root->setPosition({0.0f, 1.0f, 0.0f});
    auto rb = std::make_unique<eng::RigidBody>();
    rb->useGravity_ = false;
    rb->freezeRotation_ = true;
    rb->neverSleep = true;
    rb->lockZ = true;
    // The raw pointer is taken before the move, because the unique_ptr is empty afterwards. The
    // role pointer further down follows the same order.
    body = rb.get();
    root->attach(std::move(rb), false);
    ball = root->addComponent<eng::SphereCollider>();
    ball->radius = 0.5f;
    eng::Node* roledata = s.createNode("roledata", root);
    auto rm = std::make_unique<RoleManager>();
    rm->roledata = roledata;
    rm->cam = cam;
    rm->instancePanel = panel;
    role = rm.get();
    root->attach(std::move(rm), false);
    sensorNode = s.createNode("Sensor", root);
    sensorNode->setLocalPosition({0.3f, -0.1f, 0.0f});
    auto* box = sensorNode->addComponent<eng::BoxCollider>();
    box->isTrigger = true;
    box->size = {0.5f, 0.6f, 0.6f};
    sensor = sensorNode->addComponent<Sensor>();
    // Body and role were attached with false and are woken here, when the nodes they work with
    // exist.
    s.wake(body);
    s.wake(role);

    te->frames(1);  // start hooks: the runner places its model
    ASSERT_NE(role->roleAnim.get(), nullptr);
  }

  // The static instance is cleared while the stub still exists, so it is never left pointing into
  // a destroyed scene. The engine goes next, and the shared game data is reset last, after the
  // components that use it are gone.
  void TearDown() override {
    GameScene::setInstanceForTests(nullptr);
    te.reset();
    DataCenter::resetForTests();
    comm::GameData::resetForTests();
    AdManager::resetForTests();
  }

  eng::Engine& engine() { return *te->engine; }
  RoleAnim& anim() { return *role->roleAnim; }
  // A runner that has not played any state has no playName at all; the marker text lets such a
  // case be compared and printed like an ordinary state name.
  std::string state() { return anim().playName.value_or("<absent>"); }
  int vibrations() { return engine().host().vibrations(); }

  /// The run goes live the way the level scene starts it.
  void go() {
    // Both halves are needed: the flag opens the run for touches, steps and contacts, and
    // StartGame puts the runner into "running". StartGame without the flag leaves the runner deaf
    // to touches and steps.
    game->startGo = true;
    role->StartGame();
  }

  /// One fixed step of `dt` seconds of the runner alone (no physics step).
  void step(float dt = kBaseStep) {
    // The time state is filled by hand, because fixedUpdate is called outside the engine's loop
    // and scales its changes by deltaTime. The fixed-step mark is taken off again, but deltaTime
    // keeps the value given.
    eng::TimeState& t = engine().time();
    t.inFixedStep = true;
    t.deltaTime = dt;
    role->fixedUpdate();
    t.inFixedStep = false;
  }
  /// The per-frame hook with the pointer going down (or up) in this frame.
  void touch() {
    // The flag is up for exactly one update, so a call counts as one press; left up, the next
    // update would read a second press and spend another jump.
    engine().input().downThisFrame = true;
    role->update();
    engine().input().downThisFrame = false;
  }
  void release() {
    engine().input().upThisFrame = true;
    role->update();
    engine().input().upThisFrame = false;
  }
  void setV(float x, float y, float z = 0.0f) { body->setVelocity({x, y, z}); }
  eng::Vec3 v() { return body->velocity(); }

  eng::Node* makeObject(const std::string& name, eng::Vec3 position, float zDegrees = 0.0f) {
    eng::Node* n = engine().scene()->createNode(name);
    n->setPosition(position);
    n->setLocalEulerAngles({0.0f, 0.0f, zDegrees});
    return n;
  }
  /// A trigger volume with an animation controller holding `stateName` of `seconds`.
  eng::Collider* makeAnimatedTrigger(const std::string& name, const std::string& stateName, float seconds) {
    // Placed at (40, 40), far from the runner, so that the physics makes no contact of its own
    // while frames run. The test passes the returned collider to the trigger hook itself.
    eng::Node* n = makeObject(name, {40.0f, 40.0f, 0.0f});
    auto a = std::make_unique<eng::Animator>();
    a->entry = "idle";
    a->states.push_back({"idle", 1.0f, true, {}, {}});
    // The named state does not loop, so it comes to an end after `seconds`; "idle" loops and stays
    // until something plays the other one.
    a->states.push_back({stateName, seconds, false, {}, {}});
    n->attach(std::move(a));
    auto* box = n->addComponent<eng::BoxCollider>();
    box->isTrigger = true;
    return box;
  }
  eng::Collider* makeTrigger(const std::string& name) {
    eng::Node* n = makeObject(name, {40.0f, 40.0f, 0.0f});
    auto* box = n->addComponent<eng::BoxCollider>();
    box->isTrigger = true;
    return box;
  }
  // Gives the 1-based number of the one visible hint, 0 when none is visible and -1 when several
  // are. With hints 1 and 3 on, shown goes 0, 1, -1, so a leftover hint cannot pass for the right
  // one.
  int activeHint() {
    int shown = 0;
    for (size_t i = 0; i < hints->novice.size(); ++i)
      if (hints->novice[i]->activeSelf()) shown = shown == 0 ? static_cast<int>(i) + 1 : -1;
    return shown;
  }

  // Owns the engine and with it the scene. The plain pointers below refer to objects living in
  // that scene and are dead once this is reset.
  std::unique_ptr<test::TestEngine> te;
  GameScene* game = nullptr;
  eng::Node* cam = nullptr;
  eng::Node* panel = nullptr;
  NoviceManager* hints = nullptr;
  eng::Node* root = nullptr;
  eng::RigidBody* body = nullptr;
  eng::SphereCollider* ball = nullptr;
  RoleManager* role = nullptr;
  eng::Node* sensorNode = nullptr;
  Sensor* sensor = nullptr;
};

// ---- set-up ----

TEST_F(RunnerTest, SceneStartPlacesModelHidesPanelAndTakesCameraHeight) {
  EXPECT_EQ(RoleManager::Instance(), role);
  ASSERT_NE(role->model(), nullptr);
  EXPECT_EQ(role->model()->parent()->name(), "roledata");
  EXPECT_EQ(role->model()->name(), "r1");
  EXPECT_FALSE(panel->activeSelf());
  EXPECT_NEAR(role->D_VALUE.y, 3.0f, kEps);  // camera y 4 minus runner y 1
  // The runner stands at x 0 and z 0, so on these two axes the offset equals the camera's own
  // coordinates.
  EXPECT_FLOAT_EQ(role->D_VALUE.x, -7.3f);
  EXPECT_FLOAT_EQ(role->D_VALUE.z, -5.0f);
  EXPECT_FALSE(anim().playName.has_value());
}

TEST_F(RunnerTest, InstanceClearedWhenRunnerDestroyed) {
  eng::destroy(root);
  // The destroyed node is given one frame to go before the instance is checked.
  te->frames(1);
  EXPECT_EQ(RoleManager::Instance(), nullptr);
}

// ---- motion ----

TEST_F(RunnerTest, NothingMovesOrJumpsBeforeTheRunStarts) {
  // StartGame is called without startGo, which shows that the level's flag, and not this call,
  // opens the run.
  role->StartGame();
  setV(1.0f, 2.0f);
  step();
  touch();
  EXPECT_FLOAT_EQ(v().x, 1.0f);
  EXPECT_FLOAT_EQ(v().y, 2.0f);
  EXPECT_EQ(role->dumpJumpNum(), 0);
}

// The forward speed is set anew in each step from the current animation state: 17 in the two jump
// states and 15 in the others, with the landing speed lowered to 14 here so that "down" can be
// told from the default.
TEST_F(RunnerTest, ForwardSpeedFollowsAnimationState) {
  go();
  struct Row {
    std::string_view state;
    float expected;
  } rows[] = {{"running", 15.0f}, {"jump", 17.0f}, {"airhike", 17.0f}, {"down", 15.0f}, {"ground", 15.0f}};
  role->XSPEED_LAND = 14.0f;  // tell "down" apart from the default speed
  rows[3].expected = 14.0f;
  for (const Row& r : rows) {
    anim().play(r.state);
    setV(0.0f, 0.0f, 0.3f);
    step();
    EXPECT_FLOAT_EQ(v().x, r.expected) << r.state;
  }
  role->Controlled(false);
  // With control off, a step must not touch vx, so the 3 set here has to survive.
  setV(3.0f, 0.0f);
  step();
  EXPECT_FLOAT_EQ(v().x, 3.0f) << "forward speed is left to the physics while not controlled";
}

// Vertical speed after the n-th step of a held or released first jump (no gravity), at the base
// step (k = 1.2) and in a tutorial stop (k = 0.12).
TEST_F(RunnerTest, JumpProfilesPerStep) {
  // Each row is one jump from scratch: the touch sets vy to 6, then stepNo steps are made and the
  // result is read. The hold is counted in steps and not in seconds, so the phases change at the
  // same step numbers for both step sizes.
  struct Row {
    float dt;
    bool held;
    int stepNo;
    float vy;
  };
  // The assist takes 0.2 * k from a rising runner, 0.24 at k = 1.2, so ten steps give 6 - 2.4 =
  // 3.6. From step 20 the held fall takes another 0.1 * k: 3.6 - 0.36 = 3.24, and five steps later
  // 1.44. Released, only the assist works: 6 - 20 * 0.24 = 1.2. At k = 0.12 each change is a tenth
  // as large.
  const Row rows[] = {
      // held, k = 1.2: assist only for ten steps, boost cancels it for nine, then assist + held fall
      {kBaseStep, true, 1, 5.76f},
      {kBaseStep, true, 10, 3.6f},
      {kBaseStep, true, 11, 3.6f},
      {kBaseStep, true, 19, 3.6f},
      {kBaseStep, true, 20, 3.24f},
      {kBaseStep, true, 25, 1.44f},
      // released, k = 1.2: the assist alone
      {kBaseStep, false, 10, 3.6f},
      {kBaseStep, false, 20, 1.2f},
      // held, k = 0.12
      {kSlowStep, true, 1, 5.976f},
      {kSlowStep, true, 10, 5.76f},
      {kSlowStep, true, 19, 5.76f},
      {kSlowStep, true, 20, 5.724f},
      {kSlowStep, false, 20, 5.52f},
  };
  for (const Row& r : rows) {
    // Clears the jump count and the hold of the row before; without it the touch would be a second
    // or third jump and vy would not start at 6.
    role->reliveRole();
    go();
    setV(15.0f, 0.0f);
    touch();
    ASSERT_FLOAT_EQ(v().y, 6.0f);
    // Released before the first step, so no held step is counted.
    if (!r.held) release();
    for (int i = 0; i < r.stepNo; ++i) step(r.dt);
    EXPECT_NEAR(v().y, r.vy, 2e-4f) << "dt " << r.dt << (r.held ? " held" : " released") << " step " << r.stepNo;
  }
}

// One step from a given vertical speed, by hold phase and animation state.
TEST_F(RunnerTest, FallShapingOneStep) {
  struct Row {
    const char* what;
    std::string_view state;
    int heldSteps;  // -1: released
    float dt;
    float vyBefore;
    float vyAfter;
  };
  // At k = 1.2 the unheld push is 0.36 and the held fall 0.12. The limits of -4 and -2 are tested
  // before the push, so one push may overshoot: -3.7 becomes -4.06, while -4 stays. The assist
  // comes first: 0.1 - 0.24 = -0.14, which now counts as falling, so the push follows and gives
  // -0.5. The floor of -16 is applied last and also pulls faster falls back up to it.
  const Row rows[] = {
      {"unheld fall push", "jump", -1, kBaseStep, 0.0f, -0.36f},
      {"unheld fall push", "down", -1, kBaseStep, -3.7f, -4.06f},
      {"unheld push stops at -4", "down", -1, kBaseStep, -4.0f, -4.0f},
      {"no push while running", "running", -1, kBaseStep, -1.0f, -1.0f},
      {"assist then push in one step", "jump", -1, kBaseStep, 0.1f, -0.5f},
      {"held fall", "jump", 25, kBaseStep, -1.0f, -1.12f},
      {"held fall past -2", "jump", 25, kBaseStep, -1.95f, -2.07f},
      {"held fall stops at -2", "jump", 25, kBaseStep, -2.0f, -2.0f},
      {"held on the ground", "running", 25, kBaseStep, 0.0f, -0.12f},
      {"assist and held fall together", "jump", 25, kBaseStep, 1.0f, 0.64f},
      {"slowed unheld push", "down", -1, kSlowStep, -1.0f, -1.036f},
      {"floor", "down", -1, kBaseStep, -20.0f, -16.0f},
      {"floor", "down", -1, kBaseStep, -16.5f, -16.0f},
      {"floor while held", "jump", 25, kBaseStep, -30.0f, -16.0f},
  };
  for (const Row& r : rows) {
    role->reliveRole();
    go();
    // 25 held steps bring the hold past step 20, where the held fall sets in. A value of -1 makes
    // no touch at all.
    if (r.heldSteps >= 0) {
      touch();
      for (int i = 0; i < r.heldSteps; ++i) step();
    }
    // State and speed are set after the held steps, because those steps and the touch have changed
    // both.
    anim().play(r.state);
    setV(15.0f, r.vyBefore);
    step(r.dt);
    EXPECT_NEAR(v().y, r.vyAfter, 1e-4f) << r.what;
  }
}

TEST_F(RunnerTest, FirstAndSecondJumpThenNoThird) {
  go();
  // The z speed is there to show that a jump clears it, while vx is kept and vy is replaced, not
  // added to: -1 becomes 6.
  setV(15.0f, -1.0f, 0.4f);
  touch();
  EXPECT_EQ(state(), "jump");
  EXPECT_FLOAT_EQ(v().x, 15.0f);
  EXPECT_FLOAT_EQ(v().y, 6.0f);
  EXPECT_FLOAT_EQ(v().z, 0.0f);
  EXPECT_EQ(role->dumpJumpNum(), 1);

  setV(17.0f, -5.0f);
  // The second jump sets 7 whatever the fall speed was, so -5 does not weaken it.
  touch();
  EXPECT_EQ(state(), "airhike");
  EXPECT_FLOAT_EQ(v().x, 17.0f);
  EXPECT_FLOAT_EQ(v().y, 7.0f);

  for (int i = 0; i < 5; ++i) step();
  ASSERT_EQ(role->heldSteps(), 5);
  // A third touch gives no lift, and vy stays at -3. It is still counted and still starts a new
  // hold, so the held steps go back to 0 and the count runs on to 3 and 4.
  setV(17.0f, -3.0f);
  touch();
  EXPECT_EQ(role->dumpJumpNum(), 3);
  EXPECT_EQ(role->heldSteps(), 0);
  EXPECT_TRUE(role->mouseDown());
  EXPECT_EQ(state(), "airhike");
  EXPECT_FLOAT_EQ(v().y, -3.0f);
  touch();
  EXPECT_EQ(role->dumpJumpNum(), 4);
}

// While the sensor has taken control, either jump sets the velocity to (0, 15, 0). This is what
// lets a runner stopped at a wall climb it.
TEST_F(RunnerTest, UncontrolledJumpGoesStraightUp) {
  go();
  role->Controlled(false);
  for (int jump = 1; jump <= 2; ++jump) {
    setV(9.0f, -2.0f, 1.0f);
    touch();
    EXPECT_FLOAT_EQ(v().x, 0.0f) << jump;
    EXPECT_FLOAT_EQ(v().y, 15.0f) << jump;
    EXPECT_FLOAT_EQ(v().z, 0.0f) << jump;
  }
}

TEST_F(RunnerTest, ReleaseEndsTheHold) {
  go();
  touch();
  for (int i = 0; i < 4; ++i) step();
  release();
  EXPECT_FALSE(role->mouseDown());
  EXPECT_EQ(role->heldSteps(), 0);
  // A further step shows that the hold counter stays at 0 once the touch is up, instead of
  // starting to count again.
  step();
  EXPECT_EQ(role->heldSteps(), 0);
}

// setVelocityZero keeps a rising vy and drops a falling one: 3 stays 3, but -3 becomes 0. stopMove
// clears everything and also ends the run through the level's flag.
TEST_F(RunnerTest, VelocityOperations) {
  go();
  setV(5.0f, 3.0f, 2.0f);
  role->setVelocityZero();
  EXPECT_EQ(v(), (eng::Vec3{0.0f, 3.0f, 0.0f}));
  setV(5.0f, -3.0f, 2.0f);
  role->setVelocityZero();
  EXPECT_EQ(v(), (eng::Vec3{0.0f, 0.0f, 0.0f}));
  setV(5.0f, 3.0f, 2.0f);
  role->stopMove();
  EXPECT_FALSE(game->startGo);
  EXPECT_EQ(v(), (eng::Vec3{0.0f, 0.0f, 0.0f}));
}

// ---- contacts ----

TEST_F(RunnerTest, SolidContactsByNameAngleAndHeight) {
  struct Row {
    const char* name;
    float zDegrees;
    float yOffset;  // of the touched object's origin against the runner
    std::string_view stateBefore;
    int jumpsBefore;
    std::string_view stateAfter;
    int jumpsAfter;
    bool landed;  // velocity becomes (vx, 0, 0)
    int vibrations;
  };
  // "Normal" in the name resets the jump count, and the phone vibrates if at least two jumps had
  // been made. Landing is narrower: the runner must be in an air state, "Top" must not be in the
  // name, and an unrotated object must have its origin below the runner. A rotated one lands it
  // even with its origin above, as the ramps at 20 and 340 degrees do. "Wall" changes nothing.
  const Row rows[] = {
      {"Normal_floor", 0.0f, -1.0f, "airhike", 2, "ground", 0, true, 1},
      {"Normal_floor", 0.0f, -1.0f, "jump", 1, "ground", 0, true, 0},
      {"Normal_floor", 0.0f, -1.0f, "down", 0, "ground", 0, true, 0},
      {"Normal_ceiling", 0.0f, 1.0f, "jump", 1, "jump", 0, false, 0},
      {"Normal_ramp", 20.0f, 1.0f, "jump", 1, "ground", 0, true, 0},
      {"Normal_ramp", 340.0f, 1.0f, "down", 2, "ground", 0, true, 1},
      {"NormalTop_lid", 0.0f, -1.0f, "airhike", 2, "airhike", 0, false, 1},
      {"Normal_floor", 0.0f, -1.0f, "running", 1, "running", 0, false, 0},
      {"Normal_floor", 0.0f, -1.0f, "ground", 1, "ground", 0, false, 0},
      {"Wall", 0.0f, -1.0f, "jump", 1, "jump", 1, false, 0},
      {"TopNormal", 0.0f, -1.0f, "jump", 2, "jump", 0, false, 1},
  };
  go();
  for (const Row& r : rows) {
    eng::Node* other = makeObject(r.name, root->position() + eng::Vec3{2.0f, r.yOffset, 0.0f}, r.zDegrees);
    anim().play(r.stateBefore);
    while (role->dumpJumpNum() < r.jumpsBefore) touch();
    anim().play(r.stateBefore);  // the touches played jump states
    setV(16.0f, -3.0f);
    // The counter runs on over all rows and over the touches just made, so only the difference
    // across the contact is compared.
    const int vib = vibrations();
    role->onCollisionEnter({other, nullptr});
    EXPECT_EQ(state(), r.stateAfter) << r.name << " " << r.stateBefore;
    EXPECT_EQ(role->dumpJumpNum(), r.jumpsAfter) << r.name;
    EXPECT_EQ(vibrations() - vib, r.vibrations) << r.name << " " << r.jumpsBefore;
    if (r.landed) {
      EXPECT_EQ(v(), (eng::Vec3{16.0f, 0.0f, 0.0f})) << r.name;
    } else {
      EXPECT_EQ(v(), (eng::Vec3{16.0f, -3.0f, 0.0f})) << r.name;
    }
    // A contact with "Wall" leaves the count at 1; cleared here, the next row's loop starts from 0
    // and can reach its own number.
    role->clearJumpNum();
  }
}

TEST_F(RunnerTest, BlockContactKillsAndContactsNeedTheRun) {
  eng::Node* floor = makeObject("Normal_floor", {0.0f, -1.0f, 0.0f});
  anim().play("jump");
  role->onCollisionEnter({floor, nullptr});
  EXPECT_EQ(state(), "jump") << "ignored while the run is not on";

  go();
  // The name matches both kinds. Were "Normal" looked at first, hitting this block would count as
  // a landing.
  eng::Node* block = makeObject("NormalBlock", {0.0f, -1.0f, 0.0f});
  role->onCollisionEnter({block, nullptr});
  EXPECT_EQ(state(), "die") << "Block is tested before Normal";
  EXPECT_TRUE(role->dumpIsDie());
  EXPECT_FALSE(game->startGo);
}

// Leaving a floor turns "running" into "down" without spending a jump. Leaving an object with
// "Top" in its name, or leaving a floor while already in "jump", does not change the state.
TEST_F(RunnerTest, RunningOffAnEdgeFalls) {
  go();
  eng::Node* floor = makeObject("Normal_floor", {0.0f, -1.0f, 0.0f});
  eng::Node* lid = makeObject("Normal_Top", {0.0f, -1.0f, 0.0f});
  role->onCollisionExit({lid, nullptr});
  EXPECT_EQ(state(), "running");
  role->onCollisionExit({floor, nullptr});
  EXPECT_EQ(state(), "down");
  EXPECT_EQ(role->dumpJumpNum(), 0);
  anim().play("jump");
  role->onCollisionExit({floor, nullptr});
  EXPECT_EQ(state(), "jump");
}

TEST_F(RunnerTest, DeathOrderAndDieLock) {
  go();
  // Time is slowed by hand as in a tutorial stop, to show that death puts back both the scale and
  // the fixed step.
  eng::Time::setTimeScale(0.1f);
  eng::Time::setFixedDeltaTime(0.002f);
  const int vib = vibrations();
  role->onTriggerEnter(*makeTrigger("Block_spike"));
  EXPECT_FLOAT_EQ(eng::Time::timeScale(), 1.0f);
  EXPECT_FLOAT_EQ(eng::Time::fixedDeltaTime(), 0.02f);
  EXPECT_FALSE(role->Controlled());
  EXPECT_EQ(state(), "die");
  EXPECT_EQ(vibrations() - vib, 1);
  EXPECT_TRUE(role->dumpIsDie());
  EXPECT_FALSE(game->startGo);
  EXPECT_EQ(v(), (eng::Vec3{0.0f, 0.0f, 0.0f}));

  anim().play("running");
  EXPECT_EQ(state(), "die") << "nothing replaces the death animation";
  // stopMove in the death path cleared the flag, so it is set again to prove that the dead state
  // alone blocks the step.
  game->startGo = true;  // even with the run flag back, a dead runner takes no touches or steps
  setV(1.0f, 1.0f);
  step();
  EXPECT_EQ(v(), (eng::Vec3{1.0f, 1.0f, 0.0f}));
  role->onTriggerEnter(*makeTrigger("Block_again"));
  EXPECT_EQ(vibrations() - vib, 1) << "triggers are ignored while dead";
}

TEST_F(RunnerTest, DeathAnimationOpensFailPanelAndRevivalRestarts) {
  game->gameFailBox.path = "panels/FailPanel";
  // The fail panel is looked for under this node, so it has to exist before the runner dies.
  game->uidata = engine().scene()->createNode("UI");
  go();
  te->frames(1);
  root->setPosition({12.0f, 2.0f, 0.0f});
  role->onTriggerEnter(*makeTrigger("Block_spike"));
  // At 60 frames a second, 45 frames are 0.75 s, just short of the 0.8 s of "die". The ten frames
  // after that carry it to about 0.92 s, when the runner is hidden and the panel opens.
  te->frames(45);  // "die" lasts 0.8 s
  EXPECT_TRUE(root->activeSelf());
  te->frames(10);
  EXPECT_FALSE(root->activeSelf());
  ASSERT_NE(game->uidata->findChild("FailPanel"), nullptr);

  // the level scene's revival: place, reliveRole, then the run starts again
  root->setPosition({5.0f, 1.0f, 0.0f});
  touch();
  EXPECT_EQ(role->dumpJumpNum(), 0) << "a touch after death does nothing";
  role->reliveRole();
  EXPECT_TRUE(root->activeSelf());
  // reliveRole moves the camera to its place in one go instead of letting it glide there from
  // where the runner died.
  EXPECT_EQ(cam->position(), root->position() + role->D_VALUE);
  EXPECT_FALSE(role->dumpIsDie());
  EXPECT_EQ(role->dumpJumpNum(), 0);
  EXPECT_FALSE(role->mouseDown());
  EXPECT_TRUE(role->Controlled());
  EXPECT_EQ(state(), "");
  go();
  EXPECT_EQ(state(), "running");
}

TEST_F(RunnerTest, CoinCountedOnceWhenItsAnimationEnds) {
  go();
  eng::Collider* coin = makeAnimatedTrigger("Coin_7", "get", 0.25f);
  role->onTriggerEnter(*coin);
  const int vib = vibrations();
  role->onTriggerEnter(*coin);
  EXPECT_EQ(vibrations(), vib) << "a coin already taken is not taken again";
  EXPECT_EQ(role->pendingCoins(), 1u);
  // 10 frames are 0.17 s of the 0.25 s pick-up; 8 more make 0.3 s, by which time the coin is
  // counted and leaves the pending list.
  te->frames(10);
  EXPECT_EQ(comm::GameData::addGold, 0) << "not yet: the pick-up animation still plays";
  te->frames(8);
  EXPECT_EQ(comm::GameData::addGold, 1);
  EXPECT_EQ(role->pendingCoins(), 0u);
  te->frames(1);
  EXPECT_EQ(engine().scene()->findRoot("Coin_7"), nullptr) << "the coin object is destroyed";
  // Half a second more shows that a counted coin is not found again by the scan.
  te->frames(30);
  EXPECT_EQ(comm::GameData::addGold, 1);
}

TEST_F(RunnerTest, CoinStillPlayingAtDeathCountsAfterRevival) {
  go();
  role->onTriggerEnter(*makeAnimatedTrigger("Coin_a", "get", 0.1f));
  role->onTriggerEnter(*makeAnimatedTrigger("Coin_b", "get", 0.1f));
  role->onTriggerEnter(*makeTrigger("Block_spike"));
  // Both pick-ups of 0.1 s end within these 20 frames, but the run is off. They stay pending, and
  // the first frame after the revival counts both.
  te->frames(20);
  EXPECT_EQ(comm::GameData::addGold, 0) << "the scan runs only while the run is on";
  role->reliveRole();
  go();
  te->frames(1);
  EXPECT_EQ(comm::GameData::addGold, 2);
}

TEST_F(RunnerTest, FinishStopsRunThenLoadsLevelComplete) {
  go();
  // Its animation of 1 s outlasts the finish animation, so the coin is still pending when the
  // scene changes.
  eng::Collider* coin = makeAnimatedTrigger("Coin_late", "get", 1.0f);
  role->onTriggerEnter(*coin);
  setV(15.0f, 2.0f);
  const int vib = vibrations();
  eng::Collider* flag = makeAnimatedTrigger("Finish", "finish", 0.3f);
  role->onTriggerEnter(*flag);
  EXPECT_FALSE(game->startGo);
  EXPECT_EQ(v(), (eng::Vec3{0.0f, 0.0f, 0.0f}));
  EXPECT_EQ(vibrations() - vib, 1);
  // Set off its normal value to show that loading the next scene puts it back to 1. At half speed
  // the 0.3 s finish animation would need 36 frames, which still lies between the checks at 10 and
  // 40 frames.
  eng::Time::setTimeScale(0.5f);
  te->frames(10);
  EXPECT_EQ(engine().scene()->name(), "Empty");
  te->frames(30);
  EXPECT_EQ(engine().scene()->name(), "GameOverScene");
  EXPECT_FLOAT_EQ(eng::Time::timeScale(), 1.0f);
  EXPECT_FLOAT_EQ(eng::Time::fixedDeltaTime(), 0.02f);
  EXPECT_EQ(comm::GameData::addGold, 0) << "a coin still playing at the finish is not counted";
}

// ---- tutorial stops ----

TEST_F(RunnerTest, TutorialStopSlowsTimeAndShowsTheNamedHint) {
  go();
  role->onTriggerEnter(*makeTrigger("Novice_2"));
  EXPECT_FLOAT_EQ(eng::Time::timeScale(), 0.1f);
  // The fixed step shrinks with the scale, 0.1 * 0.02, so that slowed motion still gets as many
  // physics steps per real second.
  EXPECT_NEAR(eng::Time::fixedDeltaTime(), 0.002f, 1e-7f);
  EXPECT_TRUE(panel->activeSelf());
  EXPECT_EQ(activeHint(), 2);

  role->onTriggerEnter(*makeTrigger("Novice_3"));
  EXPECT_EQ(activeHint(), 2) << "a second stop while the hint shows is ignored";

  // A new object with the same name is passed, so the exit is matched by name and not by the
  // object that was entered.
  role->onTriggerExit(*makeTrigger("Novice_2"));
  EXPECT_FALSE(panel->activeSelf());
  EXPECT_GT(eng::Time::timeScale(), 0.1f) << "the restore has made its first step at once";
}

TEST_F(RunnerTest, TutorialTriggerWithoutHintNumberShowsNone) {
  go();
  for (const char* name : {"Novice_x", "Novice_0", "Novice_7", "Novice"}) {
    // Hint 1 is left on as a leftover that the trigger has to turn off, and the panel is hidden
    // again because a stop is ignored while it shows. The names cover text that is no number, 0, a
    // number past the three hints, and no number part.
    hints->show(1);
    panel->setActive(false);
    role->onTriggerEnter(*makeTrigger(name));
    EXPECT_TRUE(panel->activeSelf()) << name;
    EXPECT_EQ(activeHint(), 0) << name;
    EXPECT_FLOAT_EQ(eng::Time::timeScale(), 0.1f) << name;
  }
}

TEST_F(RunnerTest, TouchDuringStopJumpsAndRestoresTimeInAboutTwoAndAQuarterSeconds) {
  go();
  role->onTriggerEnter(*makeTrigger("Novice_1"));
  // Queued for the engine's own input handling instead of using touch(), since the time restore
  // has to run in whole frames.
  engine().input().queuedDown = true;
  te->frames(1);
  EXPECT_FALSE(panel->activeSelf());
  EXPECT_EQ(state(), "jump");
  int frames = 1;
  // The limit of 400 frames ends the loop if the scale never gets back to 1; the check on the
  // duration then fails.
  while (eng::Time::timeScale() < 1.0f && frames < 400) {
    EXPECT_NEAR(eng::Time::fixedDeltaTime(), eng::Time::timeScale() * 0.02f, 1e-6f);
    te->frames(1);
    ++frames;
  }
  const float seconds = static_cast<float>(frames) / 60.0f;
  // 2.25 s are 135 frames, and two frames either way are allowed.
  EXPECT_NEAR(seconds, 2.25f, 2.0f / 60.0f);
  EXPECT_FLOAT_EQ(eng::Time::timeScale(), 1.0f);
  EXPECT_FLOAT_EQ(eng::Time::fixedDeltaTime(), 0.02f);
}

TEST_F(RunnerTest, DeathDuringStopRestoresTimeAtOnce) {
  go();
  role->onTriggerEnter(*makeTrigger("Novice_1"));
  // Death sets the normal speed at once, unlike a touch or leaving the trigger, which bring it
  // back over about 2.25 s.
  role->onTriggerEnter(*makeTrigger("Block"));
  EXPECT_FLOAT_EQ(eng::Time::timeScale(), 1.0f);
  EXPECT_FLOAT_EQ(eng::Time::fixedDeltaTime(), 0.02f);
  EXPECT_TRUE(panel->activeSelf()) << "the hint panel keeps its state";
}

// ---- animation ----

TEST_F(RunnerTest, AnimationEndsLeadToNextState) {
  go();
  te->frames(2);
  touch();
  EXPECT_EQ(state(), "jump");
  // "jump" lasts 0.45 s, or 27 frames: after 24 it still plays, after 32 it has given way to
  // "down". "ground" passes to "running" in the same way.
  te->frames(24);  // 0.4 s
  EXPECT_EQ(state(), "jump");
  te->frames(8);  // 0.45 s and a little more
  EXPECT_EQ(state(), "down");
  anim().play("ground");
  te->frames(14);
  EXPECT_EQ(state(), "running");
  te->frames(60);
  EXPECT_EQ(state(), "running") << "looping states never end";
}

// ---- camera ----

TEST_F(RunnerTest, CameraRateStepsAndFollow) {
  go();
  EXPECT_FLOAT_EQ(role->followRate(), 10.0f);
  // The camera starts 2 units off its target in x, so one step at rate 10 closes 10 * 0.02 = 0.2
  // of the gap, which is 0.4.
  const eng::Vec3 start = root->position() + role->D_VALUE + eng::Vec3{2.0f, 0.0f, 0.0f};
  cam->setPosition(start);
  step();
  EXPECT_FLOAT_EQ(role->followRate(), 10.0f) << "on the ground the rate stays";
  EXPECT_NEAR(cam->position().x, start.x - 0.4f, kEps) << "t = 10 * 0.02 of the way";

  anim().play("jump");
  struct Row {
    int steps;
    // In the air the rate drops by 0.2 a step from 10 towards 3. The step numbers are totals since
    // the jump state began, so `done` carries over from row to row: 35 * 0.2 = 7 takes it to 3.
    float rate;
  } rows[] = {{1, 9.8f}, {5, 9.0f}, {35, 3.0f}};
  int done = 0;
  for (const Row& r : rows) {
    for (; done < r.steps; ++done) step();
    EXPECT_NEAR(role->followRate(), r.rate, 1e-3f) << r.steps;
  }
  // The rate moves in whole steps of 0.2 and may go back and forth around 3, so it is only held to
  // within one step.
  for (int i = 0; i < 6; ++i) {
    step();
    EXPECT_NEAR(role->followRate(), 3.0f, 0.2f + 1e-4f) << "straddles its target";
  }
  anim().play("running");
  // The way back from 3 to 10 needs 35 steps, so 40 are enough.
  for (int i = 0; i < 40; ++i) step();
  EXPECT_NEAR(role->followRate(), 10.0f, 0.2f + 1e-4f);

  cam->setPosition(start);
  step(0.2f);  // rate about 10 times 0.2 s: clamped to 1
  const eng::Vec3 target = root->position() + role->D_VALUE;
  EXPECT_NEAR(cam->position().x, target.x, kEps);
  EXPECT_NEAR(cam->position().y, target.y, kEps);
  EXPECT_NEAR(cam->position().z, target.z, kEps);
}

TEST_F(RunnerTest, CameraStaysWhileWaitingOrDead) {
  const eng::Vec3 start = cam->position();
  step();
  EXPECT_EQ(cam->position(), start);
  go();
  role->onTriggerEnter(*makeTrigger("Block"));
  // The flag is set again after the death, so it is the dead state that holds the camera still
  // here, while the first step above was stopped by the run not being on.
  game->startGo = true;
  step();
  EXPECT_EQ(cam->position(), start);
}

TEST_F(RunnerTest, CloudMovesAgainstTheRunner) {
  struct Row {
    float runnerStartX;
    float runnerLaterX;
    float cloudFirstX;
    // The cloud goes to its start x less the runner's start x less the runner's current x. For a
    // start at 0 this gives 3 - 0 - 10 = -7 after ten units; for a start at 4 it is 3 - 4 - 4 = -5
    // from the first step on, and stays there while the runner stands still.
    float cloudLaterX;
  } rows[] = {{0.0f, 10.0f, 3.0f, -7.0f}, {4.0f, 4.0f, 3.0f - 8.0f, -5.0f}};
  for (const Row& r : rows) {
    eng::Scene& s = *engine().scene();
    eng::Node* runner = s.createNode("RunnerMark");
    runner->setPosition({r.runnerStartX, 1.0f, 0.0f});
    eng::Node* cloud = s.createNode("Cloud");
    cloud->setPosition({3.0f, 8.0f, 20.0f});
    auto cc = std::make_unique<CloudCam>();
    cc->role = runner;
    cloud->attach(std::move(cc));
    te->frames(2);  // at least one fixed step
    EXPECT_NEAR(cloud->position().x, r.cloudFirstX, kEps) << r.runnerStartX;
    runner->setPosition({r.runnerLaterX, 5.0f, 0.0f});
    te->frames(2);
    EXPECT_NEAR(cloud->position().x, r.cloudLaterX, kEps) << r.runnerStartX;
    EXPECT_FLOAT_EQ(cloud->position().y, 8.0f);
    EXPECT_FLOAT_EQ(cloud->position().z, 20.0f);
  }
}

// ---- sensor ----

TEST_F(RunnerTest, SensorSideOfFlatBlockStopsDriveUntilItLeaves) {
  go();
  eng::Node* step1 = makeObject("Normal_step", {3.0f, 1.0f, 0.0f});
  auto* box = step1->addComponent<eng::BoxCollider>();
  box->size = {2.0f, 1.0f, 1.0f};
  // The block reaches from x 2 to 4, so a runner at 1.6 is left of its top face, and the overlap
  // counts as a side hit. That takes control away and clears vx and vz but keeps the upward 2.
  root->setPosition({1.6f, 1.0f, 0.0f});
  setV(15.0f, 2.0f, 0.5f);
  // Emptied so that the line checked below can only come from this overlap.
  engine().log().clearCaptured();
  sensor->onTriggerEnter(*box);
  EXPECT_FALSE(role->Controlled());
  EXPECT_EQ(v(), (eng::Vec3{0.0f, 2.0f, 0.0f}));
  ASSERT_FALSE(engine().log().captured().empty());
  EXPECT_EQ(engine().log().captured().back(), "ddddddddddddddddddddddddddd110");

  touch();
  EXPECT_EQ(v(), (eng::Vec3{0.0f, 15.0f, 0.0f}));

  // At x 2.5 the runner is above the top face, so the stay hook gives control back without waiting
  // for the exit.
  root->setPosition({2.5f, 2.5f, 0.0f});  // over the top now
  sensor->onTriggerStay(*box);
  EXPECT_TRUE(role->Controlled());
  root->setPosition({1.6f, 1.0f, 0.0f});
  sensor->onTriggerStay(*box);
  EXPECT_FALSE(role->Controlled());
  setV(3.0f, 0.0f);
  sensor->onTriggerStay(*box);
  EXPECT_FLOAT_EQ(v().x, 3.0f) << "only the first overlap stops the runner";
  sensor->onTriggerExit(*box);
  EXPECT_TRUE(role->Controlled());
}

TEST_F(RunnerTest, SensorIgnoresAllButNormal) {
  go();
  for (const char* name : {"Block_wall", "Wall", "normal_lowercase"}) {
    eng::Node* n = makeObject(name, {3.0f, 1.0f, 0.0f});
    auto* box = n->addComponent<eng::BoxCollider>();
    root->setPosition({1.6f, 1.0f, 0.0f});
    setV(15.0f, 0.0f);
    sensor->onTriggerEnter(*box);
    sensor->onTriggerStay(*box);
    EXPECT_TRUE(role->Controlled()) << name;
    EXPECT_FLOAT_EQ(v().x, 15.0f) << name;
    // Control is taken away by hand to show that leaving an object without "Normal" in its name
    // does not give it back. It is restored below for the next name.
    role->Controlled(false);
    sensor->onTriggerExit(*box);
    EXPECT_FALSE(role->Controlled()) << name;
    role->Controlled(true);
  }
}

// A box turned about z. The length runs along the sloping face and the thickness across it, both
// in the box's own unrotated axes.
struct RampCase {
  float degrees;
  float length;
  float thickness;
};

// Corners of a box of `length` x `thickness` centred at the origin and turned by `degrees`.
std::vector<eng::Vec3> corners(const RampCase& r) {
  // The independent answer for the geometry tests: half extents turned by the usual rotation
  // formula, without going through the sensor's bounds arithmetic.
  const float a = r.degrees * eng::kDegToRad;
  const float c = std::cos(a);
  const float s = std::sin(a);
  auto rot = [&](float x, float y) { return eng::Vec3{x * c - y * s, x * s + y * c, 0.0f}; };
  const float hx = r.length / 2.0f;
  const float hy = r.thickness / 2.0f;
  return {rot(-hx, hy), rot(hx, hy), rot(-hx, -hy), rot(hx, -hy)};  // top left, top right, bottom left, bottom right
}

Sensor::Points rampPoints(const RampCase& r) {
  const float a = r.degrees * eng::kDegToRad;
  // Absolute values make the bounds right for a falling slope too: at 340 degrees the sine is
  // negative, but the box is as wide and as high as at 20 degrees.
  const float c = std::fabs(std::cos(a));
  const float s = std::fabs(std::sin(a));
  const eng::Vec3 size{r.length, r.thickness, 1.0f};
  // The axis-aligned bounds of the turned box. For 6 x 0.5 at 20 degrees this is about 5.64 + 0.17
  // = 5.81 wide and 2.05 + 0.47 = 2.52 high. getOtherP works back from these bounds to the
  // corners.
  const eng::Vec3 aabb{r.length * c + r.thickness * s, r.length * s + r.thickness * c, 1.0f};
  return Sensor::getOtherP({0.0f, 0.0f, 0.0f}, aabb, Sensor::getH(size, a), Sensor::getW(size, a));
}

TEST(SensorGeometry, KeyPointsAreTheCornersBetweenZeroAndNinetyDegrees) {
  for (const RampCase& r : {RampCase{20.0f, 6.0f, 0.5f}, RampCase{45.0f, 3.0f, 1.0f}, RampCase{89.0f, 2.0f, 0.5f}}) {
    const Sensor::Points p = rampPoints(r);
    const std::vector<eng::Vec3> expected = corners(r);
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_NEAR(p[i].x, expected[i].x, 1e-4f) << r.degrees << " P" << i;
      EXPECT_NEAR(p[i].y, expected[i].y, 1e-4f) << r.degrees << " P" << i;
    }
  }
  // Unrotated, the same formulas give the bounds' corners bottom left, top right, bottom left, top right.
  const Sensor::Points flat = rampPoints({0.0f, 4.0f, 1.0f});
  EXPECT_EQ(flat[0], (eng::Vec3{-2.0f, -0.5f, 0.0f}));
  EXPECT_EQ(flat[1], (eng::Vec3{2.0f, 0.5f, 0.0f}));
  EXPECT_EQ(flat[2], (eng::Vec3{-2.0f, -0.5f, 0.0f}));
  EXPECT_EQ(flat[3], (eng::Vec3{2.0f, 0.5f, 0.0f}));
  EXPECT_EQ(Sensor::getH({1.0f, 2.0f, 1.0f}, 0.0f), 0.0f);
  EXPECT_EQ(Sensor::getW({1.0f, 2.0f, 1.0f}, 0.0f), 0.0f);
  // Off zero they are the thickness projected on the vertical and on the horizontal. A negative
  // angle still gives positive lengths.
  EXPECT_NEAR(Sensor::getH({1.0f, 2.0f, 1.0f}, -0.5f), 2.0f * std::cos(0.5f), 1e-6f);
  EXPECT_NEAR(Sensor::getW({1.0f, 2.0f, 1.0f}, -0.5f), 2.0f * std::sin(0.5f), 1e-6f);
}

TEST(SensorGeometry, ProbePoint) {
  // Bounds of 1 x 1 make the radius 0.5. The last two numbers are the centre offset, which counts
  // only when the surface is tilted.
  const Sensor::PlayerShape ball{{1.0f, 2.0f, 3.0f}, 1.0f, 1.0f, 0.1f, -0.2f};
  const eng::Vec3 flat = Sensor::getPlayerP(ball, 0.0f, true);
  EXPECT_EQ(flat, (eng::Vec3{1.0f, 1.5f, 3.0f})) << "bottom of the bounds, no centre offset";
  const float a = 0.5f;
  const eng::Vec3 tilted = Sensor::getPlayerP(ball, a, true);
  // The probe is the ball's point nearest the slope: from the centre, one radius along (sin a,
  // -cos a), which is straight into the face, with the centre offset added afterwards.
  EXPECT_NEAR(tilted.x, 1.0f + 0.5f * std::sin(a) + 0.1f, 1e-6f);
  EXPECT_NEAR(tilted.y, 2.0f - 0.5f * std::cos(a) - 0.2f, 1e-6f);
  EXPECT_FLOAT_EQ(tilted.z, 3.0f);
}

TEST(SensorGeometry, TopFaceTest) {
  const float r = 0.5f;
  // flat block centred at (5, 0): top face from x 3 to 7 at y 0.5
  const Sensor::Points flat = Sensor::getOtherP({5.0f, 0.0f, 0.0f}, {4.0f, 1.0f, 1.0f}, 0.0f, 0.0f);
  // a 20 degree ramp, 6 long and 0.5 thick, centred at the origin
  const RampCase ramp{20.0f, 6.0f, 0.5f};
  const float a = ramp.degrees * eng::kDegToRad;
  const Sensor::Points rp = rampPoints(ramp);
  // A resting ball has its centre half the thickness plus one radius from the ramp's middle, 0.25
  // + 0.5 = 0.75, measured along the face's normal (-sin a, cos a). That is about (-0.26, 0.70).
  const eng::Vec3 onFace{-(ramp.thickness / 2.0f + r) * std::sin(a), (ramp.thickness / 2.0f + r) * std::cos(a), 0.0f};
  // a slope falling in the running direction (340 degrees), reaching the test as reported
  const RampCase fall{340.0f, 6.0f, 0.5f};
  const float fa = fall.degrees * eng::kDegToRad;
  const Sensor::Points fp = rampPoints(fall);
  const float fr = (fall.thickness / 2.0f + r);
  const eng::Vec3 onFalling{-fr * std::sin(fa), fr * std::cos(fa), 0.0f};

  struct Row {
    const char* what;
    const Sensor::Points* points;
    float angle;
    eng::Vec3 centre;
    float sensorY;
    bool side;
  };
  // `side` true means the runner is beside the block and not on its top face. The limits belong to
  // the side: x exactly 3 on the flat block, and a sensor exactly at the bottom of the bounds,
  // both answer true. Lowering the resting ball by 0.3 puts its probe point under the face, which
  // also turns the answer to true.
  const Row rows[] = {
      {"flat, resting on top", &flat, 0.0f, {5.0f, 1.0f, 0.0f}, 0.9f, false},
      {"flat, left of the left edge", &flat, 0.0f, {2.8f, 1.0f, 0.0f}, 0.9f, true},
      {"flat, exactly at the left edge", &flat, 0.0f, {3.0f, 1.0f, 0.0f}, 0.9f, true},
      {"flat, past the right edge", &flat, 0.0f, {7.2f, 1.0f, 0.0f}, 0.9f, true},
      {"flat, sensor exactly at the bounds bottom", &flat, 0.0f, {5.0f, 1.0f, 0.0f}, -0.5f, true},
      {"ramp 20, resting on the face", &rp, a, onFace, 0.0f, false},
      {"ramp 20, resting on the face further up", &rp, a, onFace + eng::Vec3{std::cos(a), std::sin(a), 0.0f}, 0.0f, false},
      {"ramp 20, ball below the face", &rp, a, onFace - eng::Vec3{0.0f, 0.3f, 0.0f}, 0.0f, true},
      {"ramp 20, from below left of P0", &rp, a, {rp[0].x - 1.0f, rp[0].y, 0.0f}, 0.0f, true},
      {"falling slope 340, resting on it", &fp, fa, onFalling, 0.0f, true},
  };
  for (const Row& row : rows) {
    const Sensor::PlayerShape ball{row.centre, 2.0f * r, 2.0f * r, 0.0f, 0.0f};
    EXPECT_EQ(Sensor::isIn(*row.points, row.angle, ball, row.sensorY), row.side) << row.what;
  }
}

TEST_F(RunnerTest, SensorOnRotatedRampInScene) {
  go();
  eng::Node* ramp = makeObject("Normal_ramp", {0.0f, 0.0f, 0.0f}, 20.0f);
  auto* box = ramp->addComponent<eng::BoxCollider>();
  box->size = {6.0f, 0.5f, 1.0f};
  const float a = 20.0f * eng::kDegToRad;
  // The same resting place as in the geometry test, 0.75 from the ramp's middle along its normal,
  // but now the angle and bounds come from a real collider in the scene.
  root->setPosition({-0.75f * std::sin(a), 0.75f * std::cos(a), 0.0f});
  sensor->onTriggerEnter(*box);
  EXPECT_TRUE(role->Controlled()) << "resting on the ramp's face";
  // Left of the ramp's lowest corner and under its face, so the stay hook has to take control away
  // although the enter hook had left it on.
  root->setPosition({-4.0f, -1.0f, 0.0f});
  sensor->onTriggerStay(*box);
  EXPECT_FALSE(role->Controlled()) << "approached from below";
}

// The shipped skin model carries the wrapper and the six states.
TEST(RunnerAssets, SkinModelHoldsTheSixStates) {
  test::TestEngine te(RUNNER_ASSETS);
  eng::registerRenderComponents();
  registerRunnerComponents();
  eng::Scene scene("check");
  const eng::Template* t = te.engine->resources().loadTemplate("roles/r1");
  ASSERT_NE(t, nullptr);
  eng::Node* model = t->instantiate(scene, nullptr);
  ASSERT_NE(model->getComponent<RoleAnim>(), nullptr);
  const auto* animator = model->getComponent<eng::Animator>();
  ASSERT_NE(animator, nullptr);
  struct Row {
    const char* name;
    bool loop;
  } rows[] = {{"running", true}, {"jump", false}, {"airhike", false}, {"down", true}, {"ground", false}, {"die", false}};
  // States that do not loop end and hand over: "jump" to "down", "ground" to "running", "die" to
  // the fail panel. "running" and "down" last until something else happens, so they have to loop.
  for (const Row& r : rows) {
    const auto it = std::find_if(animator->states.begin(), animator->states.end(),
                                 [&](const eng::AnimState& s) { return s.name == r.name; });
    // Fatal on purpose, because the iterator is dereferenced next.
    ASSERT_NE(it, animator->states.end()) << r.name;
    EXPECT_EQ(it->loop, r.loop) << r.name;
  }
  const eng::Template* runner = te.engine->resources().loadTemplate("prefabs/Runner");
  ASSERT_NE(runner, nullptr);
  scene.destroyAll();
}

}  // namespace

// ---- the runner template under real physics ----

// The shipped runner template on a floor under the level gravity of docs/RUNNER.md.
class RunnerPhysicsTest : public ::testing::Test {
 protected:
  // Added to the runner's own speed changes. For a tapped jump the assist takes 0.24 a step, or 12
  // a second, so the runner slows by 27 a second while rising.
  static constexpr float kGravity = -15.0f;

  void SetUp() override {
    DataCenter::resetForTests();
    comm::GameData::resetForTests();
    AdManager::resetForTests();
    utils::VibratorManage::resetForTests();
    te = std::make_unique<test::TestEngine>(RUNNER_TEST_ASSETS "/game/runner");
    registerRunnerComponents();
    engine().startFirstScene("Empty");
    engine().physics().setGravity({0.0f, kGravity, 0.0f});
    DataCenter::Init();
    comm::GameData::InitUserInfo();
    eng::Scene& s = *engine().scene();
    eng::Node* levelNode = s.createNode("GameSceneStub");
    levelNode->setActive(false);
    game = levelNode->addComponent<GameScene>();
    GameScene::setInstanceForTests(game);
    // Its top is at y 0 and it runs from x -10 to 50, long enough for the tests that stay on it. A
    // ball of radius 0.5 rests on it with its centre at 0.5.
    floor = solid("Normal_floor", {20.0f, -0.5f, 0.0f}, {60.0f, 1.0f, 4.0f});

    // The template comes from the shipped assets, while the engine itself runs on the test assets,
    // so a second resource store is needed.
    shipped = std::make_unique<eng::Resources>(RUNNER_ASSETS);
    const eng::Template* t = shipped->loadTemplate("prefabs/Runner");
    ASSERT_NE(t, nullptr);
    root = t->instantiate(s, nullptr);
    root->setPosition({0.0f, 0.5f, 0.0f});
    role = root->getComponent<RoleManager>();
    ASSERT_NE(role, nullptr);
    te->frames(2);
    ASSERT_NE(role->roleAnim.get(), nullptr);
  }
  void TearDown() override {
    // The engine with the runner made from the template goes before the resources the template
    // came from. Member order alone would destroy `shipped` first.
    GameScene::setInstanceForTests(nullptr);
    te.reset();
    shipped.reset();
    DataCenter::resetForTests();
    comm::GameData::resetForTests();
  }
  eng::Engine& engine() { return *te->engine; }
  eng::Node* solid(const std::string& name, eng::Vec3 position, eng::Vec3 size) {
    eng::Node* n = engine().scene()->createNode(name);
    n->setPosition(position);
    n->addComponent<eng::BoxCollider>()->size = size;
    return n;
  }
  void go() {
    game->startGo = true;
    role->StartGame();
  }
  std::string state() { return role->roleAnim->playName.value_or("<absent>"); }
  /// A press and release within the next frame.
  void tap() {
    // Both are queued, so the next frame sees a press and its release, and the jump rises without
    // any boost from a hold.
    engine().input().queuedDown = true;
    engine().input().queuedUp = true;
  }

  std::unique_ptr<test::TestEngine> te;
  std::unique_ptr<eng::Resources> shipped;
  GameScene* game = nullptr;
  eng::Node* floor = nullptr;
  eng::Node* root = nullptr;
  RoleManager* role = nullptr;
};

TEST_F(RunnerPhysicsTest, RunsOnTheFloorAndJumps) {
  go();
  te->frames(60);
  // 60 frames are one second at speed 15; the tolerance covers the start.
  EXPECT_NEAR(root->position().x, 15.0f, 1.0f);
  EXPECT_NEAR(root->position().y, 0.5f, 0.05f);
  EXPECT_EQ(state(), "running");
  EXPECT_TRUE(role->Controlled()) << "the sensor does not see the floor it runs on";

  tap();
  float apex = 0.0f;
  bool landed = false;
  for (int i = 0; i < 90; ++i) {
    te->frames(1);
    apex = std::max(apex, root->position().y - 0.5f);
    // The first frames are left out so that "running" from before the jump is not taken for the
    // landing.
    if (i > 5 && state() == "running") landed = true;
  }
  // With 6 up and 27 a second of slowing, the top is near 36 / 54 = 0.67. Without the assist it
  // would be 36 / 30 = 1.2, which the upper limit rejects.
  EXPECT_GT(apex, 0.45f);
  EXPECT_LT(apex, 0.8f);
  EXPECT_TRUE(landed);
  EXPECT_EQ(role->dumpJumpNum(), 0);
  EXPECT_NEAR(root->position().y, 0.5f, 0.05f);
}

TEST_F(RunnerPhysicsTest, DoubleJumpClearsAOneUnitStep) {
  solid("Normal_step", {19.0f, 0.5f, 0.0f}, {22.0f, 1.0f, 4.0f});  // top at 1, left side at x 8
  go();
  // first touch about 6.5 units before the step, the second near the top of the first jump
  while (root->position().x < 1.5f) te->frames(1);
  tap();
  // After 8 frames the first jump is about 0.56 up and still rising. The second sets vy to 7 and
  // adds up to 49 / 54 = 0.91, enough for the step of 1 that a single jump of 0.67 cannot reach.
  te->frames(8);
  tap();
  te->frames(84);
  EXPECT_GT(root->position().x, 12.0f);
  EXPECT_NEAR(root->position().y, 1.5f, 0.05f) << "on the step";
  EXPECT_EQ(state(), "running");
  EXPECT_TRUE(role->Controlled());
}

TEST_F(RunnerPhysicsTest, WallStopsTheRunnerAndAStraightJumpClimbsIt) {
  solid("Normal_wall", {18.0f, 1.0f, 0.0f}, {20.0f, 2.0f, 4.0f});  // top at 2, left side at x 8
  go();
  te->frames(60);
  EXPECT_FALSE(role->Controlled());
  EXPECT_LT(root->position().x, 7.6f);
  // The ball of radius 0.5 stops against the side at x 8, so its centre ends up near 7.5.
  EXPECT_GT(root->position().x, 7.0f);
  EXPECT_NEAR(role->dumpVelocity().x, 0.0f, 0.05f);
  const bool logged = std::any_of(engine().log().captured().begin(), engine().log().captured().end(),
                                  [](const std::string& l) { return l == "ddddddddddddddddddddddddddd110"; });
  EXPECT_TRUE(logged);

  // Without control the jump is 15 straight up, which can rise about 225 / 54 = 4.2 and so clears
  // the top at 2. Once the sensor is free of the side, control comes back and the forward speed
  // carries the runner onto the wall.
  tap();
  te->frames(80);
  EXPECT_GT(root->position().x, 9.0f);
  EXPECT_NEAR(root->position().y, 2.5f, 0.05f) << "on the wall";
  EXPECT_TRUE(role->Controlled());
}

// A floor built of pieces glued end to end is one floor to the runner: it keeps running across
// the seams, and falls only where the last piece ends.
TEST_F(RunnerPhysicsTest, SeamsBetweenFloorPiecesAreNotLedges) {
  // The long floor would lie under the gaps and the end, so it is replaced, and one frame is run
  // before the start for the change to take hold.
  engine().scene()->destroy(floor);
  solid("Normal_floor", {-2.0f, -0.5f, 0.0f}, {16.0f, 1.0f, 4.0f});  // x -10 .. 6
  solid("Normal_floor", {9.0f, -0.5f, 0.0f}, {6.0f, 1.0f, 4.0f});    // 6 .. 12
  solid("Normal_floor", {15.0f, -0.5f, 0.0f}, {6.0f, 1.0f, 4.0f});   // 12 .. 18
  te->frames(1);
  go();
  int downOnFloor = 0;
  bool fellAtTheEnd = false;
  for (int i = 0; i < 120; ++i) {
    te->frames(1);
    const float x = root->position().x;
    // The last piece ends at x 18. Up to one ball radius before that, 17.5, a single frame in
    // "down" means that leaving one piece was taken for an edge although the next was already
    // underfoot.
    if (state() == "down" && x < 17.5f) ++downOnFloor;
    if (state() == "down" && x > 17.5f) fellAtTheEnd = true;
  }
  EXPECT_EQ(downOnFloor, 0);
  EXPECT_TRUE(fellAtTheEnd);
}
