#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "eng/Behaviour.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Math.h"
#include "eng/Node.h"
#include "eng/Physics.h"
#include "eng/Scene.h"
#include "support/TestEngine.h"

namespace {

std::vector<std::string>* gCalls = nullptr;

// Records every hook it gets, tagged with its node's name.
class Recorder : public eng::Behaviour {
 public:
  void awake() override { rec("awake"); }
  void start() override { rec("start"); }
  void update() override { rec("update"); }
  void fixedUpdate() override { rec("fixed"); }
  void onDestroy() override { rec("destroy"); }
  void rec(const char* what) {
    if (gCalls) gCalls->push_back(node()->name() + ":" + what);
  }
};

class Spawner : public Recorder {
 public:
  void update() override {
    Recorder::update();
    if (!spawned) {
      spawned = true;
      node()->scene()->createNode("child", node())->addComponent<Recorder>();
    }
  }
  bool spawned = false;
};

struct CoreTest : ::testing::Test {
  void SetUp() override {
    gCalls = &calls;
    eng.engine->startFirstScene("Empty");
  }
  void TearDown() override { gCalls = nullptr; }
  eng::Scene& scene() { return *eng.engine->scene(); }
  int count(const std::string& what) { return static_cast<int>(std::count(calls.begin(), calls.end(), what)); }
  std::vector<std::string> calls;
  test::TestEngine eng;
};

TEST_F(CoreTest, HooksRunInFrameOrderAndStartOnce) {
  eng::Node* a = scene().createNode("a");
  a->addComponent<Recorder>();
  EXPECT_EQ(calls, std::vector<std::string>{"a:awake"});  // creation hook at once
  eng.engine->time().fixedDeltaTime = 1.0f / 60.0f;
  eng.frames(2);
  std::vector<std::string> expected{"a:awake", "a:start", "a:fixed", "a:update", "a:fixed", "a:update"};
  EXPECT_EQ(calls, expected);
}

// A hook that fails is logged and the game keeps running; bad data ends it, and so does a JSON
// error that a loader let through (it is bad data too, and a game running on half of it shows
// empty screens).
class Thrower : public eng::Behaviour {
 public:
  int kind = 0;
  void update() override {
    if (kind == 1) throw std::runtime_error("broken");
    if (kind == 2) read = nlohmann::json::parse("[1e999]");
    if (kind == 3) read = nlohmann::json("text").get<int>();
  }
  nlohmann::json read;
};

TEST_F(CoreTest, HookErrorsAreLoggedButJsonErrorsAreBadData) {
  auto* t = scene().createNode("t")->addComponent<Thrower>();
  eng.frames(1);
  t->kind = 1;
  EXPECT_NO_THROW(eng.frames(1));
  bool logged = false;
  for (const std::string& line : eng.engine->log().captured()) logged = logged || line.find(".update: broken") != std::string::npos;
  EXPECT_TRUE(logged);
  for (int kind : {2, 3}) {
    t->kind = kind;
    EXPECT_THROW(eng.frames(1), eng::DataError) << kind;
  }
}

TEST_F(CoreTest, ComponentCreatedDuringUpdateStartsNextFrameBeforeItsFirstUpdate) {
  scene().createNode("p")->addComponent<Spawner>();
  eng.frames(2);
  auto first = std::find(calls.begin(), calls.end(), "child:start");
  auto firstUpdate = std::find(calls.begin(), calls.end(), "child:update");
  ASSERT_NE(first, calls.end());
  ASSERT_NE(firstUpdate, calls.end());
  EXPECT_LT(first, firstUpdate);
  EXPECT_EQ(count("child:awake"), 1);
  EXPECT_EQ(count("child:start"), 1);
}

TEST_F(CoreTest, InactiveNodesGetNoHooksAndWakeOnActivation) {
  eng::Node* parent = scene().createNode("p");
  parent->setActive(false);
  eng::Node* c = scene().createNode("c", parent);
  c->addComponent<Recorder>();
  eng.frames(2);
  EXPECT_TRUE(calls.empty());
  parent->setActive(true);
  EXPECT_EQ(calls, std::vector<std::string>{"c:awake"});
  eng.frames(1);
  EXPECT_EQ(count("c:start"), 1);
  EXPECT_EQ(count("c:update"), 1);
}

TEST_F(CoreTest, DestructionIsDeferredToTheEndOfTheFrameAndHooksRunOnce) {
  eng::Node* p = scene().createNode("p");
  auto* pr = p->addComponent<Recorder>();
  eng::Node* c = scene().createNode("c", p);
  c->addComponent<Recorder>();
  eng.frames(1);
  eng::Ref<eng::Node> pref(p), cref(c);
  eng::Ref<Recorder> rref(pr);

  eng::destroy(p);
  eng::destroy(p);  // twice is harmless
  EXPECT_TRUE(pref);  // still there until the frame ends
  EXPECT_EQ(count("p:destroy"), 0);
  eng.frames(1);
  EXPECT_FALSE(pref);
  EXPECT_FALSE(cref);
  EXPECT_FALSE(rref);
  EXPECT_EQ(count("p:destroy"), 1);
  EXPECT_EQ(count("c:destroy"), 1);
  // A node destroyed during the frame still gets that frame's update; none after.
  int updatesBefore = count("p:update");
  eng.frames(2);
  EXPECT_EQ(count("p:update"), updatesBefore);
}

// Numbers its update and GUI calls, to check who is called and in which order.
class Numbered : public eng::Behaviour {
 public:
  void update() override { updates->push_back(number); }
  void onGUI() override { guis->push_back(number); }
  int number = 0;
  std::vector<int>* updates = nullptr;
  std::vector<int>* guis = nullptr;
};

// A level loses coins one by one and gains effects now and then: whatever is destroyed or added,
// every frame calls each live behaviour once, in creation order, and the destroyed ones never.
TEST_F(CoreTest, DestroyingAndAddingManyKeepsEveryPassInCreationOrder) {
  std::vector<int> updates, guis;
  std::vector<Numbered*> made;
  auto add = [&](int number) {
    auto* b = scene().createNode("n" + std::to_string(number))->addComponent<Numbered>();
    b->number = number;
    b->updates = &updates;
    b->guis = &guis;
    made.push_back(b);
  };
  for (int i = 0; i < 300; ++i) add(i);
  // Behaviours that need neither pass sit between them.
  for (int i = 0; i < 100; ++i) scene().createNode("still")->addComponent<eng::Behaviour>();
  std::vector<int> alive;
  for (int i = 0; i < 300; ++i) alive.push_back(i);
  auto expectFrame = [&](const char* when) {
    SCOPED_TRACE(when);
    updates.clear();
    guis.clear();
    eng.frames(1);
    EXPECT_EQ(updates, alive);
    EXPECT_EQ(guis, alive);
    std::vector<int> listed;
    for (eng::Behaviour* b : scene().behaviours())
      if (auto* n = dynamic_cast<Numbered*>(b)) listed.push_back(n->number);
    EXPECT_EQ(listed, alive);
  };
  expectFrame("at first");
  int next = 300;
  for (int round = 0; round < 12; ++round) {
    // One now and then (fewer than would close the holes), then a whole stretch at once.
    const int step = round % 3 == 2 ? 2 : 29;
    std::vector<int> gone;
    for (size_t k = static_cast<size_t>(round) % alive.size(); k < alive.size(); k += static_cast<size_t>(step))
      gone.push_back(alive[k]);
    std::vector<const eng::Behaviour*> goneAt;
    for (int number : gone) {
      goneAt.push_back(made[static_cast<size_t>(number)]);
      eng::destroy(made[static_cast<size_t>(number)]->node());
      alive.erase(std::find(alive.begin(), alive.end(), number));
    }
    expectFrame("a frame after the destruction");
    for (const eng::Behaviour* b : scene().behaviours())
      EXPECT_EQ(std::find(goneAt.begin(), goneAt.end(), b), goneAt.end()) << "a destroyed behaviour is still listed";
    // New ones take the memory of those gone.
    for (int k = 0; k < 3; ++k) {
      add(next);
      alive.push_back(next++);
    }
    expectFrame("a frame after adding");
  }
}

// Counts the frames it has had and folds their delta times into a sum that every frame's value
// and their order change.
class Ticker : public eng::Behaviour {
 public:
  void update() override {
    order->push_back(number);
    tick(eng::Time::deltaTime());
    if (probe) probe();
  }
  void missedUpdates(float deltaTime, uint32_t n) override {
    for (uint32_t i = 0; i < n; ++i) tick(deltaTime);
  }
  void tick(float deltaTime) {
    ++frames;
    sum = sum * 0.999f + deltaTime;
  }
  int number = 0;
  std::vector<int>* order = nullptr;
  uint64_t frames = 0;
  float sum = 0.0f;
  std::function<void()> probe;
};

// Two of five behaviours sleep while far from a body that comes by; the time scale changes every
// frame (more kinds of frames than the scene keeps in a row) and the clock stops now and then.
// Against a run with the activity window off (nobody ever sleeps): every frame the others run in
// the same order, a sleeper that is awake has had every frame with the same delta times, and one
// brought up to now from the pass (before and after its place) or between frames has too.
TEST_F(CoreTest, AFarSleeperMissesNoFrameAndRejoinsTheUpdatePassInItsPlace) {
  struct Seen {
    std::vector<std::vector<int>> order;
    std::vector<std::vector<uint64_t>> frames;
    std::vector<std::vector<float>> sums;
    std::vector<uint64_t> probed;
    int asleep1 = 0, asleep3 = 0;
  };
  const auto play = [this](bool window) {
    eng.engine->physics().activityWindow = window;
    eng.engine->startFirstScene("Empty");
    eng::Node* body = scene().createNode("Body");
    body->addComponent<eng::RigidBody>()->isKinematic = true;
    body->addComponent<eng::SphereCollider>();
    std::vector<int> order;
    std::vector<Ticker*> t;
    for (int i = 0; i < 5; ++i) {
      auto* k = scene().createNode("t" + std::to_string(i))->addComponent<Ticker>();
      k->number = i;
      k->order = &order;
      t.push_back(k);
    }
    eng.frames(1);
    scene().sleepWhileFar(*t[1], 300.0f, 302.0f, 0.0f);
    scene().sleepWhileFar(*t[3], 601.0f, 595.0f, 5.0f);
    Seen seen;
    int frame = 0;
    t[0]->probe = [&] {
      if (frame % 97 == 0) {
        scene().catchUp(*t[1]);
        seen.probed.push_back(t[1]->frames);
      }
    };
    t[4]->probe = [&] {
      if (frame % 89 == 0) {
        scene().catchUp(*t[3]);
        seen.probed.push_back(t[3]->frames);
      }
    };
    for (frame = 1; frame <= 1500; ++frame) {
      eng::Time::setTimeScale(0.25f + static_cast<float>(frame % 13) * 0.1f);
      eng::Time::setPaused(frame % 50 < 3);
      body->setPosition({std::min(static_cast<float>(frame) * 0.5f, 620.0f), 0.0f, 0.0f});
      order.clear();
      eng.frames(1);
      if (frame % 101 == 0) {
        scene().catchUp(*t[3]);
        seen.probed.push_back(t[3]->frames);
      }
      seen.asleep1 += scene().asleep(*t[1]);
      seen.asleep3 += scene().asleep(*t[3]);
      seen.order.push_back(order);
      std::vector<uint64_t> frames;
      std::vector<float> sums;
      for (Ticker* k : t) {
        frames.push_back(scene().asleep(*k) ? 0 : k->frames);
        sums.push_back(scene().asleep(*k) ? 0.0f : k->sum);
      }
      seen.frames.push_back(frames);
      seen.sums.push_back(sums);
    }
    eng::Time::setPaused(false);
    eng::Time::setTimeScale(1.0f);
    return seen;
  };
  const Seen always = play(false);
  const Seen window = play(true);
  EXPECT_EQ(always.asleep1 + always.asleep3, 0);
  // The body (radius 0.5) comes within reach of the first from x 260 to 342 (some 166 frames
  // awake), and of the second from x 550 on (the last 400 or so).
  EXPECT_NEAR(window.asleep1, 1500 - 166, 3);
  EXPECT_NEAR(window.asleep3, 1100, 3);
  EXPECT_EQ(window.probed, always.probed);
  for (size_t f = 0; f < always.order.size(); ++f) {
    std::vector<int> awake;
    for (int n : always.order[f])
      if (window.frames[f][static_cast<size_t>(n)] != 0 || (n != 1 && n != 3)) awake.push_back(n);
    ASSERT_EQ(window.order[f], awake) << "frame " << f + 1;
    for (int n : awake) {
      ASSERT_EQ(window.frames[f][static_cast<size_t>(n)], always.frames[f][static_cast<size_t>(n)]) << "frame " << f + 1;
      const float a = window.sums[f][static_cast<size_t>(n)], b = always.sums[f][static_cast<size_t>(n)];
      ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << "frame " << f + 1 << ", behaviour " << n;
    }
  }
  EXPECT_EQ(window.order.back(), (std::vector<int>{0, 2, 3, 4}));
}

TEST_F(CoreTest, DestroyingOneComponentKeepsTheNode) {
  eng::Node* n = scene().createNode("n");
  auto* r = n->addComponent<Recorder>();
  eng.frames(1);
  eng::destroy(r);
  eng.frames(1);
  EXPECT_EQ(count("n:destroy"), 1);
  EXPECT_EQ(n->components().size(), 0u);
  EXPECT_EQ(scene().findRoot("n"), n);
}

TEST_F(CoreTest, WeakHandlesNeverResolveToASuccessorInTheSameSlot) {
  eng::Node* a = scene().createNode("a");
  eng::Ref<eng::Node> ra(a);
  eng::destroy(a);
  eng.frames(1);
  eng::Node* b = scene().createNode("b");  // likely reuses the slot
  EXPECT_FALSE(ra);
  EXPECT_EQ(eng::Ref<eng::Node>(b).get(), b);
}

TEST(TimeTest, FixedStepsPerRealSecondStayTheSameInSlowMotion) {
  test::TestEngine e;
  e.engine->startFirstScene("Empty");
  struct Counter : eng::Behaviour {
    void fixedUpdate() override { ++n; }
    int n = 0;
  };
  auto* c = e.engine->scene()->createNode("c")->addComponent<Counter>();
  e.frames(60);
  int normal = c->n;
  c->n = 0;
  eng::Time::setTimeScale(0.1f);
  eng::Time::setFixedDeltaTime(0.002f);
  e.frames(60);
  EXPECT_NEAR(normal, 50, 1);
  EXPECT_NEAR(c->n, normal, 1);
}

TEST(TimeTest, StepsPerFrameAreCapped) {
  test::TestEngine e;
  e.engine->startFirstScene("Empty");
  struct Counter : eng::Behaviour {
    void fixedUpdate() override { ++n; }
    int n = 0;
  };
  auto* c = e.engine->scene()->createNode("c")->addComponent<Counter>();
  e.engine->frame(1.0);  // a one-second stall
  EXPECT_EQ(c->n, e.engine->config().maxStepsPerFrame);
  c->n = 0;
  e.frames(1);
  EXPECT_LE(c->n, 1);  // the backlog was dropped
}

TEST(RoutineTest, FirstStepRunsAtOnceThenOncePerFrameUntilOwnerIsDestroyed) {
  test::TestEngine e;
  e.engine->startFirstScene("Empty");
  struct Tick : eng::Routine {
    explicit Tick(int* n) : n(n) {}
    bool step() override { return ++*n < 100; }
    int* n;
  };
  int n = 0;
  eng::Node* owner = e.engine->scene()->createNode("o");
  auto* b = owner->addComponent<eng::Behaviour>();
  b->startRoutine(std::make_unique<Tick>(&n));
  EXPECT_EQ(n, 1);
  e.frames(3);
  EXPECT_EQ(n, 4);
  eng::destroy(owner);
  e.frames(3);
  EXPECT_EQ(n, 4);  // a routine whose owner is going is not stepped again
}

TEST(TransformTest, EulerAnglesReadBackNormalised) {
  test::TestEngine e;
  e.engine->startFirstScene("Empty");
  eng::Node* n = e.engine->scene()->createNode("n");
  struct Case {
    float written, read;
  } cases[] = {{-10.0f, 350.0f}, {370.0f, 10.0f}, {0.0f, 0.0f}, {360.0f, 0.0f}, {720.5f, 0.5f}};
  for (auto c : cases) {
    n->setLocalEulerAngles({0, 0, c.written});
    EXPECT_NEAR(n->localEulerAngles().z, c.read, 1e-3f) << c.written;
  }
}

// Animation clocks, particle loops and angles wrap with floatMod; it must give std::fmod's
// result to the bit, or a replayed run drifts from the one it was recorded in.
TEST(MathTest, FloatModMatchesFmodToTheBit) {
  auto same = [](float x, float y) {
    float want = std::fmod(x, y), got = eng::floatMod(x, y);
    if (std::isnan(want)) return std::isnan(got);
    return std::memcmp(&want, &got, sizeof want) == 0;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const float edges[][2] = {{0.0f, 1.0f},       {-0.0f, 1.0f},     {3.0f, 1.5f},      {-3.0f, 1.5f},   {1.5f, 3.0f},
                            {2.9999998f, 1.0f}, {7.0f, -2.0f},     {-7.0f, -2.0f},    {1e-40f, 3e-41f}, {1e30f, 3.0f},
                            {5.0f, 0.0f},       {inf, 2.0f},       {2.0f, inf},       {-2.0f, inf},    {0.1f, 0.1f},
                            {1e8f, 0.3f},       {359.99997f, 360.0f}, {-1e-7f, 360.0f}, {719.99994f, 360.0f}};
  for (auto& c : edges) EXPECT_TRUE(same(c[0], c[1])) << c[0] << " mod " << c[1];
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
  std::uniform_int_distribution<int> exponent(-30, 40);
  int mismatches = 0;
  for (int i = 0; i < 200000; ++i) {
    float x = std::ldexp(unit(rng), exponent(rng)), y = std::ldexp(unit(rng), exponent(rng) / 2);
    if (!same(x, y) && ++mismatches <= 5) ADD_FAILURE() << x << " mod " << y;
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(TransformTest, WorldPositionFollowsParents) {
  test::TestEngine e;
  e.engine->startFirstScene("Empty");
  eng::Node* p = e.engine->scene()->createNode("p");
  eng::Node* c = e.engine->scene()->createNode("c", p);
  p->setLocalPosition({10, 0, 0});
  p->setLocalScale({2, 2, 2});
  p->setLocalEulerAngles({0, 0, 90});
  c->setLocalPosition({1, 0, 0});
  eng::Vec3 w = c->position();
  EXPECT_NEAR(w.x, 10.0f, 1e-4f);
  EXPECT_NEAR(w.y, 2.0f, 1e-4f);
  c->setPosition({0, 0, 0});
  EXPECT_NEAR(c->position().x, 0.0f, 1e-4f);
  EXPECT_NEAR(c->position().y, 0.0f, 1e-4f);
  EXPECT_EQ(c->lossyScale(), (eng::Vec3{2, 2, 2}));
}

// World placement and activity are kept between reads; every way of changing them must show on
// the next read of a grandchild that was read before.
TEST(TransformTest, WorldPlacementAndActivityFollowEveryChangeAbove) {
  test::TestEngine e;
  e.engine->startFirstScene("Empty");
  eng::Scene& s = *e.engine->scene();
  eng::Node* a = s.createNode("a");
  eng::Node* b = s.createNode("b", a);
  eng::Node* leaf = s.createNode("leaf", b);
  eng::Node* other = s.createNode("other");
  other->setLocalPosition({0, 100, 0});
  leaf->setLocalPosition({1, 0, 0});
  EXPECT_NEAR(leaf->position().x, 1.0f, 1e-5f);

  a->setLocalPosition({5, 0, 0});
  EXPECT_NEAR(leaf->position().x, 6.0f, 1e-5f);
  a->setLocalEulerAngles({0, 0, 90});
  EXPECT_NEAR(leaf->position().y, 1.0f, 1e-5f);
  EXPECT_NEAR(leaf->rotation().rotate({1, 0, 0}).y, 1.0f, 1e-5f);
  a->setLocalRotation(eng::Quat{});
  EXPECT_NEAR(leaf->position().x, 6.0f, 1e-5f);
  EXPECT_NEAR(leaf->rotation().rotate({1, 0, 0}).x, 1.0f, 1e-5f);
  // A move keeps the world rotations below; a turn after it still reaches them.
  a->setLocalPosition({5, 0, 0});
  EXPECT_NEAR(leaf->rotation().rotate({1, 0, 0}).x, 1.0f, 1e-5f);
  b->setLocalEulerAngles({0, 0, 90});
  EXPECT_NEAR(leaf->rotation().rotate({1, 0, 0}).y, 1.0f, 1e-5f);
  b->setLocalEulerAngles({0, 0, 0});
  a->setLocalScale({3, 3, 3});
  EXPECT_NEAR(leaf->localToWorld().translation().x, 8.0f, 1e-5f);

  b->setParent(other);
  EXPECT_NEAR(leaf->position().y, 100.0f, 1e-5f);
  EXPECT_NEAR(leaf->position().x, 1.0f, 1e-5f);

  // Activity: off above, on again, and moving under an inactive parent.
  EXPECT_TRUE(leaf->activeInHierarchy());
  other->setActive(false);
  EXPECT_FALSE(leaf->activeInHierarchy());
  EXPECT_FALSE(b->activeInHierarchy());
  b->setActive(false);
  other->setActive(true);
  EXPECT_FALSE(leaf->activeInHierarchy()) << "its parent's own flag is still off";
  b->setActive(true);
  EXPECT_TRUE(leaf->activeInHierarchy());
  a->setActive(false);
  b->setParent(a);
  EXPECT_FALSE(leaf->activeInHierarchy());
  EXPECT_FALSE(s.createNode("late", leaf)->activeInHierarchy()) << "a node made under an inactive one";
  b->setParent(nullptr);
  EXPECT_TRUE(leaf->activeInHierarchy());
}

}  // namespace

namespace {

TEST(RoutineTest, ARoutineStartedInUpdateIsNotSteppedAgainThatFrame) {
  test::TestEngine e;
  e.engine->startFirstScene("Empty");
  struct Tick : eng::Routine {
    explicit Tick(int* n) : n(n) {}
    bool step() override { return ++*n < 100; }
    int* n;
  };
  struct Starter : eng::Behaviour {
    void update() override {
      if (!done) startRoutine(std::make_unique<Tick>(&n));
      done = true;
    }
    bool done = false;
    int n = 0;
  };
  auto* s = e.engine->scene()->createNode("s")->addComponent<Starter>();
  e.frames(1);
  EXPECT_EQ(s->n, 1);
  e.frames(1);
  EXPECT_EQ(s->n, 2);
}

// Seeds that fit 32 bits keep the draws they always gave; wider seeds are not cut to their low half.
TEST(EngineSeedTest, EverySeedGivesItsOwnStreamAndSmallSeedsKeepTheirs) {
  auto first = [](uint64_t seed) {
    std::mt19937 r = eng::Engine::seededRandom(seed);
    std::vector<uint32_t> out;
    for (int i = 0; i < 4; ++i) out.push_back(r());
    return out;
  };
  std::mt19937 plain(12345u);
  EXPECT_EQ(first(12345u)[0], plain());
  EXPECT_EQ(first(0xFFFFFFFFull), first(0xFFFFFFFFull));
  EXPECT_NE(first(1ull << 32), first(0));
  EXPECT_NE(first((1ull << 32) + 1), first(1));
  EXPECT_NE(first(1ull << 32), first(1ull << 33));
}

}  // namespace
