/*
 * Drives the music and sound manager, the skin's effect manager and the single-effect holder
 * inside a real test engine loaded with game assets. Each fixture test gets a fresh engine with an
 * empty scene, adds the component under test to a node and, where start work matters, steps frames
 * to let it run. Results are read from outside: the save store, the recording audio backend, the
 * captured log and the active flags of effect nodes. The managers and data tables sit behind
 * static access, so they are reset around each test. The particle tests also need the user's skin
 * set before the first frame, because the effect set is chosen then.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/DataCenter.h"
#include "data/GameData.h"
#include "data/UserInfo.h"
#include "eng/Audio.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Node.h"
#include "eng/Particles.h"
#include "eng/Resources.h"
#include "eng/SaveStore.h"
#include "eng/Scene.h"
#include "eng/Template.h"
#include "feedback/AudioManage.h"
#include "feedback/Particle.h"
#include "feedback/ParticleManage.h"
#include "support/TestEngine.h"

namespace {

constexpr const char* kAssets = RUNNER_TEST_ASSETS "/game/elements";

// The tables and the sound record are static and outlive a test, so SetUp clears them too and does
// not rely on the previous test having ended well.
struct FeedbackTest : ::testing::Test {
  void SetUp() override {
    DataCenter::resetForTests();
    comm::GameData::resetForTests();
    // Called for its side effect: taking the sounds empties the record, so requests from an
    // earlier test cannot be counted here.
    AudioManage::takeSounds();
    eng.engine->startFirstScene("Empty");
    DataCenter::Init();
  }
  void TearDown() override {
    // The engine is a fixture member and would otherwise be destroyed only after TearDown. Ending
    // it here lets its components go while the data tables still exist.
    eng.engine.reset();
    DataCenter::resetForTests();
    comm::GameData::resetForTests();
  }
  eng::Scene& scene() { return *eng.engine->scene(); }
  eng::SaveStore& store() { return eng.engine->save(); }
  // The cast is unchecked and relies on the test engine using the recording backend.
  eng::RecordingAudioBackend& backend() { return static_cast<eng::RecordingAudioBackend&>(eng.engine->audio()); }
  // Adds the audio source before the manager. No frame is stepped, yet tests see the instance and
  // the stored music switch at once, so that work must happen while the component is being added.
  AudioManage* audio() {
    eng::Node* n = scene().createNode("Audio");
    n->addComponent<eng::AudioSource>();
    return n->addComponent<AudioManage>();
  }
  // No playing music is reported as a null pointer; the placeholder lets tests compare plain
  // strings.
  std::string music() {
    const std::string* m = AudioManage::musicPlaying();
    return m ? *m : "(none)";
  }
  // Counts every loop ever started, not those still sounding, so each restart of the music raises
  // it by one.
  size_t loopsPlayed() {
    const auto& p = backend().played();
    return static_cast<size_t>(std::count_if(p.begin(), p.end(), [](const auto& e) { return e.loop; }));
  }
  // Matches whole log lines, so the expected text must be exact.
  size_t count(const std::string& line) {
    const auto& l = eng.engine->log().captured();
    return static_cast<size_t>(std::count(l.begin(), l.end(), line));
  }

  test::TestEngine eng{kAssets};
};

// --- AudioManage -----------------------------------------------------------------------------

TEST_F(FeedbackTest, FirstStartStoresMusicOnAndSoundCopiesTheMusicSwitch) {
  // The rest depends on an empty store: with a stored switch, creation would have nothing to
  // default.
  ASSERT_FALSE(store().exists("music_play"));
  AudioManage* a = audio();
  EXPECT_EQ(AudioManage::Instance(), a);
  EXPECT_EQ(store().read("music_play"), std::optional<std::string>("true"));
  // The sound switch stays absent until the first sound asks for it, and then takes the value of
  // the music switch.
  EXPECT_FALSE(store().exists("sound_status"));
  EXPECT_TRUE(backend().played().empty());  // nothing requested yet, nothing plays
  a->playSound("m8");
  EXPECT_EQ(store().read("sound_status"), std::optional<std::string>("true"));
  EXPECT_EQ(AudioManage::takeSounds(), std::vector<std::string>{"m8"});
  EXPECT_TRUE(AudioManage::takeSounds().empty());
}

TEST_F(FeedbackTest, StoredSwitchesAreReadAtCreationAndOnEverySound) {
  struct Case {
    const char* music;
    const char* sound;
    bool musicPlays;
    bool soundPlays;
  };
  const Case cases[] = {
      {"true", "false", true, false},
      {"false", nullptr, false, false},  // the missing sound switch copies music off
      {"false", "true", false, true},
      {"true", "true", true, true},
  };
  AudioManage* a = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.music) + "/" + (c.sound ? c.sound : "absent"));
    // Null in the first round, when there is no earlier manager to remove.
    if (a) eng::destroy(a->node());  // the next scene brings its own manager
    // Destruction takes effect during a frame. Without this step the old manager would still be
    // the instance and the new one would remove itself.
    eng.frames(1);
    ASSERT_EQ(AudioManage::Instance(), nullptr);
    store().write("music_play", c.music);
    // The store is shared by all rounds, so a null case has to take away the value written by the
    // round before.
    if (c.sound)
      store().write("sound_status", c.sound);
    else
      store().quarantine("sound_status");
    a = audio();
    a->playBgMusic("m4");
    EXPECT_EQ(music(), c.musicPlays ? "m4" : "(none)");
    a->playSound("m8");
    EXPECT_EQ(AudioManage::takeSounds().size(), c.soundPlays ? 1u : 0u);
    EXPECT_EQ(a->bgMiuid, std::optional<std::string>("m4"));  // remembered even while off
  }
}

TEST_F(FeedbackTest, SoundSwitchIsReadFromTheStoreEveryTime) {
  AudioManage* a = audio();
  a->setSoundStatus(true);
  // Written past the setter, so a manager that trusted its cached field would still answer true.
  store().write("sound_status", "false");
  EXPECT_FALSE(a->getSoundStatus());
  // Checked after the getter, which must also bring the field in line with the store.
  EXPECT_FALSE(a->soundStatus);
  a->playSound("m8");
  EXPECT_TRUE(AudioManage::takeSounds().empty());
}

TEST_F(FeedbackTest, MusicSwitchStopsAndRestartsTheRememberedMusic) {
  AudioManage* a = audio();
  a->playBgMusic("m1");
  EXPECT_EQ(music(), "m1");
  EXPECT_EQ(loopsPlayed(), 1u);
  // The menu's music button switches both.
  a->setPlayStatus(false);
  a->setSoundStatus(false);
  EXPECT_EQ(music(), "(none)");
  EXPECT_EQ(store().read("music_play"), std::optional<std::string>("false"));
  a->playSound("m8");
  EXPECT_TRUE(AudioManage::takeSounds().empty());
  a->setPlayStatus(true);
  a->setSoundStatus(true);
  EXPECT_EQ(music(), "m1");
  // The count goes from 1 to 2 because switching on starts the remembered music as a new loop
  // rather than resuming the old one.
  EXPECT_EQ(loopsPlayed(), 2u);  // from its beginning
  a->playSound("m8");
  EXPECT_EQ(AudioManage::takeSounds().size(), 1u);
  // The same music again restarts it; stop keeps the identifier for play().
  a->playBgMusic("m1");
  EXPECT_EQ(loopsPlayed(), 3u);
  a->stopBgMusic();
  EXPECT_EQ(music(), "(none)");
  a->play();
  EXPECT_EQ(music(), "m1");
  EXPECT_EQ(backend().played().back().path, "music/menu");
}

TEST_F(FeedbackTest, SecondManagerRemovesItselfAndTheFirstStaysInCharge) {
  AudioManage* first = audio();
  first->playBgMusic("m4");
  eng::Node* second = scene().createNode("Audio2");
  second->addComponent<eng::AudioSource>();
  second->addComponent<AudioManage>();
  // The second manager leaves during this frame and takes its whole node with it, not just the
  // component.
  eng.frames(1);
  EXPECT_EQ(AudioManage::Instance(), first);
  EXPECT_EQ(scene().findRoot("Audio2"), nullptr);
  EXPECT_EQ(music(), "m4");
  // Removing the manager in charge must clear both the instance and the playing music, or static
  // access would outlive the scene.
  eng::destroy(first->node());
  eng.frames(1);
  EXPECT_EQ(AudioManage::Instance(), nullptr);
  EXPECT_EQ(AudioManage::musicPlaying(), nullptr);
}

// The table keeps no rows after a failed read, so the manager's start must not swallow the error:
// every later sound would only find nothing to play.
TEST(AudioManageData, ABrokenMusicTableEndsTheManagersStart) {
  // This test needs its own assets with a damaged table, so it does not use the fixture. The
  // directory is declared outside the engine's block and therefore outlives the engine.
  test::TempDir assets;
  std::filesystem::create_directories(assets.path() / "Data");
  std::filesystem::create_directories(assets.path() / "scenes");
  std::ofstream(assets.path() / "scenes/Empty.json") << R"({ "name": "Empty" })";
  // The text is well-formed JSON, so the failure comes from the row's contents and not from its
  // syntax.
  std::ofstream(assets.path() / "Data/MusicData.json") << R"({"ROW":[{"id":"m1","res":5,"scene":"","type":0}]})";
  DataCenter::resetForTests();
  {
    // The inner block ends the engine before the static tables are reset below it.
    test::TestEngine eng{assets.path()};
    eng.engine->startFirstScene("Empty");
    DataCenter::Init();
    eng::Node* n = eng.engine->scene()->createNode("Audio");
    n->addComponent<eng::AudioSource>();
    n->addComponent<AudioManage>();
    // Loading the data and adding the component must both pass; the error has to come out of the
    // first frame, when the manager starts.
    EXPECT_THROW(eng.frames(1), eng::DataError);
  }
  DataCenter::resetForTests();
  comm::GameData::resetForTests();
}

TEST_F(FeedbackTest, UnknownIdentifiersAndMissingClipsPlayNothing) {
  AudioManage* a = audio();
  a->playBgMusic("m1");
  a->playSound("nope");
  a->playSound("m9");  // a row without a clip
  EXPECT_TRUE(AudioManage::takeSounds().empty());
  a->playBgMusic("nope");
  EXPECT_EQ(music(), "m1");  // no row: the old music goes on
}

TEST_F(FeedbackTest, UnreadableSwitchIsDefaultedAgain) {
  store().write("music_play", "garbage");
  AudioManage* a = audio();
  EXPECT_TRUE(a->getPlayStatus());
  // The default is written back over the unreadable text, not merely assumed in memory.
  EXPECT_EQ(store().read("music_play"), std::optional<std::string>("true"));
}

TEST_F(FeedbackTest, SoundRecordKeepsTheNewestIdentifiers) {
  AudioManage* a = audio();
  // Ten more requests than the record holds: the first ten are m1, so exactly those must be
  // dropped and only m8 remains.
  for (size_t i = 0; i < AudioManage::kSoundRecord + 10; ++i) a->playSound(i < 10 ? "m1" : "m8");
  std::vector<std::string> taken = AudioManage::takeSounds();
  ASSERT_EQ(taken.size(), AudioManage::kSoundRecord);
  EXPECT_TRUE(std::all_of(taken.begin(), taken.end(), [](const std::string& s) { return s == "m8"; }));
}

// --- ParticleManage --------------------------------------------------------------------------

struct ParticleTest : FeedbackTest {
  // The skin is set before the component exists, and the frame afterwards lets the manager start
  // and build that skin's effects. Pass another skin to get a different effect set.
  ParticleManage* manager(const char* skin = "r1") {
    comm::GameData::InitUserInfo();
    comm::GameData::Userinfo()->skin = skin;
    eng::Node* n = scene().createNode("Particles");
    auto* p = n->addComponent<ParticleManage>();
    eng.frames(1);
    return p;
  }
  // Reads the node's active flag, which says nothing about playback: an effect that has ended can
  // still be shown. The name must exist in the set, as the lookup result is used directly.
  bool shown(ParticleManage* p, const char* name) { return p->particleRole->findChild(name)->activeSelf(); }
  // The effect whose end the manager is waiting for, or the placeholder when there is none.
  std::string watched(ParticleManage* p) { return p->playName ? *p->playName : "(none)"; }
};

TEST_F(ParticleTest, SceneStartCreatesTheSkinsEffectsHiddenAndItsTrail) {
  ParticleManage* p = manager();
  EXPECT_EQ(ParticleManage::Instance(), p);
  ASSERT_TRUE(p->particleRole);
  ASSERT_TRUE(p->trail);
  EXPECT_EQ(p->particleRole->parent(), p->node());
  EXPECT_NE(p->trail->getComponent<eng::Trail>(), nullptr);
  for (const char* n : {"ground", "run", "die", "eat", "end"}) EXPECT_FALSE(shown(p, n)) << n;
  // Identifiers are taken before the destruction because the pointers are useless afterwards;
  // resolving them to null shows that the effects and the trail went with the manager.
  eng::ObjectId set = p->particleRole->id();
  eng::ObjectId trail = p->trail->id();
  eng::destroy(p->node());
  eng.frames(1);
  EXPECT_EQ(ParticleManage::Instance(), nullptr);
  EXPECT_EQ(eng::Object::resolve(set), nullptr);
  EXPECT_EQ(eng::Object::resolve(trail), nullptr);
}

TEST_F(ParticleTest, LandingDustPlaysOverTheRunAndItsEndIsSeen) {
  ParticleManage* p = manager();
  p->playByName("run");
  p->playByName("ground");
  EXPECT_TRUE(shown(p, "run"));
  EXPECT_TRUE(shown(p, "ground"));
  // The newest request takes over the watch from the run, although both effects stay visible.
  EXPECT_EQ(watched(p), "ground");
  // Long enough for the dust to end, while the run effect goes on playing.
  eng.frames(30);
  EXPECT_EQ(count("Particle play over"), 1u);
  EXPECT_EQ(watched(p), "(none)");
  EXPECT_FALSE(p->playPa);
  EXPECT_TRUE(shown(p, "ground"));  // the node stays active
  EXPECT_TRUE(p->particleRole->findChild("run")->getComponent<eng::ParticleSystem>()->isPlaying());
}

TEST_F(ParticleTest, DieHidesEverythingElse) {
  ParticleManage* p = manager();
  p->playByName("run");
  p->playByName("eat");
  p->playByName("die");
  EXPECT_FALSE(shown(p, "run"));
  EXPECT_FALSE(shown(p, "eat"));
  EXPECT_TRUE(shown(p, "die"));
}

TEST_F(ParticleTest, FinaleBlocksRequestsUntilItHasEnded) {
  ParticleManage* p = manager();
  p->playByName("run");
  p->playByName("end");
  EXPECT_FALSE(shown(p, "run"));
  // Even death is refused while the finale is being watched.
  for (const char* n : {"eat", "run", "die"}) {
    p->playByName(n);
    EXPECT_FALSE(shown(p, n)) << n;
  }
  eng.frames(40);
  EXPECT_EQ(count("Particle play over"), 1u);
  p->playByName("eat");
  EXPECT_TRUE(shown(p, "eat"));
}

TEST_F(ParticleTest, StopAllHidesButKeepsTheFinaleInForce) {
  ParticleManage* p = manager();
  p->playByName("end");
  p->stopAll();
  EXPECT_FALSE(shown(p, "end"));
  // Hiding leaves the watched name and system in place, and these keep later requests blocked.
  EXPECT_EQ(watched(p), "end");
  EXPECT_TRUE(p->playPa);
  p->playByName("eat");
  EXPECT_FALSE(shown(p, "eat"));
}

TEST_F(ParticleTest, LoopingFinaleBlocksForTheRestOfTheLevel) {
  ParticleManage* p = manager("r2");
  p->playByName("end");
  // In skin r1 the finale ends within 40 frames; here it loops, so even 180 frames bring no end
  // and no log line.
  eng.frames(180);
  p->playByName("eat");
  EXPECT_FALSE(shown(p, "eat"));
  EXPECT_EQ(count("Particle play over"), 0u);
}

TEST_F(ParticleTest, RequestingThePlayingEffectRestartsIt) {
  ParticleManage* p = manager();
  p->playByName("eat");
  eng.frames(3);
  auto* ps = p->particleRole->findChild("eat")->getComponent<eng::ParticleSystem>();
  // Guards the check below: a count of zero proves a rewind only if particles were alive before
  // it.
  ASSERT_GT(ps->liveCount(), 0);
  p->playByName("eat");
  EXPECT_EQ(ps->liveCount(), 0);  // rewound: every live particle cleared
  EXPECT_TRUE(ps->isPlaying());
}

TEST_F(ParticleTest, MissingEffectIsLoggedAndIgnored) {
  ParticleManage* p = manager();
  p->playByName("run");
  p->playByName("sparkle");
  EXPECT_EQ(count("ParticleManage: the effect set has no particle effect \"sparkle\""), 1u);
  EXPECT_EQ(watched(p), "run");
  EXPECT_TRUE(shown(p, "run"));
}

TEST_F(ParticleTest, MissingSkinEffectSetIsADataError) {
  comm::GameData::InitUserInfo();
  comm::GameData::Userinfo()->skin = "r3";
  // Set up by hand because the manager helper steps the frame itself, and the error is expected
  // from exactly that step.
  scene().createNode("Particles")->addComponent<ParticleManage>();
  EXPECT_THROW(eng.frames(1), eng::DataError);
}

// --- Particle --------------------------------------------------------------------------------

TEST_F(ParticleTest, HolderShowsOneEffectAndHidesItselfWhenItEnds) {
  const eng::Template* t = eng.engine->resources().loadTemplate("effects/r1");
  ASSERT_NE(t, nullptr);
  eng::Node* holder = eng::instantiate(*t, nullptr);
  auto* p = holder->addComponent<Particle>();
  // The first frame hides the holder, so nothing shows until an effect is requested.
  eng.frames(1);
  EXPECT_FALSE(holder->activeSelf());
  p->play("ground");
  EXPECT_TRUE(holder->activeSelf());
  EXPECT_TRUE(holder->findChild("ground")->activeSelf());
  EXPECT_FALSE(holder->findChild("run")->activeSelf());
  // A new request replaces the current effect; the holder does not layer them as the manager does
  // with dust over the run.
  p->play("eat");
  EXPECT_FALSE(holder->findChild("ground")->activeSelf());
  // When the effect ends, the holder, the child and the remembered name are all cleared, whereas
  // the manager leaves an ended effect's node active.
  eng.frames(30);
  EXPECT_FALSE(holder->activeSelf());
  EXPECT_FALSE(holder->findChild("eat")->activeSelf());
  EXPECT_FALSE(p->playName);
}

}  // namespace
