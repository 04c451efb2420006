// The game clock's pause, the window going away, and keyboard / gamepad actions on the UI.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "eng/Animator.h"
#include "eng/Audio.h"
#include "eng/Behaviour.h"
#include "eng/Engine.h"
#include "eng/Node.h"
#include "eng/Reflect.h"
#include "eng/Scene.h"
#include "eng/Ui.h"
#include "support/TestEngine.h"

namespace {

// A window whose events a test writes: each poll hands out the events set for that frame.
class FakeWindow : public eng::Platform {
 public:
  bool headless() const override { return false; }
  int width() const override { return 1280; }
  int height() const override { return 720; }
  void poll(eng::PlatformEvents& events) override {
    events = next;
    // Clearing makes each event last for one poll, so a test has to set the position again with
    // every press or release.
    next = {};
    ++polls;
  }
  double now() const override { return 0.0; }
  // Returns at once, so a test can count the waits without sleeping.
  void waitEvents(double) override { ++waits; }
  eng::PlatformEvents next;
  int polls = 0;
  int waits = 0;
};

// Counts what the engine gives it.
class Clockwork : public eng::Behaviour {
 public:
  int steps = 0, updates = 0, routineSteps = 0;
  int downs = 0, ups = 0;
  float scaledSeconds = 0.0f;
  std::vector<bool> pauses;
  std::vector<int> stepsPerFrame;
  bool backs = false;
  // The routine only counts, through a plain pointer back to its owner, so routineSteps shows
  // whether the engine stepped routines during a stretch of frames.
  void start() override {
    struct Tick : eng::Routine {
      Clockwork* owner;
      explicit Tick(Clockwork* o) : owner(o) {}
      bool step() override {
        ++owner->routineSteps;
        return true;
      }
    };
    startRoutine(std::make_unique<Tick>(this));
  }
  void fixedUpdate() override { ++steps; }
  void update() override {
    ++updates;
    scaledSeconds += eng::Time::deltaTime();
    // Appends the running total once per frame. Two runs can then be compared frame by frame: a
    // step that lands one frame later changes an entry even if the final totals agree.
    stepsPerFrame.push_back(steps);
    downs += eng::Input::pointerDown() ? 1 : 0;
    ups += eng::Input::pointerUp() ? 1 : 0;
    // Stays true once set, so a test can look after the frame in which back was pressed.
    backs = backs || eng::Input::backPressed();
  }
  void onApplicationPause(bool paused) override { pauses.push_back(paused); }
};

// Logs the operations that buttons call, in order, so a test sees which button was pressed and how
// often.
class Target : public eng::Behaviour {
 public:
  std::vector<std::string> clicks;
  void a() { clicks.push_back("a"); }
  void b() { clicks.push_back("b"); }
  void c() { clicks.push_back("c"); }
  void hud() { clicks.push_back("hud"); }
};

// The registry is one shared instance and several tests come through here, so the static flag
// keeps the type from being added twice.
void registerTarget() {
  static bool done = false;
  if (done) return;
  done = true;
  eng::ComponentRegistry::instance()
      .add<Target>("PauseTestTarget")
      .op("a", &Target::a)
      .op("b", &Target::b)
      .op("c", &Target::c)
      .op("hud", &Target::hud);
}

// An engine on a FakeWindow with an empty scene and one Clockwork in it. Tests write events into
// window->next, advance with frames and read the counters.
struct Rig {
  explicit Rig(bool pauseWhenAway = false) {
    eng::EngineConfig cfg;
    cfg.assetRoot = RUNNER_TEST_ASSETS;
    cfg.dataDir = data.path();
    cfg.pauseWhenAway = pauseWhenAway;
    auto w = std::make_unique<FakeWindow>();
    // The plain pointer is taken before ownership moves into the engine; it is valid only while
    // the engine lives.
    window = w.get();
    engine = std::make_unique<eng::Engine>(cfg, std::move(w));
    engine->log().setCapture(true);
    engine->startFirstScene("Empty");
    clock = engine->scene()->createNode("clock")->addComponent<Clockwork>();
    // This state is reached through the class and not through the engine, so it is reset here to
    // keep a focus from an earlier test out of this one.
    eng::UiInput::reset();
  }
  void frames(int n, double seconds = 1.0 / 60.0) {
    for (int i = 0; i < n; ++i) engine->frame(seconds);
  }
  // Declared before the engine and so destroyed after it: the directory object outlives the engine
  // that was given its path.
  test::TempDir data;
  FakeWindow* window = nullptr;
  std::unique_ptr<eng::Engine> engine;
  Clockwork* clock = nullptr;
};

TEST(PauseTest, AStoppedClockRunsNoStepsRoutinesOrScaledAnimationAndResumesStepForStep) {
  // The reference is an unbroken run of 40 frames, the same number as the 17 before and 23 after
  // the pause in the second run.
  std::vector<int> straight;
  {
    Rig rig;
    rig.frames(40);
    straight = rig.clock->stepsPerFrame;
  }
  Rig rig;
  eng::Node* n = rig.engine->scene()->createNode("anim");
  auto* scaled = n->addComponent<eng::Animator>();
  auto* realTime = rig.engine->scene()->createNode("anim2")->addComponent<eng::Animator>();
  // This animator goes by real time and must keep moving during the pause, while the other one
  // must stand still.
  realTime->unscaledTime = true;
  for (eng::Animator* a : {scaled, realTime}) {
    a->states.push_back({"Idle", 10.0f, false, {}, {}});
    a->play("Idle");
  }
  rig.frames(17);
  const int steps = rig.clock->steps, routine = rig.clock->routineSteps;
  // The accumulator holds the time not yet used up by fixed steps. If the pause changed it, later
  // steps would fall in other frames than in the straight run.
  const double accumulator = rig.engine->time().accumulator;
  const float scaledAt = scaled->currentState().normalizedTime, realAt = realTime->currentState().normalizedTime;
  const float timeScale = rig.engine->time().timeScale;

  eng::Time::setPaused(true);
  rig.frames(90);
  EXPECT_EQ(rig.clock->steps, steps);
  EXPECT_EQ(rig.clock->routineSteps, routine);
  EXPECT_EQ(rig.engine->time().accumulator, accumulator);
  EXPECT_EQ(rig.engine->time().timeScale, timeScale) << "the time scale is the run's, not the pause's";
  EXPECT_EQ(scaled->currentState().normalizedTime, scaledAt);
  // 90 frames at 60 a second are 1.5 s, which is 0.15 of the 10-second state.
  EXPECT_NEAR(realTime->currentState().normalizedTime, realAt + 1.5f / 10.0f, 1e-4f);
  EXPECT_EQ(rig.clock->updates, 17 + 90) << "per-frame hooks still run (panels close by them)";

  eng::Time::setPaused(false);
  rig.frames(23);
  // Without the 90 stopped frames the steps fall frame for frame as in a run that never stopped.
  std::vector<int> resumed = rig.clock->stepsPerFrame;
  // Cuts out entries 17 to 106, the paused frames, and leaves 17 + 23 = 40 to compare with the
  // straight run.
  resumed.erase(resumed.begin() + 17, resumed.begin() + 17 + 90);
  EXPECT_EQ(resumed, straight);
}

TEST(PauseTest, WhileStoppedThePointerReachesOnlyTheUiAndAHeldPressEndsAtTheRestart) {
  registerTarget();
  Rig rig;
  eng::Scene& scene = *rig.engine->scene();
  eng::Node* ui = scene.createNode("UI");
  auto* canvas = ui->addComponent<eng::Canvas>();
  canvas->referenceResolution = {1280.0f, 720.0f};
  eng::Node* panel = scene.createNode("panel", ui);
  panel->addComponent<eng::UIRect>()->size = {1280.0f, 720.0f};
  auto* target = panel->addComponent<Target>();
  eng::Node* bn = scene.createNode("btn", panel);
  bn->addComponent<eng::UIRect>()->size = {200.0f, 100.0f};
  // The click is bound by name: the operation "a" on the node that carries the Target.
  bn->addComponent<eng::Button>()->onClick.push_back({eng::Ref<eng::Node>(panel), "a"});
  rig.frames(2);

  // The run sees a press go down, then the clock stops while it is held.
  rig.window->next.pointerDown = true;
  // Near the window's corner, away from the 200 x 100 button in the middle, so this press is for
  // the game and not for the UI.
  rig.window->next.pointerX = 10.0f;
  rig.window->next.pointerY = 10.0f;
  rig.frames(1);
  EXPECT_EQ(rig.clock->downs, 1);
  eng::Time::setPaused(true);
  // The finger lifts while the clock is stopped; the game must not hear of it until the restart.
  rig.window->next.pointerUp = true;
  rig.frames(1);
  // A click on the panel's button works; the run sees neither its press nor its release.
  rig.window->next.pointerDown = true;
  // The middle of the 1280 x 720 window, where the button lies.
  rig.window->next.pointerX = 640.0f;
  rig.window->next.pointerY = 360.0f;
  rig.frames(1);
  // The UI's press is down at this moment, yet game code must not see a held pointer.
  EXPECT_FALSE(eng::Input::pointerHeld());
  rig.window->next.pointerUp = true;
  rig.window->next.pointerX = 640.0f;
  rig.window->next.pointerY = 360.0f;
  rig.frames(1);
  EXPECT_EQ(target->clicks, std::vector<std::string>{"a"});
  EXPECT_EQ(rig.clock->downs, 1);
  // Two releases have come by now, and neither may reach the game while it is stopped.
  EXPECT_EQ(rig.clock->ups, 0);

  eng::Time::setPaused(false);
  rig.frames(1);
  EXPECT_EQ(rig.clock->ups, 1) << "the press the run saw go down ends when the clock restarts";
  EXPECT_FALSE(eng::Input::pointerHeld());
}

TEST(PauseTest, AWindowThatGoesAwayStopsTheGameOnlyWhereThatIsAsked) {
  for (bool pauseWhenAway : {false, true}) {
    SCOPED_TRACE(pauseWhenAway ? "interactive" : "scripted");
    Rig rig(pauseWhenAway);
    rig.frames(5);
    const uint64_t frame = rig.engine->time().frameCount;
    const int steps = rig.clock->steps;
    rig.window->next.pauseChanged = true;
    rig.window->next.paused = true;
    // Only the first of these frames carries the event; the other 29 get an empty one, so the
    // engine has to remember that the window is away.
    rig.frames(30);
    // A single entry after 30 frames: the hook is called on the change and not once per frame.
    EXPECT_EQ(rig.clock->pauses, std::vector<bool>{true}) << "the pause hook is sent either way";
    // The cast gives access to allPaused, which the test needs to see whether the sound was held
    // too.
    auto* recorder = dynamic_cast<eng::RecordingAudioBackend*>(&rig.engine->audio());
    ASSERT_NE(recorder, nullptr);
    if (pauseWhenAway) {
      EXPECT_EQ(rig.engine->time().frameCount, frame);
      EXPECT_EQ(rig.clock->steps, steps);
      EXPECT_TRUE(rig.engine->suspended());
      EXPECT_TRUE(recorder->allPaused());
    } else {
      // All 30 frames count, including the one in which the window went away.
      EXPECT_EQ(rig.engine->time().frameCount, frame + 30);
      EXPECT_GT(rig.clock->steps, steps);
      EXPECT_FALSE(recorder->allPaused());
    }
    rig.window->next.pauseChanged = true;
    rig.window->next.paused = false;
    rig.frames(1);
    EXPECT_EQ(rig.clock->pauses, (std::vector<bool>{true, false}));
    EXPECT_FALSE(rig.engine->suspended());
    EXPECT_FALSE(recorder->allPaused());
  }
}

TEST(PauseTest, RunWaitsOnTheEventQueueWhileAwayAndDoesNotCountThatTime) {
  Rig rig(true);
  rig.frames(3);
  rig.window->next.pauseChanged = true;
  rig.window->next.paused = true;
  // This frame delivers the event, so the engine is already suspended when run begins.
  rig.frames(1);
  const uint64_t frame = rig.engine->time().frameCount;
  rig.engine->run(6);
  EXPECT_EQ(rig.window->waits, 6) << "a game that is away sleeps instead of spinning";
  // None of the six rounds counted as a game frame.
  EXPECT_EQ(rig.engine->time().frameCount, frame);
}

TEST(PauseTest, RecordedVoicesHoldWhilePaused) {
  test::TestEngine t;
  eng::AudioClip clip;
  clip.frames = 44100;  // one second
  eng::AudioBackend& audio = t.engine->audio();
  int voice = audio.play(clip, false, 1.0f);
  audio.pause(voice, true);
  // Five seconds is far longer than the one-second clip, so a voice that did not hold would have
  // ended.
  audio.update(5.0f);
  EXPECT_TRUE(audio.isPlaying(voice));
  EXPECT_TRUE(audio.isPaused(voice));
  audio.pause(voice, false);
  // Half of the clip is played now. The second pause must keep that position.
  audio.update(0.5f);
  EXPECT_TRUE(audio.isPlaying(voice));
  audio.pauseAll(true);
  audio.update(5.0f);
  EXPECT_TRUE(audio.isPlaying(voice));
  audio.pauseAll(false);
  // 0.5 s + 0.6 s passes the end of the clip, so the voice finishes; the paused seconds did not
  // count.
  audio.update(0.6f);
  EXPECT_FALSE(audio.isPlaying(voice));
}

// A canvas with a HUD (a pause button the keyboard does not reach) under a panel of three buttons
// one above the other, the lowest of them the cancel control.
struct FocusRig : Rig {
  FocusRig() {
    registerTarget();
    eng::Scene& scene = *engine->scene();
    ui = scene.createNode("UI");
    ui->addComponent<eng::Canvas>()->referenceResolution = {1280.0f, 720.0f};
    eng::Node* hud = scene.createNode("hud", ui);
    hud->addComponent<eng::UIRect>()->size = {1280.0f, 720.0f};
    // Set before the first call to button, which reads target to bind the click.
    target = hud->addComponent<Target>();
    hudButton = button(hud, "btn_pause", "hud", {560.0f, 300.0f});
    // Arrow keys pass over this button, and a press on it is kept from the game.
    hudButton->focusable = false;
    hudButton->keepsPointer = true;
    // Created after the HUD under the same canvas, which puts it on top and makes it the panel the
    // keyboard works on.
    panel = scene.createNode("panel", ui);
    panel->addComponent<eng::UIRect>()->size = {1280.0f, 720.0f};
    button(panel, "btn_a", "a", {0.0f, 150.0f});
    button(panel, "btn_b", "b", {0.0f, 0.0f});
    button(panel, "btn_c", "c", {0.0f, -150.0f})->cancel = true;
    frames(1);
  }
  eng::Button* button(eng::Node* parent, const char* name, const char* op, eng::Vec2 at) {
    eng::Node* n = engine->scene()->createNode(name, parent);
    n->addComponent<eng::UIRect>()->size = {300.0f, 100.0f};
    n->setLocalPosition({at.x, at.y, 0.0f});
    auto* b = n->addComponent<eng::Button>();
    // Each button calls the Target on the HUD node, whichever panel it sits in, so the click log
    // survives when a test destroys a panel.
    b->onClick.push_back({eng::Ref<eng::Node>(target->node()), op});
    return b;
  }
  void keys(uint32_t k) {
    // The keys are a bit mask for the coming frame, so several can be pressed at once by combining
    // them with |.
    engine->input().queuedKeys = k;
    frames(1);
  }
  // Gives the name of the focused button's node, or an empty string when no focus is shown.
  std::string focus() const {
    const eng::Button* b = eng::UiInput::focusedButton();
    return b ? b->node()->name() : "";
  }
  eng::Node* ui = nullptr;
  eng::Node* panel = nullptr;
  Target* target = nullptr;
  eng::Button* hudButton = nullptr;
};

TEST(FocusTest, ArrowsMoveAVisibleFocusOverTheTopPanelAndEnterPressesIt) {
  FocusRig rig;
  EXPECT_EQ(rig.focus(), "");
  rig.keys(eng::kKeyDown);
  EXPECT_EQ(rig.focus(), "btn_a") << "the first arrow shows the focus on the first button";
  rig.keys(eng::kKeyDown);
  EXPECT_EQ(rig.focus(), "btn_b");
  rig.keys(eng::kKeyDown);
  EXPECT_EQ(rig.focus(), "btn_c");
  rig.keys(eng::kKeyDown);
  EXPECT_EQ(rig.focus(), "btn_c") << "nothing below: the focus stays";
  rig.keys(eng::kKeyUp);
  // The three buttons stand in one column, so there is nothing to the left and the focus stays on
  // the one that Up reached.
  rig.keys(eng::kKeyLeft);
  EXPECT_EQ(rig.focus(), "btn_b");
  rig.keys(eng::kKeySubmit);
  EXPECT_EQ(rig.target->clicks, std::vector<std::string>{"b"});
  EXPECT_EQ(rig.clock->downs, 0) << "Enter is no touch";

  // A touch on the screen hides the focus; a disabled button loses it to the panel's first.
  rig.window->next.pointerDown = true;
  // A corner of the window that no button covers.
  rig.window->next.pointerX = 5.0f;
  rig.window->next.pointerY = 5.0f;
  rig.frames(1);
  EXPECT_EQ(rig.focus(), "");
}

TEST(FocusTest, SubmitTapAndBackFollowThePanelTheyMeet) {
  FocusRig rig;
  // Enter with nothing focused on a panel of several buttons shows the focus and presses nothing;
  // Space there is only the touch it always was.
  rig.keys(eng::kKeyTap);
  rig.keys(eng::kKeySubmit);
  EXPECT_TRUE(rig.target->clicks.empty());
  EXPECT_EQ(rig.focus(), "btn_a");
  // Back presses the cancel control.
  rig.keys(eng::kKeyBack);
  EXPECT_EQ(rig.target->clicks, std::vector<std::string>{"c"});
  // The cancel button used up the key, so the game must not see it as well.
  EXPECT_FALSE(rig.clock->backs);

  // A "tap to continue" panel (one button over all of it) takes Space, Enter and the pad's A alike.
  eng::Node* tapPanel = rig.engine->scene()->createNode("tap", rig.ui);
  tapPanel->addComponent<eng::UIRect>()->size = {1280.0f, 720.0f};
  rig.button(tapPanel, "btn_next", "a", {0.0f, 0.0f});
  rig.target->clicks.clear();
  // The last round sends both keys in one frame and must still give one click, which is why three
  // entries are expected and not four.
  for (uint32_t k : {uint32_t{eng::kKeyTap}, uint32_t{eng::kKeySubmit}, uint32_t{eng::kKeyTap | eng::kKeySubmit}}) rig.keys(k);
  EXPECT_EQ(rig.target->clicks, (std::vector<std::string>{"a", "a", "a"}));
  EXPECT_EQ(rig.focus(), "btn_next") << "a shown focus follows the new top panel";

  // With only the HUD left, back is the game's to handle, and the keyboard reaches no button.
  eng::destroy(tapPanel);
  eng::destroy(rig.panel);
  rig.frames(1);
  rig.target->clicks.clear();
  rig.keys(eng::kKeyBack);
  EXPECT_TRUE(rig.clock->backs);
  rig.keys(eng::kKeyDown);
  // The HUD button is the only one left and is not focusable, so Enter finds nothing to press.
  rig.keys(eng::kKeySubmit);
  EXPECT_EQ(rig.focus(), "");
  EXPECT_TRUE(rig.target->clicks.empty());
}

TEST(FocusTest, AShownFocusGoesToAPanelAsItOpensAndBackWhenItCloses) {
  FocusRig rig;
  rig.keys(eng::kKeyDown);
  rig.keys(eng::kKeyDown);
  ASSERT_EQ(rig.focus(), "btn_b");
  // A panel opens over it: with no key pressed the focus is on its first button at once, so the
  // next Enter presses the button the player sees marked.
  eng::Node* over = rig.engine->scene()->createNode("over", rig.ui);
  over->addComponent<eng::UIRect>()->size = {1280.0f, 720.0f};
  // These two sit side by side, so the right arrow has somewhere to go. They are only focused
  // here, never pressed.
  rig.button(over, "btn_x", "x", {-200.0f, 0.0f});
  rig.button(over, "btn_y", "y", {200.0f, 0.0f});
  rig.frames(1);
  EXPECT_EQ(rig.focus(), "btn_x");
  rig.keys(eng::kKeyRight);
  EXPECT_EQ(rig.focus(), "btn_y") << "the first arrow on the new panel moves from its first button";
  eng::destroy(over);
  rig.frames(2);
  // The earlier focus on btn_b is not brought back; the panel starts again from its first button.
  EXPECT_EQ(rig.focus(), "btn_a") << "closed: the panel below takes the focus on its first button";
  rig.keys(eng::kKeySubmit);
  EXPECT_EQ(rig.target->clicks, std::vector<std::string>{"a"});
}

TEST(FocusTest, APressOnAButtonThatKeepsThePointerIsNoTouchForTheGame) {
  FocusRig rig;
  // The panel covers the whole canvas above the HUD, so it has to go before a press can reach the
  // pause button.
  eng::destroy(rig.panel);
  rig.frames(1);
  // The pause button sits at (560, 300) from the centre of a 1280 x 720 canvas on a 1280 x 720 window.
  const float x = 640.0f + 560.0f, y = 360.0f - 300.0f;
  rig.window->next.pointerDown = true;
  rig.window->next.pointerX = x;
  rig.window->next.pointerY = y;
  rig.frames(1);
  rig.window->next.pointerUp = true;
  rig.window->next.pointerX = x;
  rig.window->next.pointerY = y;
  rig.frames(1);
  EXPECT_EQ(rig.target->clicks, std::vector<std::string>{"hud"});
  // The click went through, yet the game saw neither the press nor the release.
  EXPECT_EQ(rig.clock->downs, 0);
  EXPECT_EQ(rig.clock->ups, 0);
  // Elsewhere a press is the game's as before.
  rig.window->next.pointerDown = true;
  // Left of and below the centre, far from the pause button at the top right.
  rig.window->next.pointerX = 100.0f;
  rig.window->next.pointerY = 600.0f;
  rig.frames(1);
  EXPECT_EQ(rig.clock->downs, 1);
}

}  // namespace
