/*
 * Tests audio at three levels, using generated sine clips throughout. The recording backend is
 * driven by hand with update, and AudioSource and one-shots reach that same kind of backend
 * through a test engine stepped in frames. The mixer backend runs on SDL in real time, so those
 * tests poll with a timeout, while Mix is rendered directly into a buffer where sample counts
 * stand for time.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "eng/Audio.h"
#include "eng/Engine.h"
#include "eng/Node.h"
#include "eng/Scene.h"
#include "support/TestEngine.h"

namespace {

namespace fs = std::filesystem;

// A stereo sine tone of `seconds` at 44100 Hz.
eng::AudioClip tone(const std::string& path, float seconds, float hz = 440.0f) {
  eng::AudioClip clip;
  clip.path = path;
  // Frames count sample pairs: 0.5 s gives 22050 frames and 44100 interleaved samples, left and
  // right alike.
  int frames = static_cast<int>(seconds * 44100.0f);
  clip.samples.resize(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    // The peak of 12000 is well under the 16-bit limit of 32767, so one clip alone cannot reach
    // full scale.
    auto v = static_cast<int16_t>(12000.0 * std::sin(6.283185307179586 * hz * i / 44100.0));
    clip.samples[2 * i] = v;
    clip.samples[2 * i + 1] = v;
  }
  return clip;
}

// A backend that keeps no record plays the same: its voices live and end as ever.
TEST(RecordingAudio, WithoutARecordVoicesPlayTheSame) {
  eng::RecordingAudioBackend audio;
  eng::AudioClip clip = tone("music/m8", 0.5f);
  audio.play(clip, false, 1.0f);
  audio.keepRecord(false);
  // The play made before recording was switched off is forgotten too, and the zero capacity below
  // shows that its storage was released.
  EXPECT_TRUE(audio.played().empty());
  EXPECT_EQ(audio.played().capacity(), 0u);
  int voice = audio.play(clip, false, 1.0f);
  EXPECT_GT(voice, 0);
  EXPECT_TRUE(audio.played().empty());
  audio.update(0.3f);
  EXPECT_TRUE(audio.isPlaying(voice));
  // The two updates add up to 0.55 s, just past the 0.5 s clip; after the first, at 0.3 s, it
  // still had to be playing.
  audio.update(0.25f);
  EXPECT_FALSE(audio.isPlaying(voice));
  audio.keepRecord(true);
  audio.play(clip, true, 1.0f);
  // One entry, not three: the plays made earlier do not come back when recording resumes.
  ASSERT_EQ(audio.played().size(), 1u);
  EXPECT_TRUE(audio.played()[0].loop);
}

TEST(RecordingAudio, VoicesEndAfterTheirClipsLengthAndLoopsNever) {
  eng::RecordingAudioBackend audio;
  eng::AudioClip shortClip = tone("music/m8", 0.5f);
  eng::AudioClip music = tone("music/m4", 0.2f);
  int effect = audio.play(shortClip, false, 1.0f);
  int loop = audio.play(music, true, 1.0f);
  int stopped = audio.play(shortClip, false, 1.0f);
  EXPECT_GT(effect, 0);
  EXPECT_NE(effect, loop);
  audio.stop(stopped);
  EXPECT_FALSE(audio.isPlaying(stopped));

  audio.update(0.3f);
  EXPECT_TRUE(audio.isPlaying(effect));
  audio.update(0.25f);
  EXPECT_FALSE(audio.isPlaying(effect));
  // A hundred seconds is 500 lengths of the 0.2 s loop, so only the stop below can end it.
  for (int i = 0; i < 100; ++i) audio.update(1.0f);
  EXPECT_TRUE(audio.isPlaying(loop));
  audio.stop(loop);
  EXPECT_FALSE(audio.isPlaying(loop));
  EXPECT_FALSE(audio.isPlaying(0));

  // The record lists plays, not live voices: all three remain although every voice has ended or
  // been stopped.
  ASSERT_EQ(audio.played().size(), 3u);
  EXPECT_EQ(audio.played()[0].path, "music/m8");
  EXPECT_FALSE(audio.played()[0].loop);
  EXPECT_EQ(audio.played()[1].path, "music/m4");
  EXPECT_TRUE(audio.played()[1].loop);
}

struct AudioSourceTest : ::testing::Test {
  void SetUp() override { eng.engine->startFirstScene("Empty"); }
  // The cast holds only while the test engine is built with the recording backend; it is not
  // checked at run time.
  eng::RecordingAudioBackend& backend() { return static_cast<eng::RecordingAudioBackend&>(eng.engine->audio()); }
  test::TestEngine eng;
  eng::AudioClip music = tone("music/m4", 0.1f);
  eng::AudioClip effect = tone("music/m8", 0.25f);
};

TEST_F(AudioSourceTest, SourcePlaysRestartsAndStopsThroughTheEngineBackend) {
  eng::Node* n = eng.engine->scene()->createNode("AudioManage");
  auto* source = n->addComponent<eng::AudioSource>();
  source->play();  // no clip yet: nothing
  EXPECT_FALSE(source->isPlaying());
  EXPECT_TRUE(backend().played().empty());

  source->clip = &music;
  source->loop = true;
  source->play();
  eng.frames(30);  // far longer than the clip: the loop goes on
  EXPECT_TRUE(source->isPlaying());
  source->play();  // the same music again restarts it
  // A restart reaches the backend as a second play, so the record grows while the source still
  // reports playing.
  EXPECT_EQ(backend().played().size(), 2u);
  EXPECT_TRUE(source->isPlaying());
  source->stop();
  EXPECT_FALSE(source->isPlaying());

  source->loop = false;
  source->play();
  eng.frames(3);
  EXPECT_TRUE(source->isPlaying());
  eng.frames(5);
  EXPECT_FALSE(source->isPlaying());  // 0.1 s clip over after 8 frames

  // Looping again, so the silence after setActive(false) cannot come from the clip running out.
  source->loop = true;
  source->play();
  n->setActive(false);
  EXPECT_FALSE(source->isPlaying());
}

TEST_F(AudioSourceTest, OneShotAtAPointLivesOnlyWhileItsClipPlays) {
  eng::Audio::playClipAtPoint(effect, {1.0f, 2.0f, 3.0f});
  eng::Audio::playClipAtPoint(effect, {0.0f, 0.0f, 0.0f});
  ASSERT_EQ(backend().played().size(), 2u);
  EXPECT_EQ(backend().played()[0].path, "music/m8");
  EXPECT_FALSE(backend().played()[0].loop);
  // Voice ids are handed out in order from 1: both one-shots play side by side, then end.
  eng.frames(14);
  EXPECT_TRUE(backend().isPlaying(1));
  EXPECT_TRUE(backend().isPlaying(2));
  // Sixteen frames pass the clip's 0.25 s and fourteen do not, which fits a frame of about 1/60 s:
  // 0.233 s against 0.267 s.
  eng.frames(2);
  EXPECT_FALSE(backend().isPlaying(1));
  EXPECT_FALSE(backend().isPlaying(2));
}

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    // The old value is copied before setenv runs, because the pointer from getenv may not survive
    // the change; nullopt records that the variable was not set.
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    setenv(name, value.c_str(), 1);
  }
  ~EnvGuard() {
    // Undone newest first, so a name set twice ends at its first value: with "a" changed to "b"
    // and then "c", the saved list is a, b, and a is written last.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Polls every 5 ms and returns false once the timeout has passed, so a voice that never ends fails
// the test instead of hanging it.
bool waitUntilSilent(const eng::AudioBackend& audio, int voice, double timeoutSeconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
  while (audio.isPlaying(voice)) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST(MixerAudio, MixesAClipIntoSdlsDiskDriver) {
  test::TempDir dir;
  fs::path out = dir.path() / "mix.raw";
  EnvGuard env;
  // Both variables must be set before the backend is constructed, since SDL picks its driver and
  // output file when audio is opened.
  env.set("SDL_AUDIODRIVER", "disk");
  env.set("SDL_DISKAUDIOFILE", out.string());
  eng::AudioClip clip = tone("music/m5", 0.2f);
  {
    // The enclosing block ends the backend's life before the file is read back.
    eng::MixerAudioBackend audio;
    ASSERT_TRUE(audio.isOpen());
    ASSERT_EQ(audio.driver(), "disk");
    int voice = audio.play(clip, false, 1.0f);
    ASSERT_GT(voice, 0);
    EXPECT_TRUE(audio.isPlaying(voice));
    EXPECT_TRUE(waitUntilSilent(audio, voice, 5.0));
    // A clip that goes silences the voices that read it.
    int again = audio.play(clip, true, 1.0f);
    // This voice loops, so it would never fall silent by itself; only the release can explain the
    // check that follows.
    audio.release(clip);
    EXPECT_FALSE(audio.isPlaying(again));
  }
  std::ifstream in(out, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The 0.2 s clip has 8820 frames, thus 17640 samples or 35280 bytes, and the file must hold at
  // least that much.
  ASSERT_GE(bytes.size(), clip.samples.size() * sizeof(int16_t));
  size_t loud = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    // Joins two bytes, low one first, into a signed sample. The casts to uint8_t keep a byte of
    // 0x80 or more from spreading its sign: F0 FF becomes 0xFFF0, which is -16.
    int16_t s = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    if (std::abs(s) > 12000.0f * eng::Mix::kEffectGain / 2.0f) ++loud;  // half the tone's peak on the effect bus
  }
  // Most of the tone's samples peak above the threshold; silence has none.
  EXPECT_GT(loud, clip.samples.size() / 4);
}

TEST(MixerAudio, FallsBackToTheDummyDriverAndStillEndsClipsInTime) {
  EnvGuard env;
  env.set("SDL_AUDIODRIVER", "no-such-driver");
  eng::AudioClip music = tone("music/m1", 0.05f);
  eng::AudioClip effect = tone("music/m9", 0.1f);
  eng::MixerAudioBackend audio;
  ASSERT_TRUE(audio.isOpen());
  EXPECT_EQ(audio.driver(), "dummy");
  int loop = audio.play(music, true, 0.5f);
  // The effect lasts twice as long as the loop's 0.05 s clip, so the loop has had to wrap by the
  // time the effect ends.
  int once = audio.play(effect, false, 1.0f);
  ASSERT_GT(loop, 0);
  ASSERT_GT(once, 0);
  EXPECT_TRUE(waitUntilSilent(audio, once, 5.0));
  EXPECT_TRUE(audio.isPlaying(loop));  // looping music outlives several of its lengths
  audio.stop(loop);
  EXPECT_FALSE(audio.isPlaying(loop));
}

}  // namespace

namespace {

// Converts a linear level to decibels, 0.5 giving about -6. The floor of 1e-9 keeps silence at
// -180 instead of minus infinity.
double dbfs(double level) { return 20.0 * std::log10(std::max(level, 1e-9)); }

TEST(MixTest, EffectsLandingOnTheMusicNeverClipAndAQuietMixPassesUntouched) {
  // The loudest moment there can be: the music and every voice a full-scale effect at once.
  eng::AudioClip music = tone("music/m4", 2.0f, 110.0f);
  std::vector<eng::AudioClip> effects;
  for (int i = 0; i < 8; ++i) {
    effects.push_back(tone("music/m8", 0.3f, 500.0f + 70.0f * i));
    // Raises the peak from 12000 to 32400, close to full scale but still inside the clamp, so the
    // samples keep their sine shape.
    for (int16_t& s : effects.back().samples) s = static_cast<int16_t>(std::clamp(s * 2.7, -32767.0, 32767.0));
  }
  eng::Mix mix;
  ASSERT_GT(mix.play(music, true, 1.0f), 0);
  // Room for one second of stereo; render counts frames, so each call may ask for at most 44100.
  std::vector<int16_t> out(2 * 44100);
  mix.render(out.data(), 22050);  // music alone
  // A copy, so these figures stay those of the first half second, whereas the reference taken
  // after the next render follows the live statistics.
  const eng::Mix::Stats quiet = mix.stats();
  EXPECT_EQ(quiet.limited, 0u);
  EXPECT_NEAR(dbfs(quiet.musicRms()), dbfs(eng::Mix::kMusicRms), 0.2) << "loops play at one loudness";
  EXPECT_NEAR(quiet.rms(), quiet.musicRms(), 1e-6);
  for (const auto& e : effects) ASSERT_GT(mix.play(e, false, 1.0f), 0);
  mix.render(out.data(), 44100);
  const eng::Mix::Stats& loud = mix.stats();
  EXPECT_GT(loud.overFullScale, 0u) << "the fixture must be loud enough to clip without the limiter";
  EXPECT_GT(loud.limited, 0u);
  EXPECT_EQ(loud.clipped, 0u);
  EXPECT_LE(loud.peak, eng::Mix::kCeiling + 1e-4f);
  // The effects are gone: the limiter lets go and the music comes back at its own level.
  mix.resetStats();
  // The 0.3 s effects ended during the loud second, so these 1.5 s hold music alone and give the
  // limiter time to recover.
  mix.render(out.data(), 44100);
  mix.render(out.data(), 22050);
  // Drops the recovery from the statistics, so that only settled output is measured.
  mix.resetStats();
  // A tenth of a second holds exactly 11 cycles of the 110 Hz music, so no partial cycle skews the
  // RMS.
  mix.render(out.data(), 4410);
  EXPECT_EQ(mix.stats().limited, 0u);
  EXPECT_NEAR(dbfs(mix.stats().rms()), dbfs(eng::Mix::kMusicRms), 0.3);
}

TEST(MixTest, PausedVoicesHoldTheirPlaceAndEndedOnesFree) {
  eng::AudioClip blip = tone("music/m5", 0.01f);  // 441 frames
  eng::Mix mix;
  std::vector<int16_t> out(2 * 1000);
  int a = mix.play(blip, false, 1.0f);
  int b = mix.play(blip, false, 1.0f);
  mix.pause(a, true);
  // 1000 frames outlast the 441-frame blip, so the running voice ends while the paused one keeps
  // its place.
  mix.render(out.data(), 1000);
  EXPECT_FALSE(mix.isPlaying(b));
  EXPECT_TRUE(mix.isPlaying(a));
  EXPECT_TRUE(mix.isPaused(a));
  mix.pause(a, false);
  // The voice's own pause has just been lifted, so what holds it through the next render is the
  // global pause.
  mix.pauseAll(true);
  mix.render(out.data(), 1000);
  EXPECT_TRUE(mix.isPlaying(a));
  EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t s) { return s == 0; })) << "held: silence";
  mix.pauseAll(false);
  mix.render(out.data(), 1000);
  EXPECT_FALSE(mix.isPlaying(a));
  // Every voice busy: a further effect is dropped, not queued over another.
  eng::AudioClip longer = tone("music/m6", 1.0f);
  // Filling every voice also shows that the two finished blips gave theirs back; one still held
  // would make a play here return 0.
  for (int i = 0; i < eng::Mix::kVoices; ++i) EXPECT_GT(mix.play(longer, false, 1.0f), 0);
  EXPECT_EQ(mix.play(longer, false, 1.0f), 0);
}

}  // namespace
