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
  mutable float rmsLevel = -1.0f;       ///< RMS of the samples (1 = full scale), measured once by the mix
};

/// The game's mix, the same on the device and offline: every voice is read from its clip, scaled by
/// its volume and by its bus (looping voices are the music bus, one-shots the effect bus), summed
/// in float, and passed through a peak limiter on the master, so that the sum never goes past
/// `kCeiling` however many effects land on the music at once. The music bus also evens out its
/// loops: each is played at `kMusicRms` whatever level it was mastered at.
class Mix {
 public:
  static constexpr int kVoices = 32;
  static constexpr float kMusicRms = 0.126f;    ///< -18 dBFS: the music's loudness on the master
  /// -12 dB: an effect about as loud as the music. Over the 12-level autoplay the loudest moment
  /// then peaks near -1 dBFS and the limiter never has to act (`bench --benchmark_filter=Mix`).
  static constexpr float kEffectGain = 0.25f;
  static constexpr float kCeiling = 0.94f;      ///< the limiter's ceiling, about -0.5 dBFS
  static constexpr float kReleaseSeconds = 0.15f;

  /// What the rendering so far measured: the master's peak, RMS and the samples the limiter had
  /// to hold down (against what would have been clipped without it), and the music bus alone.
  struct Stats {
    uint64_t frames = 0;
    double sumSquares = 0.0;
    float peak = 0.0f;            ///< after the limiter, 1 = full scale
    float peakBeforeLimiter = 0.0f;
    uint64_t clipped = 0;         ///< output samples at full scale
    uint64_t limited = 0;         ///< samples the limiter turned down
    uint64_t overFullScale = 0;   ///< samples that would have clipped without the limiter
    uint64_t musicFrames = 0;     ///< frames with music playing
    double musicSumSquares = 0.0;
    double rms() const;
    double musicRms() const;
  };

  int play(const AudioClip& clip, bool loop, float volume);
  void stop(int voice);
  bool isPlaying(int voice) const;
  void pause(int voice, bool paused);
  bool isPaused(int voice) const;
  void pauseAll(bool paused) { allPaused_ = paused; }
  /// Stops every voice that reads `clip` (it is about to go).
  void release(const AudioClip& clip);
  /// Renders `frames` stereo frames (interleaved 16-bit) and adds them to the stats.
  void render(int16_t* out, int frames);
  const Stats& stats() const { return stats_; }
  void resetStats() { stats_ = {}; }

 private:
  struct Voice {
    const AudioClip* clip = nullptr;
    int id = 0;
    size_t frame = 0;
    float gain = 1.0f;
    bool loop = false;
    bool paused = false;
  };
  Voice* find(int id);
  const Voice* find(int id) const;
  Voice voices_[kVoices];
  int next_ = 1;
  bool allPaused_ = false;
  float limiterGain_ = 1.0f;
  Stats stats_;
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
  /// With false, what is played from then on is not recorded and the record's room is given back
  /// (runs that nobody inspects: the solver's, whose snapshots copy every byte of the run's heap).
  void keepRecord(bool keep) {
    keepRecord_ = keep;
    if (!keep) std::vector<Played>().swap(played_);
  }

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
  bool keepRecord_ = true;
  int next_ = 1;
};

/// Renders the mix offline as the frames pass (no device), for measuring it: `update(seconds)`
/// mixes that much of every voice, so a headless run sounds exactly as it would on a device.
class OfflineAudioBackend : public AudioBackend {
 public:
  int play(const AudioClip& clip, bool loop, float volume) override { return mix_.play(clip, loop, volume); }
  void stop(int voice) override { mix_.stop(voice); }
  bool isPlaying(int voice) const override { return mix_.isPlaying(voice); }
  void update(float seconds) override;
  void release(const AudioClip& clip) override { mix_.release(clip); }
  void pause(int voice, bool paused) override { mix_.pause(voice, paused); }
  void pauseAll(bool paused) override { mix_.pauseAll(paused); }
  bool isPaused(int voice) const override { return mix_.isPaused(voice); }
  const Mix::Stats& stats() const { return mix_.stats(); }

 private:
  Mix mix_;
  double owed_ = 0.0;  ///< frames of time not yet rendered
  int16_t buffer_[2 * 1024] = {};
};

/// The device backend: SDL_mixer opens the device (44100 Hz stereo) and calls our `Mix` for the
/// sound. When no device opens it falls back to SDL's dummy driver, so that playback timing still
/// holds; `isOpen` is false only when even that fails.
class MixerAudioBackend : public AudioBackend {
 public:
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
  static void fill(void* self, uint8_t* stream, int bytes);
  bool open_ = false;
  std::string driver_;
  Mix mix_;
  struct Lock;
  std::unique_ptr<Lock> lock_;  // the device thread renders while the game plays and stops voices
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
