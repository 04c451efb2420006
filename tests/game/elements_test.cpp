#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <string>
#include <vector>

#include "elements/BlockBallItem.h"
#include "elements/ElementManage.h"
#include "elements/MapRules.h"
#include "elements/PointMove.h"
#include "elements/RotationMove.h"
#include "elements/RunnerProbe.h"
#include "elements/Seesaw.h"
#include "eng/Animator.h"
#include "eng/Engine.h"
#include "eng/Node.h"
#include "eng/Physics.h"
#include "eng/Scene.h"
#include "support/TestEngine.h"

namespace {

constexpr const char* kAssets = RUNNER_TEST_ASSETS "/game/elements";

// A level scene without a runner: the runner's position is whatever the test says.
struct ElementsTest : ::testing::Test {
  void SetUp() override {
    ElementManage::destroy();
    // No body is about in these scenes: with the activity window a mover would leave its node
    // unwritten. The test of far movers below turns it back on.
    eng.engine->physics().activityWindow = false;
    eng.engine->startFirstScene("Empty");
    RunnerProbe::setOverride([this](eng::Vec3& out) {
      if (!runnerExists) return false;
      out = runner;
      return true;
    });
  }
  void TearDown() override {
    RunnerProbe::setOverride({});
    ElementManage::destroy();
  }
  eng::Scene& scene() { return *eng.engine->scene(); }
  eng::Node* node(const std::string& name, eng::Node* parent = nullptr, eng::Vec3 pos = {}) {
    eng::Node* n = scene().createNode(name, parent);
    n->setLocalPosition(pos);
    return n;
  }
  // A way-point at world x with a speed in units per second (the length of its scale).
  eng::Node* wayPoint(eng::Node* point, float x, float speed) {
    eng::Node* w = node("wp", point, eng::Vec3{x - point->position().x, 0.0f, 0.0f});
    w->setLocalScale({speed, 0.0f, 0.0f});
    return w;
  }
  eng::Node* rotator(const std::vector<std::string>& angles, float startZ = 0.0f) {
    eng::Node* r = node("Rot");
    r->setLocalEulerAngles({0.0f, 0.0f, startZ});
    eng::Node* list = node("rotation", r);
    for (const std::string& a : angles) node(a, list);
    return r;
  }
  eng::Node* ball(eng::Node* group, float markerX) {
    eng::Node* b = node("BlockBall", group, {10.0f, 5.0f, 0.0f});
    b->addComponent<eng::RigidBody>();
    b->addComponent<eng::SphereCollider>();
    node("start", b, {markerX - 10.0f, -5.0f, 0.0f});
    return b;
  }
  eng::Node* seesaw(eng::Node* group, const std::string& name) {
    eng::Node* s = node(name, group, {20.0f, 0.0f, 0.0f});
    eng::Node* board = node("Normal", s);
    board->addComponent<eng::RigidBody>();
    board->addComponent<eng::BoxCollider>()->size = {6.0f, 0.5f, 2.0f};
    board->addComponent<eng::HingeJoint>();
    return s;
  }

  test::TestEngine eng{kAssets};
  eng::Vec3 runner{};
  bool runnerExists = true;
};

// --- Far movers --------------------------------------------------------------------------------

// A way-point mover with a plank and a rotator with an arm, both far out at x 300, and a kinematic
// ball or the camera coming toward them from x 0 at 30 u/s and staying at x 300. With the
// activity window the movers sleep out of the update pass while far (meanwhile the rotator is
// started, the mover revived, the time scale changes and the clock stops) and leave their nodes
// alone; once near, each node must hold what it holds with the window off (written every frame),
// to the bit, at every frame: a catch-up that missed a frame or took one too many would show.
TEST_F(ElementsTest, AFarMoverComingNearIsWhereAnAlwaysWrittenOneWouldBe) {
  struct Frame {
    eng::Vec3 moverPos, plankPos, rotEuler, armPos;
    uint32_t moverVersion, rotVersion;
    bool moverAsleep, rotAsleep;
  };
  const auto play = [this](bool window, bool byCamera) {
    ElementManage::destroy();
    eng.engine->physics().activityWindow = window;
    eng.engine->startFirstScene("Empty");
    eng::Node* ball = node("Ball", nullptr, {byCamera ? -1000.0f : 0.0f, 0.0f, 0.0f});
    ball->addComponent<eng::RigidBody>()->isKinematic = true;
    ball->addComponent<eng::SphereCollider>();
    eng::Node* mover = node("Mover", nullptr, {300.0f, 0.0f, 0.0f});
    eng::Node* point = node("point", mover);
    wayPoint(point, 300.0f, 7.3f);
    wayPoint(point, 262.5f, 11.7f);
    node("Plank", mover, {0.0f, -1.0f, 0.0f})->addComponent<eng::BoxCollider>()->size = {6.0f, 0.5f, 2.0f};
    auto* m = mover->addComponent<PointMove>();
    eng::Node* rot = rotator({"90_33.3", "-17.5_51.1", "40_12.9"});
    rot->setLocalPosition({320.0f, 2.0f, 0.0f});
    eng::Node* arm = node("Arm", rot, {3.0f, 0.0f, 0.0f});
    arm->addComponent<eng::BoxCollider>()->size = {4.0f, 0.5f, 1.0f};
    auto* r = rot->addComponent<RotationMove>();
    eng.frames(1);
    m->play();
    std::vector<Frame> out;
    for (int f = 1; f <= 700; ++f) {
      const float x = std::min(static_cast<float>(f) * 0.5f, 300.0f);
      if (byCamera)
        eng::Animator::setIdleView(x - 40.0f, x + 40.0f);
      else
        ball->setPosition({x, 0.0f, 0.0f});
      // While they are far: the rotator starts late, the mover is put back to its start, the
      // game runs slower and faster for a while and stops for a few frames.
      if (f == 37) r->play();
      if (f == 151) m->revive();
      if (f >= 60 && f < 240) eng::Time::setTimeScale(0.3f + static_cast<float>(f % 7) * 0.25f);
      if (f == 240) eng::Time::setTimeScale(1.0f);
      eng::Time::setPaused(f >= 100 && f < 110);
      eng.frames(1);
      out.push_back({mover->position(), mover->child(1)->position(), rot->localEulerAngles(), arm->position(),
                     mover->transformVersion(), rot->transformVersion(), scene().asleep(*m), scene().asleep(*r)});
    }
    eng::Animator::clearIdleView();
    eng::Time::setPaused(false);
    return out;
  };
  const auto same = [](eng::Vec3 a, eng::Vec3 b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  for (bool byCamera : {false, true}) {
    SCOPED_TRACE(byCamera ? "the camera comes near" : "a body comes near");
    const std::vector<Frame> written = play(false, byCamera);
    const std::vector<Frame> far = play(true, byCamera);
    // Far away at first: they are out of the update pass and their nodes are left alone (the
    // way-point mover's was written by its revive).
    EXPECT_TRUE(far[200].moverAsleep && far[200].rotAsleep);
    EXPECT_FALSE(written[200].moverAsleep || written[200].rotAsleep);
    EXPECT_EQ(far[140].moverVersion, far[0].moverVersion);
    EXPECT_EQ(far[200].rotVersion, far[0].rotVersion);
    EXPECT_FALSE(same(far[140].moverPos, written[140].moverPos));
    EXPECT_FALSE(far.back().moverAsleep || far.back().rotAsleep);
    // Every frame a node is written (the first write as it comes near included), and every frame
    // from x 290 on, where both movers are near whichever came: the same bits.
    int checked = 0;
    for (size_t f = 1; f < far.size(); ++f) {
      const bool late = static_cast<float>(f + 1) * 0.5f >= 290.0f;
      if (late || far[f].moverVersion != far[f - 1].moverVersion) {
        ++checked;
        ASSERT_TRUE(same(far[f].moverPos, written[f].moverPos)) << "frame " << f;
        ASSERT_TRUE(same(far[f].plankPos, written[f].plankPos)) << "frame " << f;
      }
      if (late || far[f].rotVersion != far[f - 1].rotVersion) {
        ++checked;
        ASSERT_TRUE(same(far[f].rotEuler, written[f].rotEuler)) << "frame " << f;
        ASSERT_TRUE(same(far[f].armPos, written[f].armPos)) << "frame " << f;
      }
    }
    EXPECT_GT(checked, 200);
  }
}

// A rotator held by a marker at x 100, turning about x 200, and the runner (a kinematic ball)
// coming from x 0 to 300 and going back to 150. It sleeps while the runner is far before the
// marker (held: it must not turn meanwhile) and far past the rotator (it turns all along), and
// its node must hold what it holds when it is updated every frame, to the bit.
TEST_F(ElementsTest, ARotatorHeldByItsMarkerSleepsAndTurnsAsAnAlwaysUpdatedOneWould) {
  struct Frame {
    eng::Vec3 euler, armPos;
    uint32_t version;
    bool asleep;
  };
  const auto play = [this](bool window) {
    ElementManage::destroy();
    eng.engine->physics().activityWindow = window;
    eng.engine->startFirstScene("Empty");
    eng::Node* ball = node("Ball");
    ball->addComponent<eng::RigidBody>()->isKinematic = true;
    ball->addComponent<eng::SphereCollider>();
    eng::Node* rot = rotator({"90_33.3", "-17.5_51.1", "40_12.9"});
    rot->setLocalPosition({200.0f, 2.0f, 0.0f});
    node("startm", rot, {-100.0f, -2.0f, 0.0f});
    eng::Node* arm = node("Arm", rot, {3.0f, 0.0f, 0.0f});
    arm->addComponent<eng::BoxCollider>()->size = {4.0f, 0.5f, 1.0f};
    auto* r = rot->addComponent<RotationMove>();
    runner = {};
    eng.frames(1);
    r->play();
    std::vector<Frame> out;
    for (int f = 1; f <= 900; ++f) {
      runner.x = f <= 600 ? static_cast<float>(f) * 0.5f : 300.0f - static_cast<float>(f - 600) * 0.5f;
      ball->setPosition(runner);
      eng.frames(1);
      out.push_back({rot->localEulerAngles(), arm->position(), rot->transformVersion(), scene().asleep(*r)});
    }
    return out;
  };
  const auto same = [](eng::Vec3 a, eng::Vec3 b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  const std::vector<Frame> always = play(false);
  const std::vector<Frame> far = play(true);
  EXPECT_TRUE(far[40].asleep);   // held, far before the marker
  EXPECT_TRUE(far[560].asleep);  // turning, far past the rotator
  EXPECT_FALSE(far[899].asleep);
  EXPECT_FALSE(always[40].asleep || always[560].asleep);
  EXPECT_FALSE(same(always[560].euler, always[0].euler));
  int checked = 0;
  for (size_t f = 1; f < far.size(); ++f) {
    if (far[f].asleep && far[f].version == far[f - 1].version) continue;
    ++checked;
    ASSERT_TRUE(same(far[f].euler, always[f].euler)) << "frame " << f;
    ASSERT_TRUE(same(far[f].armPos, always[f].armPos)) << "frame " << f;
  }
  EXPECT_GT(checked, 400);
}

// --- PointMove -------------------------------------------------------------------------------

TEST_F(ElementsTest, WayPointMoverPingPongsWithOneFrameRests) {
  // Speed 60 u/s is one unit per frame of 1/60 s.
  eng::Node* mover = node("Mover");
  eng::Node* point = node("point", mover);
  wayPoint(point, 2.0f, 60.0f);
  wayPoint(point, 4.0f, 60.0f);
  auto* m = mover->addComponent<PointMove>();
  eng.frames(1);
  EXPECT_FALSE(m->isPlay);
  EXPECT_EQ(mover->position().x, 0.0f);  // idle until played
  m->play();
  // start 0, A 2 (rest), B 4 (rest), A 2 (rest), B ...
  const std::vector<float> xs{1, 2, 2, 3, 4, 4, 3, 2, 2, 3, 4, 4, 3};
  const std::vector<int> indices{0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 1, 0, 0};
  for (size_t f = 0; f < xs.size(); ++f) {
    eng.frames(1);
    EXPECT_FLOAT_EQ(mover->position().x, xs[f]) << "frame " << f;
    EXPECT_EQ(m->index, indices[f]) << "frame " << f;
  }
}

TEST_F(ElementsTest, WayPointMoverThroughThreePointsVisitsEndsOnce) {
  eng::Node* mover = node("Mover");
  eng::Node* point = node("point", mover);
  wayPoint(point, 0.0f, 60.0f);  // way-point 0 on the start position: a rest at once
  wayPoint(point, 1.0f, 60.0f);
  wayPoint(point, 2.0f, 120.0f);
  auto* m = mover->addComponent<PointMove>();
  eng.frames(1);
  m->play();
  const std::vector<float> xs{0, 1, 1, 2, 2, 1, 1, 0, 0, 1};
  for (size_t f = 0; f < xs.size(); ++f) {
    eng.frames(1);
    EXPECT_FLOAT_EQ(mover->position().x, xs[f]) << "frame " << f;
  }
}

TEST_F(ElementsTest, WayPointMoverSpeedIsScaleLengthAndTimeScaleZeroHoldsIt) {
  eng::Node* mover = node("Mover");
  eng::Node* point = node("point", mover);
  eng::Node* w = wayPoint(point, 100.0f, 1.0f);
  w->setLocalScale({1.0f, 1.0f, 1.0f});  // sqrt(3) u/s
  wayPoint(point, 0.0f, 1.0f);
  auto* m = mover->addComponent<PointMove>();
  eng.frames(1);
  m->play();
  eng.frames(60);
  EXPECT_NEAR(mover->position().x, 1.7320508f, 1e-3f);
  EXPECT_NEAR(m->speedList[0], 1.7320508f, 1e-6f);
  eng::Time::setTimeScale(0.0f);
  eng.frames(30);
  EXPECT_NEAR(mover->position().x, 1.7320508f, 1e-3f);
  EXPECT_EQ(m->index, 0);
  eng::Time::setTimeScale(1.0f);
}

TEST_F(ElementsTest, WayPointMoverReviveReturnsToStartInTheSameFrame) {
  eng::Node* mover = node("Mover", nullptr, {1.0f, 2.0f, 3.0f});
  eng::Node* point = node("point", mover);
  wayPoint(point, 10.0f, 60.0f);
  wayPoint(point, 20.0f, 60.0f);
  auto* m = mover->addComponent<PointMove>();
  eng.frames(1);
  m->play();
  eng.frames(5);
  EXPECT_FLOAT_EQ(mover->position().x, 6.0f);
  m->revive();
  EXPECT_EQ(mover->position(), (eng::Vec3{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(m->index, 0);
  EXPECT_EQ(m->addInx, 1);
  eng.frames(1);
  EXPECT_FLOAT_EQ(mover->position().x, 2.0f);  // heading for way-point 0 again
}

// --- RotationMove ----------------------------------------------------------------------------

TEST_F(ElementsTest, RotatorWithOneAngleNodeTurnsOnceAndStops) {
  eng::Node* r = rotator({"90_45"});
  auto* m = r->addComponent<RotationMove>();
  eng.frames(1);
  m->play();
  eng.frames(60);
  EXPECT_NEAR(r->localEulerAngles().z, 45.0f, 0.01f);
  eng.frames(62);  // two seconds in all, plus the stepping frame
  EXPECT_FLOAT_EQ(r->localEulerAngles().z, 90.0f);
  EXPECT_FALSE(m->isPlay);
  eng.frames(30);
  EXPECT_FLOAT_EQ(r->localEulerAngles().z, 90.0f);
  m->revive();
  EXPECT_FLOAT_EQ(r->localEulerAngles().z, 0.0f);
  EXPECT_TRUE(m->isPlay);
}

TEST_F(ElementsTest, RotatorWithTwoAngleNodesVisitsEachOnceThenStops) {
  eng::Node* r = rotator({"30_1800", "60_1800"});  // 30 degrees per frame
  auto* m = r->addComponent<RotationMove>();
  eng.frames(1);
  m->play();
  const std::vector<float> zs{30, 30, 60, 60, 60, 60};
  const std::vector<bool> playing{true, true, true, false, false, false};
  for (size_t f = 0; f < zs.size(); ++f) {
    eng.frames(1);
    EXPECT_FLOAT_EQ(m->moveR.z, zs[f]) << "frame " << f;
    EXPECT_EQ(m->isPlay, playing[f]) << "frame " << f;
  }
  m->play();  // played again without a revive: stays on its last angle
  eng.frames(3);
  EXPECT_FLOAT_EQ(m->moveR.z, 60.0f);
}

TEST_F(ElementsTest, RotatorWithThreeAngleNodesSwingsForEver) {
  eng::Node* r = rotator({"0_2700", "45_2700", "90_2700"});  // 45 degrees per frame
  auto* m = r->addComponent<RotationMove>();
  eng.frames(1);
  m->play();
  const std::vector<float> zs{0, 45, 45, 90, 90, 45, 45, 0, 0, 45, 45, 90};
  for (size_t f = 0; f < zs.size(); ++f) {
    eng.frames(1);
    EXPECT_FLOAT_EQ(m->moveR.z, zs[f]) << "frame " << f;
  }
  EXPECT_TRUE(m->isPlay);
}

TEST_F(ElementsTest, RotatorTurnsFrom350ToMinus10ThroughAWholeTurn) {
  eng::Node* r = rotator({"-10_3600"}, 350.0f);  // 60 degrees per frame
  auto* m = r->addComponent<RotationMove>();
  eng.frames(1);
  EXPECT_FLOAT_EQ(m->oldR.z, 350.0f);
  m->play();
  eng.frames(3);
  EXPECT_FLOAT_EQ(m->moveR.z, 170.0f);  // half-way, not near 0
  EXPECT_NEAR(r->localEulerAngles().z, 170.0f, 1e-3f);
  eng.frames(3);
  EXPECT_FLOAT_EQ(m->moveR.z, -10.0f);
  EXPECT_NEAR(r->localEulerAngles().z, 350.0f, 1e-3f);
}

TEST_F(ElementsTest, RotatorTargetKeepsTheAngleNodesXAndY) {
  eng::Node* r = rotator({"90_5400"});
  r->setLocalEulerAngles({0.0f, 0.0f, 0.0f});
  r->findChild("rotation")->child(0)->setLocalEulerAngles({30.0f, 60.0f, 0.0f});
  auto* m = r->addComponent<RotationMove>();
  eng.frames(1);
  EXPECT_EQ(m->moveList[0], (eng::Vec3{30.0f, 60.0f, 90.0f}));
  EXPECT_FLOAT_EQ(m->speedList[0], 5400.0f);
}

TEST_F(ElementsTest, RotatorWithStartMarkerWaitsForTheRunner) {
  eng::Node* r = rotator({"90_2700"});
  node("startm", r, {5.0f, 0.0f, 0.0f});
  auto* m = r->addComponent<RotationMove>();
  eng.frames(1);
  m->play();
  runner = {4.9f, 0.0f, 0.0f};
  eng.frames(10);
  EXPECT_FLOAT_EQ(m->moveR.z, 0.0f);
  runnerExists = false;  // no runner: still held
  eng.frames(5);
  EXPECT_FLOAT_EQ(m->moveR.z, 0.0f);
  runnerExists = true;
  runner = {5.0f, 0.0f, 0.0f};
  eng.frames(1);
  EXPECT_FLOAT_EQ(m->moveR.z, 45.0f);  // first leg starts at once
  m->revive();
  runner = {0.0f, 0.0f, 0.0f};
  eng.frames(5);
  EXPECT_FLOAT_EQ(m->moveR.z, 0.0f);  // waits again after a revive
}

TEST(RotationMoveNames, AngleNamesAreTwoPlainNumbers) {
  struct Case {
    const char* name;
    bool ok;
    float z;
    float speed;
  };
  const Case cases[] = {
      {"90_45", true, 90.0f, 45.0f},  {"-10_30.5", true, -10.0f, 30.5f}, {"+5_1_extra", true, 5.0f, 1.0f},
      {"0.5_.5", true, 0.5f, 0.5f},   {"90", false, 0, 0},               {"90_", false, 0, 0},
      {"_45", false, 0, 0},           {"a_45", false, 0, 0},             {"90_4x", false, 0, 0},
      {"1e2_3", false, 0, 0},         {"", false, 0, 0},                 {"90__45", false, 0, 0},
  };
  for (const Case& c : cases) {
    float z = -1.0f;
    float speed = -1.0f;
    EXPECT_EQ(RotationMove::parseAngleName(c.name, z, speed), c.ok) << c.name;
    if (c.ok) {
      EXPECT_FLOAT_EQ(z, c.z) << c.name;
      EXPECT_FLOAT_EQ(speed, c.speed) << c.name;
    }
  }
}

// --- BlockBallItem and Seesaw ----------------------------------------------------------------

TEST_F(ElementsTest, BallDropsOnlyWhenArmedAndTheRunnerPassesItsMarker) {
  eng::Node* group = node("Block");
  eng::Node* b = ball(group, 3.0f);
  ElementManage::setElement(group);
  eng.frames(1);
  auto* item = b->getComponent<BlockBallItem>();
  ASSERT_NE(item, nullptr);
  eng::RigidBody* body = b->getComponent<eng::RigidBody>();
  EXPECT_FALSE(body->useGravity());
  runner = {50.0f, -100.0f, 0.0f};  // beyond the marker but not armed
  eng.frames(5);
  EXPECT_FALSE(body->useGravity());
  ElementManage::play();
  EXPECT_TRUE(item->isPlay);
  runnerExists = false;
  eng.frames(3);
  EXPECT_FALSE(body->useGravity());
  runnerExists = true;
  runner = {2.99f, 100.0f, 0.0f};
  eng.frames(3);
  EXPECT_FALSE(body->useGravity());
  runner = {3.0f, 100.0f, 0.0f};  // x only, whatever the heights
  eng.frames(1);
  EXPECT_TRUE(body->useGravity());
  eng.frames(20);
  EXPECT_LT(b->position().y, 5.0f);
}

TEST_F(ElementsTest, RevivedBallIsBackAtRestAndStillArmed) {
  eng::Node* group = node("Block");
  eng::Node* b = ball(group, 3.0f);
  ElementManage::setElement(group);
  eng.frames(1);
  eng::RigidBody* body = b->getComponent<eng::RigidBody>();
  ElementManage::play();
  runner = {3.0f, 0.0f, 0.0f};
  eng.frames(20);
  ASSERT_LT(b->position().y, 5.0f);
  runner = {0.0f, 0.0f, 0.0f};  // the relive point lies before the marker
  ElementManage::revive();
  EXPECT_FALSE(body->useGravity());
  EXPECT_EQ(body->velocity(), (eng::Vec3{}));
  EXPECT_EQ(b->position(), (eng::Vec3{10.0f, 5.0f, 0.0f}));
  EXPECT_TRUE(b->getComponent<BlockBallItem>()->isPlay);
  eng.frames(10);
  EXPECT_FALSE(body->useGravity());
  EXPECT_NEAR(b->position().y, 5.0f, 1e-4f);
  runner = {10.0f, 0.0f, 0.0f};
  eng.frames(1);
  EXPECT_TRUE(body->useGravity());  // drops again once the runner passes
}

TEST_F(ElementsTest, SeesawReviveRestoresTheBoardAngleUnderARotationFreeze) {
  eng::Node* group = node("Normal");
  eng::Node* s = seesaw(group, "Seesaw");
  eng::Node* board = s->findChild("Normal");
  board->setLocalEulerAngles({0.0f, 0.0f, 5.0f});
  ElementManage::setElement(group);
  eng.frames(1);
  auto* saw = s->getComponent<Seesaw>();
  ASSERT_NE(saw, nullptr);
  EXPECT_FLOAT_EQ(saw->oldR.z, 5.0f);
  board->setLocalEulerAngles({0.0f, 0.0f, 25.0f});  // tipped before the runner died
  ElementManage::revive();
  EXPECT_NEAR(board->localEulerAngles().z, 5.0f, 1e-4f);
  EXPECT_FALSE(board->getComponent<eng::RigidBody>()->freezeRotation());
}

// --- ElementManage ---------------------------------------------------------------------------

TEST_F(ElementsTest, RegistryStaysAbsentWithoutGroupsAndIgnoresPlayReviveDestroy) {
  ElementManage::setElement(nullptr);
  EXPECT_FALSE(ElementManage::ballList);
  EXPECT_FALSE(ElementManage::pointList);
  ElementManage::play();
  ElementManage::revive();
  ElementManage::destroy();
  EXPECT_FALSE(ElementManage::seesawList);
}

TEST_F(ElementsTest, MissingBlockGroupLeavesTheNormalGroupsElementsOnly) {
  eng::Node* map = node("map");
  eng::Node* normal = node("Normal", map);
  eng::Node* mover = node("Platform", normal);
  eng::Node* point = node("point", mover);
  wayPoint(point, 1.0f, 1.0f);
  wayPoint(point, 2.0f, 1.0f);
  ElementManage::setElement(map->findChild("Block"));
  EXPECT_FALSE(ElementManage::pointList);
  ElementManage::setElement(map->findChild("Normal"));
  ASSERT_TRUE(ElementManage::pointList);
  ASSERT_EQ(ElementManage::pointList->size(), 1u);
  EXPECT_EQ((*ElementManage::pointList)[0]->node(), mover);
  EXPECT_TRUE(ElementManage::ballList->empty());
  EXPECT_TRUE(ElementManage::rotationList->empty());
  EXPECT_TRUE(ElementManage::seesawList->empty());
}

TEST_F(ElementsTest, DiscoveryMakesFourIndependentTestsOnDirectChildrenOnly) {
  eng::Node* group = node("Normal");
  // point and rotation on one node: a mover and a rotator.
  eng::Node* both = node("Both", group);
  eng::Node* point = node("point", both);
  node("wp", point);
  node("wp", point);
  node("0_10", node("rotation", both));
  // Seesaw by substring, case-sensitive.
  eng::Node* s1 = seesaw(group, "xSeesaw12");
  seesaw(group, "seesaw");
  // A grandchild named Seesaw and a grandchild with marker children are not examined.
  eng::Node* holder = node("Holder", group);
  seesaw(holder, "Seesaw");
  eng::Node* deep = node("Deep", holder);
  node("wp", node("point", deep));
  ElementManage::setElement(group);
  ASSERT_EQ(ElementManage::pointList->size(), 1u);
  ASSERT_EQ(ElementManage::rotationList->size(), 1u);
  ASSERT_EQ(ElementManage::seesawList->size(), 1u);
  EXPECT_TRUE(ElementManage::ballList->empty());
  EXPECT_EQ((*ElementManage::pointList)[0]->node(), both);
  EXPECT_EQ((*ElementManage::rotationList)[0]->node(), both);
  EXPECT_EQ((*ElementManage::seesawList)[0]->node(), s1);
  EXPECT_EQ(holder->getComponent<Seesaw>(), nullptr);
  EXPECT_EQ(deep->getComponent<PointMove>(), nullptr);
}

TEST_F(ElementsTest, SameGroupTwiceListsEveryElementTwice) {
  eng::Node* group = node("Normal");
  eng::Node* r = node("Rot", group);
  node("0_10", node("rotation", r));
  ElementManage::setElement(group);
  ElementManage::setElement(group);
  ASSERT_EQ(ElementManage::rotationList->size(), 2u);
  std::vector<RotationMove*> attached;
  r->getComponents(attached);
  EXPECT_EQ(attached.size(), 2u);
}

TEST_F(ElementsTest, PlayAndReviveReachEveryKindInOrder) {
  eng::Node* group = node("Normal");
  eng::Node* mover = node("Mover", group);
  eng::Node* point = node("point", mover);
  wayPoint(point, 5.0f, 60.0f);
  wayPoint(point, 6.0f, 60.0f);
  eng::Node* rot = node("Rot", group);
  node("90_2700", node("rotation", rot));
  ElementManage::setElement(group);
  eng.frames(1);
  ElementManage::play();
  eng.frames(2);
  EXPECT_FLOAT_EQ(mover->position().x, 2.0f);
  EXPECT_FLOAT_EQ(rot->localEulerAngles().z, 90.0f);
  ElementManage::revive();
  EXPECT_FLOAT_EQ(mover->position().x, 0.0f);
  EXPECT_FLOAT_EQ(rot->localEulerAngles().z, 0.0f);
  eng.frames(1);
  EXPECT_FLOAT_EQ(mover->position().x, 1.0f);
  EXPECT_FLOAT_EQ(rot->localEulerAngles().z, 45.0f);
}

TEST_F(ElementsTest, DestroyDetachesBehavioursKeepsNodesAndIsHarmlessTwice) {
  eng::Node* group = node("Normal");
  eng::Node* r = node("Rot", group);
  node("0_10", node("rotation", r));
  eng::Node* s = seesaw(group, "Seesaw");
  ElementManage::setElement(group);
  eng.frames(1);
  ElementManage::destroy();
  EXPECT_FALSE(ElementManage::ballList);
  EXPECT_FALSE(ElementManage::rotationList);
  EXPECT_FALSE(ElementManage::pointList);
  EXPECT_FALSE(ElementManage::seesawList);
  ElementManage::destroy();
  eng.frames(1);
  EXPECT_EQ(r->getComponent<RotationMove>(), nullptr);
  EXPECT_EQ(s->getComponent<Seesaw>(), nullptr);
  EXPECT_NE(s->findChild("Normal")->getComponent<eng::RigidBody>(), nullptr);
  EXPECT_EQ(group->childCount(), 2);
  ElementManage::setElement(node("Empty"));
  ASSERT_TRUE(ElementManage::rotationList);
  EXPECT_TRUE(ElementManage::rotationList->empty());
}

}  // namespace
