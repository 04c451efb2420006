#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "eng/Component.h"
#include "eng/Math.h"

namespace eng {

/// A decoded clip: 16-bit stereo samples at 44100 Hz.
struct AudioClip {
  std::string path;              ///< resource path it was loaded from
  std::vector<int16_t> samples;  ///< interleaved stereo (empty when the cache keeps lengths only)
  size_t frames = 0;             ///< stereo frames at 44100 Hz, set by the cache with or without samples
  float lengthSeconds() const { return static_cast<float>(samples.empty() ? frames : samples.size() / 2) / 44100.0f; }
  mutable void* backendData = nullptr;  ///< owned by the audio backend
};

/// Where sound goes. The recording backend plays nothing and remembers what was asked; the
/// SDL_mixer backend plays through a device (or SDL's dummy driver when there is none).
class AudioBackend {
 public:
  virtual ~AudioBackend() = default;
  /// Starts a source; returns a voice id (> 0) that `isPlaying` and `stop` accept.
  virtual int play(const AudioClip& clip, bool loop, float volume) = 0;
  virtual void stop(int voice) = 0;
  virtual bool isPlaying(int voice) const = 0;
  /// Advances headless playback by `seconds` of real time (voices finish after their length).
  virtual void update(float seconds) = 0;
  virtual void release(const AudioClip& clip) {}
  /// Holds one voice where it is (`paused`) or lets it go on.
  virtual void pause(int voice, bool paused) = 0;
  /// Holds every voice (the window went away) or lets them all go on.
  virtual void pauseAll(bool paused) = 0;
  virtual bool isPaused(int voice) const = 0;
};

/// Recording backend: no device; voices end after their clip's length in real time.
class RecordingAudioBackend : public AudioBackend {
 public:
  struct Played {
    std::string path;
    bool loop = false;
  };
  /// Room for the sounds of a long headless session, so that recording them allocates nothing.
  RecordingAudioBackend() {
    played_.reserve(16384);
    voices_.reserve(64);
  }
  int play(const AudioClip& clip, bool loop, float volume) override;
  void stop(int voice) override;
  bool isPlaying(int voice) const override;
  void update(float seconds) override;
  void pause(int voice, bool paused) override;
  void pauseAll(bool paused) override { allPaused_ = paused; }
  bool isPaused(int voice) const override;
  bool allPaused() const { return allPaused_; }
  const std::vector<Played>& played() const { return played_; }

 private:
  struct Voice {
    int id = 0;
    float remaining = 0.0f;
    bool loop = false;
    bool paused = false;
  };
  bool allPaused_ = false;
  std::vector<Voice> voices_;
  std::vector<Played> played_;
  int next_ = 1;
};

/// SDL_mixer backend: 44100 Hz stereo, 32 channels. Looping sources (the music) play on a
/// reserved channel, one-shots on free channels. When no device opens it falls back to SDL's
/// dummy driver, so that playback timing still holds; `isOpen` is false only when even that fails.
/// Clips are converted once: `AudioClip::backendData` caches the mixer chunk until `release`.
class MixerAudioBackend : public AudioBackend {
 public:
  static constexpr int kChannels = 32;
  static constexpr int kMusicChannel = 0;

  MixerAudioBackend();
  ~MixerAudioBackend() override;
  MixerAudioBackend(const MixerAudioBackend&) = delete;
  MixerAudioBackend& operator=(const MixerAudioBackend&) = delete;

  int play(const AudioClip& clip, bool loop, float volume) override;
  void stop(int voice) override;
  bool isPlaying(int voice) const override;
  void update(float seconds) override {}
  void release(const AudioClip& clip) override;
  void pause(int voice, bool paused) override;
  void pauseAll(bool paused) override;
  bool isPaused(int voice) const override;

  bool isOpen() const { return open_; }
  /// The SDL audio driver in use ("pulseaudio", "dummy", ...), empty when closed.
  const std::string& driver() const { return driver_; }

 private:
  struct Converted {
    const AudioClip* clip = nullptr;
    void* chunk = nullptr;
  };
  int channelOf(int voice) const;
  void* chunkOf(const AudioClip& clip);
  bool open_ = false;
  std::string driver_;
  int voiceOnChannel_[kChannels] = {};
  bool heldBefore_[kChannels] = {};
  std::vector<Converted> chunks_;  // every chunk made, freed at release or shutdown
  int next_ = 1;
};

/// A source on a node: one clip, loop flag, play, stop.
class AudioSource : public Component {
 public:
  ~AudioSource() override;
  const AudioClip* clip = nullptr;
  bool loop = false;
  float volume = 1.0f;
  void play();
  void stop();
  bool isPlaying() const;
  /// Holds the source where it is, or lets it go on from there.
  void pause(bool paused);
  bool isPaused() const;

 protected:
  /// A source on a node that goes inactive stops, as a switched-off speaker would.
  void onActiveChanged(bool activeInHierarchy) override;

 private:
  int voice_ = 0;
};

class Audio {
 public:
  /// Plays a clip once at a world point on a temporary source that lives only while it plays.
  static void playClipAtPoint(const AudioClip& clip, Vec3 position, float volume = 1.0f);
  static AudioBackend& backend();
};

}  // namespace eng
