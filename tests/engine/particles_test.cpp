/*
 * Exercises particle systems and trails, first as bare objects stepped by hand and then attached
 * to nodes of a running engine. The bare tests set the public fields, call play and step with
 * simulate, often through a helper that records when emission and the whole effect end. The fields
 * are set before play because the burst goes out and storage is reserved there. The scene tests
 * check what the engine adds: simulation by the frame loop, emission in world space, waking, and
 * the registry of existing systems.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "eng/Engine.h"
#include "eng/Node.h"
#include "eng/Particles.h"
#include "eng/Scene.h"
#include "support/TestEngine.h"

namespace {

constexpr float kFrame = 1.0f / 60.0f;

// Steps a system frame by frame and notes when it stops emitting and when it is stopped.
struct Timeline {
  // Negative means it has not happened; tests rely on this to tell that a system never stopped.
  float emittingUntil = -1.0f;
  float stoppedAt = -1.0f;
  int maxLive = 0;
};

Timeline run(eng::ParticleSystem& ps, float seconds) {
  Timeline t;
  float now = 0.0f;
  // Time is worked out from the frame count instead of being summed, so rounding does not pile up.
  // It starts at 0 in each call, whatever the system has already played.
  for (int i = 0; now < seconds; ++i) {
    ps.simulate(kFrame);
    now = (i + 1) * kFrame;
    t.maxLive = std::max(t.maxLive, ps.liveCount());
    // Overwritten on each emitting frame, so it ends as the last such time, while stoppedAt keeps
    // the first.
    if (ps.isEmitting()) t.emittingUntil = now;
    if (ps.isStopped() && t.stoppedAt < 0.0f) t.stoppedAt = now;
  }
  return t;
}

TEST(ParticleSystem, NonLoopingSystemEmitsForItsDurationAndStopsWhenTheLastParticleDies) {
  eng::ParticleSystem ps;
  ps.duration = 1.0f;
  ps.lifetime = 0.5f;
  ps.rate = 30.0f;
  ps.burst = 5;
  EXPECT_TRUE(ps.isStopped());
  ps.play();
  EXPECT_TRUE(ps.isPlaying());
  EXPECT_TRUE(ps.isEmitting());
  EXPECT_FALSE(ps.isStopped());
  EXPECT_EQ(ps.liveCount(), 5);  // the burst is out at once

  Timeline t = run(ps, 3.0f);
  EXPECT_NEAR(t.emittingUntil, 1.0f, kFrame * 1.01f);
  // The last particle is born near 1.0 s and lives 0.5 s. Birth and death each fall on a frame
  // edge, hence two frames of tolerance.
  EXPECT_NEAR(t.stoppedAt, 1.5f, kFrame * 2.01f);
  // A rate of 30 with a lifetime of 0.5 s keeps about 15 alive without the burst; 14 allows for
  // one lost at a frame edge.
  EXPECT_GE(t.maxLive, 14);
  EXPECT_FALSE(ps.isPlaying());
  EXPECT_EQ(ps.liveCount(), 0);
}

// Headless nothing draws particles and they do not move, but an effect lives, emits and ends
// frame for frame as a drawn one does (game code waits for its end).
TEST(ParticleSystem, ParticlesThatDoNotMoveLiveAndEndAsMovingOnesDo) {
  eng::ParticleSystem drawn, headless;
  for (eng::ParticleSystem* ps : {&drawn, &headless}) {
    ps->duration = 0.7f;
    ps->lifetime = 0.45f;
    ps->rate = 37.0f;
    ps->burst = 3;
    ps->play();
  }
  int frames = 0;
  for (; frames < 200 && !drawn.isStopped(); ++frames) {
    drawn.simulate(kFrame, true);
    headless.simulate(kFrame, false);
    ASSERT_EQ(headless.liveCount(), drawn.liveCount()) << "frame " << frames;
    ASSERT_EQ(headless.isPlaying(), drawn.isPlaying()) << "frame " << frames;
  }
  // 0.7 s of emission plus 0.45 s of life is about 69 frames, so this shows the loop compared
  // nearly the whole effect.
  EXPECT_GT(frames, 60);
  EXPECT_TRUE(headless.isStopped());
}

TEST(ParticleSystem, StopLetsLiveParticlesFinishAndLoopingNeverEndsByItself) {
  eng::ParticleSystem ps;
  ps.loop = true;
  ps.duration = 0.5f;
  ps.lifetime = 0.4f;
  ps.rate = 50.0f;
  ps.play();
  Timeline t = run(ps, 10.0f);
  EXPECT_LT(t.stoppedAt, 0.0f);
  EXPECT_TRUE(ps.isEmitting());
  EXPECT_GT(ps.liveCount(), 0);

  ps.stop();
  EXPECT_FALSE(ps.isEmitting());
  EXPECT_FALSE(ps.isStopped());  // its particles still fly
  int live = ps.liveCount();
  ps.simulate(kFrame);
  EXPECT_LE(ps.liveCount(), live);
  EXPECT_GT(ps.liveCount(), 0);
  t = run(ps, 0.5f);
  // One frame has passed since the stop, so the youngest particle has slightly less than 0.4 s
  // left; the tolerance covers it.
  EXPECT_NEAR(t.stoppedAt, 0.4f, kFrame * 2.01f);
}

TEST(ParticleSystem, RewindClearsLiveParticlesAndTimeThenPlaysFromTheStart) {
  eng::ParticleSystem ps;
  ps.duration = 1.0f;
  ps.lifetime = 2.0f;
  ps.burst = 3;
  ps.rate = 10.0f;
  ps.play();
  run(ps, 0.9f);
  ASSERT_GT(ps.liveCount(), 3);
  ps.rewind();
  EXPECT_EQ(ps.liveCount(), 0);
  EXPECT_FALSE(ps.isPlaying());
  EXPECT_FALSE(ps.isEmitting());
  EXPECT_TRUE(ps.isStopped());
  ps.simulate(1.0f);
  EXPECT_EQ(ps.liveCount(), 0);  // a rewound system emits nothing until played

  ps.play();
  EXPECT_EQ(ps.liveCount(), 3);
  Timeline t = run(ps, 3.5f);
  EXPECT_NEAR(t.emittingUntil, 1.0f, kFrame * 1.01f);  // a whole duration again
  // The new emission ends at 1.0 s and the last particle lives 2.0 s more.
  EXPECT_NEAR(t.stoppedAt, 3.0f, kFrame * 2.01f);
}

TEST(ParticleSystem, StorageIsReservedAtPlaySoRunningNeverAllocates) {
  eng::ParticleSystem ps;
  ps.loop = true;
  ps.rate = 200.0f;
  ps.lifetime = 0.7f;
  ps.burst = 20;
  ps.play();
  const eng::ParticleSystem::Particle* storage = ps.particles().data();
  size_t capacity = ps.particles().capacity();
  EXPECT_GE(capacity, static_cast<size_t>(ps.capacity()));
  // Frame times that vary, including a long stall.
  for (int i = 0; i < 600; ++i) ps.simulate(i % 97 == 0 ? 0.25f : kFrame * (1.0f + 0.5f * (i % 3)));
  // A vector that had to grow would have a new address or a larger capacity.
  EXPECT_EQ(ps.particles().data(), storage);
  EXPECT_EQ(ps.particles().capacity(), capacity);
  EXPECT_LE(ps.liveCount(), ps.capacity());
}

TEST(ParticleSystem, SpreadZeroFollowsTheDirectionAndGravityBendsThePath) {
  eng::ParticleSystem narrow;
  narrow.burst = 50;
  narrow.rate = 0.0f;
  narrow.spread = 0.0f;
  narrow.speed = 3.0f;
  narrow.direction = {1.0f, 0.0f, 0.0f};
  narrow.gravity = {0.0f, -10.0f, 0.0f};
  narrow.play();
  for (const auto& p : narrow.particles()) {
    EXPECT_FLOAT_EQ(p.velocity.x, 3.0f);
    EXPECT_FLOAT_EQ(p.velocity.y, 0.0f);
  }
  // One step of 0.1 s under a gravity of -10 adds -1 to the vertical velocity.
  narrow.simulate(0.1f);
  for (const auto& p : narrow.particles()) {
    EXPECT_NEAR(p.velocity.y, -1.0f, 1e-5f);
    EXPECT_LT(p.position.y, 0.0f);
    EXPECT_GT(p.position.x, 0.0f);
  }

  eng::ParticleSystem wide;
  wide.burst = 200;
  wide.spread = 1.0f;
  wide.direction = {0.0f, 1.0f, 0.0f};
  wide.play();
  int downwards = 0;
  for (const auto& p : wide.particles()) {
    // Spread turns the direction but must leave the speed alone.
    EXPECT_NEAR(p.velocity.length(), wide.speed, 1e-4f);
    if (p.velocity.y < 0.0f) ++downwards;
  }
  // About 100 of the 200 should point down; the wide bounds keep the random draw from deciding the
  // result.
  EXPECT_GT(downwards, 40);  // any direction at full spread
  EXPECT_LT(downwards, 160);
}

struct ParticleSceneTest : ::testing::Test {
  void SetUp() override { eng.engine->startFirstScene("Empty"); }
  test::TestEngine eng;
};

TEST_F(ParticleSceneTest, FrameSimulatesActiveSystemsAndTheRegistryFollowsLifetimes) {
  eng::Node* fx = eng.engine->scene()->createNode("run");
  fx->setLocalPosition({5.0f, 0.0f, 0.0f});
  auto* ps = fx->addComponent<eng::ParticleSystem>();
  ps->loop = true;
  ps->rate = 60.0f;
  // With no gravity and no speed the particles stay where they were emitted, so their position
  // shows the node's.
  ps->gravity = {};
  ps->speed = 0.0f;
  EXPECT_NE(std::find(eng::ParticleSystem::all().begin(), eng::ParticleSystem::all().end(), ps),
            eng::ParticleSystem::all().end());
  ps->play();
  eng.frames(10);
  ASSERT_GT(ps->liveCount(), 5);
  EXPECT_FLOAT_EQ(ps->particles().front().position.x, 5.0f);  // emitted at the node, in world space

  fx->setActive(false);
  int live = ps->liveCount();
  eng.frames(60);  // an inactive system is not simulated
  EXPECT_EQ(ps->liveCount(), live);

  eng::destroy(fx);
  eng.frames(1);
  // The component is gone by now, so the pointer serves only as an address to search for and must
  // not be dereferenced.
  EXPECT_EQ(std::find(eng::ParticleSystem::all().begin(), eng::ParticleSystem::all().end(), ps),
            eng::ParticleSystem::all().end());
}

TEST_F(ParticleSceneTest, PlayOnAwakeStartsWhenTheNodeWakes) {
  eng::Node* holder = eng.engine->scene()->createNode("holder");
  holder->setActive(false);
  eng::Node* fx = eng.engine->scene()->createNode("eat", holder);
  // Built and set up before it is attached, so the flag is in place when the node wakes; the
  // inactive parent holds that moment back.
  auto ps = std::make_unique<eng::ParticleSystem>();
  ps->playOnAwake = true;
  auto* raw = static_cast<eng::ParticleSystem*>(fx->attach(std::move(ps)));
  EXPECT_FALSE(raw->isPlaying());
  holder->setActive(true);
  EXPECT_TRUE(raw->isPlaying());
}

TEST_F(ParticleSceneTest, TrailKeepsTheNodesRecentPathOldestFirst) {
  eng::Node* n = eng.engine->scene()->createNode("trail");
  auto* trail = n->addComponent<eng::Trail>();
  trail->lengthSeconds = 0.25f;
  for (int i = 0; i < 60; ++i) {
    n->setLocalPosition({static_cast<float>(i), 0.0f, 0.0f});
    eng.frames(1);
  }
  const auto& pts = trail->points();
  // 0.25 s at 60 frames a second is 15 points, with up to two more at the ends.
  ASSERT_GE(pts.size(), 15u);
  EXPECT_LE(pts.size(), 17u);
  EXPECT_FLOAT_EQ(pts.back().position.x, 59.0f);
  EXPECT_FLOAT_EQ(pts.back().age, 0.0f);
  for (size_t i = 1; i < pts.size(); ++i) {
    EXPECT_LT(pts[i - 1].position.x, pts[i].position.x);
    EXPECT_GT(pts[i - 1].age, pts[i].age);
  }
  EXPECT_LE(pts.front().age, trail->lengthSeconds + kFrame * 1.01f);

  // A very high frame rate fills the trail to its fixed capacity, never beyond.
  const auto* storage = pts.data();
  // 2000 steps of 0.0001 s add up to 0.2 s, less than the 0.25 s the trail keeps, so the capacity
  // has to limit the points and not their age.
  for (int i = 0; i < 2000; ++i) trail->simulate(0.0001f);
  EXPECT_EQ(static_cast<int>(trail->points().size()), eng::Trail::kCapacity);
  EXPECT_EQ(trail->points().data(), storage);
  trail->clear();
  EXPECT_TRUE(trail->points().empty());
}

}  // namespace
