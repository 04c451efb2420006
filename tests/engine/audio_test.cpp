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
  int frames = static_cast<int>(seconds * 44100.0f);
  clip.samples.resize(static_cast<size_t>(frames) * 2);
  for (int i = 0; i < frames; ++i) {
    auto v = static_cast<int16_t>(12000.0 * std::sin(6.283185307179586 * hz * i / 44100.0));
    clip.samples[2 * i] = v;
    clip.samples[2 * i + 1] = v;
  }
  return clip;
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
  for (int i = 0; i < 100; ++i) audio.update(1.0f);
  EXPECT_TRUE(audio.isPlaying(loop));
  audio.stop(loop);
  EXPECT_FALSE(audio.isPlaying(loop));
  EXPECT_FALSE(audio.isPlaying(0));

  ASSERT_EQ(audio.played().size(), 3u);
  EXPECT_EQ(audio.played()[0].path, "music/m8");
  EXPECT_FALSE(audio.played()[0].loop);
  EXPECT_EQ(audio.played()[1].path, "music/m4");
  EXPECT_TRUE(audio.played()[1].loop);
}

struct AudioSourceTest : ::testing::Test {
  void SetUp() override { eng.engine->startFirstScene("Empty"); }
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
  eng.frames(2);
  EXPECT_FALSE(backend().isPlaying(1));
  EXPECT_FALSE(backend().isPlaying(2));
}

// Sets environment variables for one test and puts the old values back.
class EnvGuard {
 public:
  void set(const char* name, const std::string& value) {
    const char* old = std::getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    setenv(name, value.c_str(), 1);
  }
  ~EnvGuard() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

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
  env.set("SDL_AUDIODRIVER", "disk");
  env.set("SDL_DISKAUDIOFILE", out.string());
  eng::AudioClip clip = tone("music/m5", 0.2f);
  {
    eng::MixerAudioBackend audio;
    ASSERT_TRUE(audio.isOpen());
    ASSERT_EQ(audio.driver(), "disk");
    int voice = audio.play(clip, false, 1.0f);
    ASSERT_GT(voice, 0);
    EXPECT_TRUE(audio.isPlaying(voice));
    EXPECT_NE(clip.backendData, nullptr);
    EXPECT_TRUE(waitUntilSilent(audio, voice, 5.0));
    audio.release(clip);
    EXPECT_EQ(clip.backendData, nullptr);
  }
  std::ifstream in(out, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), clip.samples.size() * sizeof(int16_t));
  size_t loud = 0;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    int16_t s = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    if (std::abs(s) > 4000) ++loud;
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
  int once = audio.play(effect, false, 1.0f);
  ASSERT_GT(loop, 0);
  ASSERT_GT(once, 0);
  EXPECT_TRUE(waitUntilSilent(audio, once, 5.0));
  EXPECT_TRUE(audio.isPlaying(loop));  // looping music outlives several of its lengths
  audio.stop(loop);
  EXPECT_FALSE(audio.isPlaying(loop));
}

}  // namespace
