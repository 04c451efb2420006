#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace synth {

constexpr int kSampleRate = 44100;
constexpr double kPi = 3.14159265358979323846;

/// Mono float samples at kSampleRate, nominally in [-1, 1].
using Buffer = std::vector<float>;

double midiToHz(double midi);
inline std::size_t secondsToSamples(double seconds) {
  return static_cast<std::size_t>(seconds * kSampleRate + 0.5);
}

/// White noise in [-1, 1] from a fixed seed (xorshift32), so every render is identical.
class Noise {
 public:
  explicit Noise(std::uint32_t seed);
  float next();

 private:
  std::uint32_t state_ = 1;
};

enum class Wave { Sine, Triangle, Saw, Square };

/// Phase-accumulating oscillator. Saw and square edges are smoothed with PolyBLEP so high notes
/// do not alias into a harsh buzz.
class Oscillator {
 public:
  explicit Oscillator(Wave wave, double startPhase = 0.0);
  /// One sample at `freqHz`; `pulseWidth` (0..1) only shapes the square.
  float next(double freqHz, double pulseWidth = 0.5);

 private:
  Wave wave_ = Wave::Sine;
  double phase_ = 0.0;  ///< cycles, in [0, 1)
};

/// Attack/decay/sustain/release, all times in seconds. The release ends at exactly zero.
struct Adsr {
  double attack = 0.005;
  double decay = 0.1;
  double sustain = 0.7;  ///< level while held, 0..1
  double release = 0.1;
  /// Level `t` seconds after note-on for a note held `gate` seconds.
  double level(double t, double gate) const;
  double length(double gate) const { return gate + release; }

 private:
  double held(double t) const;
};

/// State-variable filter (trapezoidal form): stable under fast cutoff sweeps.
class Svf {
 public:
  struct Out {
    float low = 0.0f;
    float band = 0.0f;
    float high = 0.0f;
  };
  Out process(float x, double cutoffHz, double resonance = 0.707);
  float lowpass(float x, double cutoffHz, double resonance = 0.707) { return process(x, cutoffHz, resonance).low; }

 private:
  double ic1_ = 0.0;
  double ic2_ = 0.0;
};

/// Echo: a delay line whose feedback path is darkened a little on each repeat.
class FeedbackDelay {
 public:
  FeedbackDelay(std::size_t delaySamples, double feedback, double dampHz);
  float process(float x);

 private:
  std::vector<float> line_;
  std::size_t pos_ = 0;
  double feedback_ = 0.0;
  Svf damp_;
  double dampHz_ = 0.0;
};

/// Small room: four damped combs in parallel, then two all-passes in series.
class Reverb {
 public:
  explicit Reverb(double roomFeedback = 0.8, double damping = 0.3);
  float process(float x);

 private:
  struct Comb {
    std::vector<float> line;
    std::size_t pos = 0;
    float store = 0.0f;
  };
  struct AllPass {
    std::vector<float> line;
    std::size_t pos = 0;
  };
  Comb combs_[4];
  AllPass allPasses_[2];
  double feedback_ = 0.8;
  double damping_ = 0.3;
};

/// Multiplies the first and last `fadeSeconds` by a raised-cosine ramp, so the clip starts and
/// ends at exactly zero.
void fadeEdges(Buffer& buf, double fadeInSeconds, double fadeOutSeconds);

/// Scales to unit peak, rounds the loudest peaks off with tanh(`drive` x), then scales to
/// `targetPeak`. Pointwise, so a seamless loop stays seamless.
void master(Buffer& buf, double targetPeak, double drive);

float peakOf(const Buffer& buf);

}  // namespace synth
