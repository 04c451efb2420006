#include <gtest/gtest.h>

#include <random>

#include <memory>
#include <string>
#include <vector>

#include "eng/Animator.h"
#include "eng/Behaviour.h"
#include "eng/Error.h"
#include "eng/Node.h"
#include "eng/Reflect.h"
#include "eng/Scene.h"
#include "eng/Template.h"
#include "eng/Ui.h"

#include <nlohmann/json.hpp>

namespace {

class AnimProbe : public eng::Behaviour {
 public:
  int shows = 0;
  int ticks = 0;
  eng::Scene* scene = nullptr;
  eng::Node* victim = nullptr;
  void showOver() { ++shows; }
  void tick() { ++ticks; }
  void kill() {
    if (victim) scene->destroy(victim);
  }
};

class OtherProbe : public eng::Behaviour {
 public:
  int shows = 0;
  void showOver() { ++shows; }
};

struct AnimatorTest : ::testing::Test {
  void SetUp() override {
    eng::registerEngineComponents();
    auto& r = eng::ComponentRegistry::instance();
    r.add<AnimProbe>("AnimProbe").op("showOver", &AnimProbe::showOver).op("tick", &AnimProbe::tick).op("kill", &AnimProbe::kill);
    r.add<OtherProbe>("OtherProbe").op("showOver", &OtherProbe::showOver);
  }

  static eng::AnimState state(std::string name, float length, bool loop = false) {
    eng::AnimState s;
    s.name = std::move(name);
    s.lengthSeconds = length;
    s.loop = loop;
    return s;
  }
  static eng::AnimTrack track(std::string path, eng::AnimTrack::Property p,
                              std::vector<std::pair<float, eng::Vec4>> keys) {
    eng::AnimTrack t;
    t.path = std::move(path);
    t.property = p;
    for (auto& [time, v] : keys) t.keys.push_back({time, v});
    return t;
  }
  eng::Animator* animator(eng::Node* node, std::string entry, std::vector<eng::AnimState> states) {
    auto a = std::make_unique<eng::Animator>();
    a->entry = std::move(entry);
    a->states = std::move(states);
    return static_cast<eng::Animator*>(node->attach(std::move(a)));
  }

  eng::Scene scene{"anim"};
};

TEST_F(AnimatorTest, EntersEntryStateByItselfAndPlayShowsAfterTheNextAdvance) {
  eng::Animator* a = animator(scene.createNode("Panel"), "Open", {state("Open", 0.5f), state("BoxHide", 0.25f)});
  EXPECT_EQ(a->currentState().name, nullptr);
  a->advance(0.1f);
  EXPECT_TRUE(a->currentState().is("Open"));
  EXPECT_NEAR(a->currentState().normalizedTime, 0.2f, 1e-6f);

  a->play("BoxHide");
  EXPECT_TRUE(a->currentState().is("Open"));  // not before the next advance
  EXPECT_NEAR(a->currentState().normalizedTime, 0.2f, 1e-6f);
  a->advance(0.05f);
  EXPECT_TRUE(a->currentState().is("BoxHide"));
  EXPECT_NEAR(a->currentState().normalizedTime, 0.2f, 1e-6f);

  a->play("NoSuchState");  // ignored
  a->advance(0.05f);
  EXPECT_TRUE(a->currentState().is("BoxHide"));
  EXPECT_NEAR(a->currentState().normalizedTime, 0.4f, 1e-6f);

  a->play("BoxHide");  // playing the current state again restarts it
  a->advance(0.05f);
  EXPECT_NEAR(a->currentState().normalizedTime, 0.2f, 1e-6f);
}

TEST_F(AnimatorTest, NormalisedTimeGrowsPastOneAndExactlyOneIsNotPast) {
  eng::AnimState hide = state("BoxHide", 0.5f);
  hide.tracks.push_back(track("", eng::AnimTrack::Property::Scale, {{0.0f, {1, 1, 1, 0}}, {0.5f, {0, 0, 0, 0}}}));
  eng::Node* node = scene.createNode("Panel");
  eng::Animator* a = animator(node, "BoxHide", {hide});
  a->advance(0.25f);
  EXPECT_FLOAT_EQ(node->localScale().x, 0.5f);
  a->advance(0.25f);
  EXPECT_EQ(a->currentState().normalizedTime, 1.0f);
  EXPECT_FALSE(a->currentState().normalizedTime > 1.0f);
  a->advance(0.25f);
  EXPECT_FLOAT_EQ(a->currentState().normalizedTime, 1.5f);
  EXPECT_TRUE(a->currentState().normalizedTime > 1.0f);
  EXPECT_FLOAT_EQ(node->localScale().x, 0.0f);  // clamped at the last key
}

TEST_F(AnimatorTest, LoopingStateCountsLoopsWrapsTracksAndFiresEventsOncePerLoop) {
  eng::AnimState spin = state("running", 1.0f, true);
  spin.tracks.push_back(track("", eng::AnimTrack::Property::Position, {{0.0f, {0, 0, 0, 0}}, {1.0f, {10, 0, 0, 0}}}));
  spin.events.push_back({0.5f, "tick"});
  eng::Node* node = scene.createNode("Runner");
  auto* probe = node->addComponent<AnimProbe>();
  eng::Animator* a = animator(node, "running", {spin});
  for (int i = 0; i < 9; ++i) a->advance(0.25f);
  EXPECT_FLOAT_EQ(a->currentState().normalizedTime, 2.25f);
  EXPECT_EQ(probe->ticks, 2);
  EXPECT_NEAR(node->localPosition().x, 2.5f, 1e-4f);
  a->advance(3.0f);  // one long frame crosses three loop midpoints
  EXPECT_EQ(probe->ticks, 5);
  EXPECT_NEAR(node->localPosition().x, 2.5f, 1e-4f);
}

TEST_F(AnimatorTest, EndEventCallsTheOperationOnEveryComponentThatHasItOnce) {
  eng::AnimState open = state("Open", 0.5f);
  open.events.push_back({1.0f, "showOver"});
  open.events.push_back({0.0f, "tick"});
  eng::Node* node = scene.createNode("Panel");
  auto* probe = node->addComponent<AnimProbe>();
  auto* other = node->addComponent<OtherProbe>();
  node->addComponent<eng::Text>();  // has no such operation: skipped
  eng::Animator* a = animator(node, "Open", {open});
  a->advance(0.3f);
  EXPECT_EQ(probe->ticks, 1);  // an event at time 0 fires on entry
  EXPECT_EQ(probe->shows, 0);
  a->advance(0.2f);
  EXPECT_EQ(probe->shows, 1);
  EXPECT_EQ(other->shows, 1);
  for (int i = 0; i < 10; ++i) a->advance(0.2f);
  EXPECT_EQ(probe->shows, 1);
  EXPECT_EQ(probe->ticks, 1);
  a->play("Open");
  a->advance(0.6f);
  EXPECT_EQ(probe->shows, 2);
  EXPECT_EQ(probe->ticks, 2);
}

TEST_F(AnimatorTest, TracksDriveAlphaColourAndActiveOfChildren) {
  eng::Node* panel = scene.createNode("Panel");
  auto* group = panel->addComponent<eng::CanvasGroup>();
  auto* text = scene.createNode("Label", panel)->addComponent<eng::Text>();
  auto* image = scene.createNode("Icon", panel)->addComponent<eng::Image>();
  eng::Node* badge = scene.createNode("Badge", panel);
  using P = eng::AnimTrack::Property;
  eng::AnimState s = state("Open", 1.0f);
  s.tracks.push_back(track("", P::Alpha, {{0.0f, {0, 0, 0, 0}}, {1.0f, {1, 0, 0, 0}}}));
  s.tracks.push_back(track("Label", P::Alpha, {{0.0f, {0, 0, 0, 0}}, {1.0f, {1, 0, 0, 0}}}));
  s.tracks.push_back(track("Icon", P::Color, {{0.0f, {1, 0, 0, 1}}, {1.0f, {0, 0, 1, 1}}}));
  s.tracks.push_back(track("Badge", P::Active, {{0.0f, {0, 0, 0, 0}}, {0.5f, {1, 0, 0, 0}}}));
  s.tracks.push_back(track("Missing/Node", P::Scale, {{0.0f, {0, 0, 0, 0}}}));
  eng::Animator* a = animator(panel, "Open", {s});
  a->advance(0.25f);
  EXPECT_FLOAT_EQ(group->alpha, 0.25f);
  EXPECT_FLOAT_EQ(text->color.a, 0.25f);
  EXPECT_FLOAT_EQ(image->color.r, 0.75f);
  EXPECT_FLOAT_EQ(image->color.b, 0.25f);
  EXPECT_FALSE(badge->activeSelf());
  a->advance(0.5f);
  EXPECT_TRUE(badge->activeSelf());
}

// A track drives whichever node answers its path now: one that appears late, or replaces a
// destroyed one of the same name (a skin's model swapped), is driven from then on.
TEST_F(AnimatorTest, TrackFindsItsNodeWhenItAppearsOrIsReplaced) {
  eng::Node* coin = scene.createNode("Coin");
  using P = eng::AnimTrack::Property;
  eng::AnimState s = state("lift", 1.0f);
  s.tracks.push_back(track("Body", P::Position, {{0.0f, {0, 0, 0, 0}}, {1.0f, {0, 1, 0, 0}}}));
  eng::Animator* a = animator(coin, "lift", {s});
  a->advance(0.25f);  // no body yet
  eng::Node* first = scene.createNode("Body", coin);
  a->advance(0.25f);
  EXPECT_FLOAT_EQ(first->localPosition().y, 0.5f);
  scene.destroy(first);
  scene.flushDestroyed();
  eng::Node* second = scene.createNode("Body", coin);
  a->advance(0.25f);
  EXPECT_FLOAT_EQ(second->localPosition().y, 0.75f);
}

// An alpha or colour track paints whatever its node holds now: a text added while the state
// plays, a canvas group that then takes over the alpha, and the text again once the group is gone.
TEST_F(AnimatorTest, AnAlphaTrackPaintsTheComponentsItsNodeHoldsNow) {
  eng::Node* label = scene.createNode("Label");
  using P = eng::AnimTrack::Property;
  eng::AnimState s = state("Fade", 1.0f);
  s.tracks.push_back(track("", P::Alpha, {{0.0f, {0, 0, 0, 0}}, {1.0f, {1, 0, 0, 0}}}));
  eng::Animator* a = animator(label, "Fade", {s});
  a->advance(0.1f);  // nothing to paint yet
  auto* text = label->addComponent<eng::Text>();
  a->advance(0.1f);
  EXPECT_FLOAT_EQ(text->color.a, 0.2f);
  auto* group = label->addComponent<eng::CanvasGroup>();
  a->advance(0.1f);
  EXPECT_FLOAT_EQ(group->alpha, 0.3f);
  EXPECT_FLOAT_EQ(text->color.a, 0.2f);  // a group takes the alpha for its whole subtree
  scene.destroy(group);
  scene.flushDestroyed();
  a->advance(0.1f);
  EXPECT_FLOAT_EQ(text->color.a, 0.4f);
}

TEST_F(AnimatorTest, AdvanceAllSkipsDisabledInactiveAndDestroyedAnimators) {
  eng::AnimState s = state("Open", 1.0f, true);
  eng::Node* killerNode = scene.createNode("Killer");
  auto* killer = killerNode->addComponent<AnimProbe>();
  eng::AnimState k = state("Open", 1.0f);
  k.events.push_back({0.0f, "kill"});
  eng::Animator* live = animator(killerNode, "Open", {k});
  eng::Node* victimNode = scene.createNode("Victim");
  eng::Animator* victim = animator(victimNode, "Open", {s});
  eng::Animator* disabled = animator(scene.createNode("Disabled"), "Open", {s});
  disabled->setEnabled(false);
  eng::Node* off = scene.createNode("Off");
  eng::Animator* inactive = animator(off, "Open", {s});
  off->setActive(false);  // woken before, then switched off
  killer->scene = &scene;
  killer->victim = victimNode;

  eng::Animator::advanceAll(0.1f);
  EXPECT_TRUE(live->currentState().is("Open"));
  EXPECT_EQ(victim->currentState().name, nullptr);  // destroyed earlier in the same pass
  EXPECT_EQ(disabled->currentState().name, nullptr);
  EXPECT_EQ(inactive->currentState().name, nullptr);

  scene.flushDestroyed();
  eng::Animator::advanceAll(0.1f);  // the destroyed animator left the registry
  EXPECT_NEAR(live->currentState().normalizedTime, 0.2f, 1e-6f);
}

TEST_F(AnimatorTest, StatesFromDataAndBadStatesNameTheProblem) {
  auto make = [](const char* text) {
    return std::make_unique<eng::Template>("mem/Anim", std::make_unique<nlohmann::json>(nlohmann::json::parse(text)));
  };
  auto good = make(R"({"name": "A", "components": [{"type": "Animator", "entry": "fade", "states": [
      {"name": "fade", "length": 2, "loop": true,
       "tracks": [{"path": "", "property": "alpha", "keys": [[0, 0], [2, 1]]},
                  {"property": "color", "keys": [[0, [1, 0, 0]]]}],
       "events": [{"time": 0.5, "op": "tick"}, {"time": 0.25, "op": "showOver"}]}]}]})");
  eng::Node* node = good->instantiate(scene, nullptr);
  auto* a = node->getComponent<eng::Animator>();
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(a->states.size(), 1u);
  const eng::AnimState& s = a->states[0];
  EXPECT_TRUE(s.loop);
  EXPECT_FLOAT_EQ(s.lengthSeconds, 2.0f);
  ASSERT_EQ(s.tracks.size(), 2u);
  EXPECT_EQ(s.tracks[0].property, eng::AnimTrack::Property::Alpha);
  EXPECT_FLOAT_EQ(s.tracks[0].keys[1].value.x, 1.0f);
  EXPECT_FLOAT_EQ(s.tracks[1].keys[0].value.w, 1.0f);  // a colour given as rgb is opaque
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_EQ(s.events[0].operation, "showOver");  // kept in time order
  EXPECT_EQ(s.events[1].operation, "tick");
  a->advance(0.1f);
  EXPECT_TRUE(a->currentState().is("fade"));

  struct Case {
    const char* states;
    const char* expected;
  };
  const Case cases[] = {
      {R"([{"name": "s", "length": 0}])", "must be above 0"},
      {R"([{"name": "s", "tracks": [{"property": "scale", "keys": [[1, [1,1,1]], [0, [0,0,0]]]}]}])", "must not decrease"},
      {R"([{"name": "s", "tracks": [{"property": "size", "keys": [[0, 1]]}]}])", "\"position\""},
      {R"([{"name": "s", "lenght": 1}])", "unknown member 'lenght'"},
      {R"([{"name": "s", "events": [{"time": 1}]}])", "needs an \"op\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.states);
    std::string text = std::string(R"({"name": "B", "components": [{"type": "Animator", "states": )") + c.states + "}]}";
    auto bad = make(text.c_str());
    try {
      bad->instantiate(scene, nullptr);
      ADD_FAILURE() << "no error";
    } catch (const eng::DataError& e) {
      std::string m = e.what();
      EXPECT_NE(m.find("mem/Anim.json: node 'B': component 'Animator': field 'states'"), std::string::npos) << m;
      EXPECT_NE(m.find(c.expected), std::string::npos) << m;
    }
  }
}

}  // namespace

namespace {

// A coin's spin: a looping state without events on a node that stands still. It is parked, its
// pose is written only where the camera looks, from the clock, and a play or a move wakes it.
TEST_F(AnimatorTest, AnIdleLoopOnAStillNodeIsParkedAndPosedFromTheClockWhereSeen) {
  eng::AnimState spin = state("idle", 1.2f, true);
  spin.tracks.push_back(track("Body", eng::AnimTrack::Property::Euler, {{0.0f, {0, 0, 0, 0}}, {1.2f, {0, 360, 0, 0}}}));
  eng::AnimState get = state("get", 0.4f);
  get.tracks.push_back(track("Body", eng::AnimTrack::Property::Position, {{0.0f, {0, 0, 0, 0}}, {0.4f, {0, 1, 0, 0}}}));
  eng::Node* coin = scene.createNode("Coin");
  coin->setPosition({100, 0, 0});
  eng::Node* body = scene.createNode("Body", coin);
  eng::Animator* a = animator(coin, "idle", {spin, get});
  // A loop with an event beside it: it carries game events and keeps running.
  eng::AnimState beat = state("beat", 0.1f, true);
  beat.events.push_back({0.5f, "tick"});
  eng::Node* drum = scene.createNode("Drum");
  auto* probe = drum->addComponent<AnimProbe>();
  animator(drum, "beat", {beat});

  const size_t parked = eng::Animator::parkedCount();
  eng::Animator::advanceAll(0.02f);  // a node that never moved: parked at once
  EXPECT_EQ(eng::Animator::parkedCount(), parked + 1);
  for (int i = 0; i < 39; ++i) eng::Animator::advanceAll(0.02f);  // 0.8 s
  EXPECT_EQ(eng::Animator::parkedCount(), parked + 1);
  EXPECT_EQ(probe->ticks, 8);
  const float pose = body->localEulerAngles().y;
  for (int i = 0; i < 10; ++i) eng::Animator::advanceAll(0.02f);  // 1.0 s, unseen
  EXPECT_EQ(body->localEulerAngles().y, pose);
  EXPECT_NEAR(a->currentState().normalizedTime, 1.0f / 1.2f, 1e-4f);  // as though it had run
  EXPECT_EQ(probe->ticks, 10);

  eng::Animator::setIdleView(200.0f, 300.0f);  // the camera looks elsewhere
  eng::Animator::advanceAll(0.02f);
  EXPECT_EQ(body->localEulerAngles().y, pose);
  eng::Animator::setIdleView(90.0f, 110.0f);
  eng::Animator::advanceAll(0.02f);  // 1.04 s
  EXPECT_NEAR(body->localEulerAngles().y, 360.0f * 1.04f / 1.2f, 0.05f);
  eng::Animator::clearIdleView();

  // A move of its node wakes it; it parks again once it stands still. Running, its idle pose is
  // still written only where the camera looks.
  coin->setPosition({101, 0, 0});
  EXPECT_EQ(eng::Animator::parkedCount(), parked);
  const float unseen = body->localEulerAngles().y;
  eng::Animator::advanceAll(0.02f);  // 1.06 s, running, nothing seen (headless)
  EXPECT_EQ(body->localEulerAngles().y, unseen);
  eng::Animator::setIdleView(200.0f, 300.0f);
  eng::Animator::advanceAll(0.02f);  // 1.08 s, the camera looks elsewhere
  EXPECT_EQ(body->localEulerAngles().y, unseen);
  eng::Animator::setIdleView(90.0f, 110.0f);
  eng::Animator::advanceAll(0.02f);  // 1.10 s, seen: the pose follows at once
  EXPECT_NEAR(body->localEulerAngles().y, 360.0f * 1.10f / 1.2f, 0.05f);
  eng::Animator::clearIdleView();
  EXPECT_EQ(eng::Animator::parkedCount(), parked);  // once moved, it waits for its node to stand still
  for (int i = 0; i < 40; ++i) eng::Animator::advanceAll(0.02f);
  EXPECT_EQ(eng::Animator::parkedCount(), parked + 1);

  // A play wakes it, and the new state shows after the next advance as ever.
  a->play("get");
  EXPECT_EQ(eng::Animator::parkedCount(), parked);
  EXPECT_TRUE(a->currentState().is("idle"));
  eng::Animator::advanceAll(0.1f);
  EXPECT_TRUE(a->currentState().is("get"));
  EXPECT_NEAR(body->localPosition().y, 0.25f, 1e-4f);
}

// Forty coins parked at once, then a few at a time moved elsewhere and parked again among the
// others: wherever the camera looks, exactly those standing within 5 units of its span are posed.
TEST_F(AnimatorTest, CoinsParkedAFewAtATimeAmongManyArePosedWhereSeen) {
  eng::AnimState spin = state("idle", 1.2f, true);
  spin.tracks.push_back(track("Body", eng::AnimTrack::Property::Euler, {{0.0f, {0, 0, 0, 0}}, {1.2f, {0, 360, 0, 0}}}));
  std::vector<eng::Node*> coins, bodies;
  for (int i = 0; i < 40; ++i) {
    eng::Node* coin = scene.createNode("Coin");
    coin->setPosition({static_cast<float>(i) * 10.0f + 0.5f, 0, 0});
    bodies.push_back(scene.createNode("Body", coin));
    animator(coin, "idle", {spin});
    coins.push_back(coin);
  }
  const size_t parked = eng::Animator::parkedCount();
  eng::Animator::advanceAll(0.02f);
  ASSERT_EQ(eng::Animator::parkedCount(), parked + 40);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> where(0.0f, 400.0f);
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int moved = 1 + round % 3;
    for (int k = 0; k < moved; ++k) coins[rng() % coins.size()]->setPosition({where(rng), 0, 0});
    for (int f = 0; f < 40; ++f) eng::Animator::advanceAll(0.02f);
    ASSERT_EQ(eng::Animator::parkedCount(), parked + 40);
    for (int look = 0; look < 5; ++look) {
      const float lo = where(rng) - 20.0f, hi = lo + 20.0f;
      std::vector<float> before;
      for (eng::Node* b : bodies) before.push_back(b->localEulerAngles().y);
      eng::Animator::setIdleView(lo, hi);
      eng::Animator::advanceAll(0.02f);
      eng::Animator::clearIdleView();
      for (size_t i = 0; i < coins.size(); ++i) {
        const float x = coins[i]->position().x;
        EXPECT_EQ(bodies[i]->localEulerAngles().y != before[i], x >= lo - 5.0f && x <= hi + 5.0f)
            << "coin at x " << x << ", camera on " << lo << " to " << hi;
      }
    }
  }
}

}  // namespace
