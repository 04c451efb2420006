/*
 * Sample-by-sample building blocks for rendering sound: sources, an envelope, a filter, delay
 * effects and steps that finish a whole buffer. The oscillator, noise, filter and delays keep
 * state between calls, so one instance serves one signal and must be called once for each sample,
 * in order. The envelope keeps none and works from the time passed in. Fading and mastering need
 * the complete buffer, because they look at its ends or its peak.
 */
#include "Dsp.h"

#include <algorithm>
#include <cmath>

namespace synth {

double midiToHz(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

// Xorshift never leaves a state of zero, so a zero seed is swapped for a nonzero constant.
Noise::Noise(std::uint32_t seed) : state_(seed == 0 ? 0x9e3779b9u : seed) {}

float Noise::next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return static_cast<float>(state_ / 2147483647.5 - 1.0);
}

namespace {

// Correction for a unit step at phase 0, spread over one sample on either side.
double polyBlep(double t, double dt) {
  // t is the distance past the edge in cycles, dt the cycles per sample. The correction climbs to
  // +1 just before the edge and restarts at -1 after it, so a jump from -1 to 1 meets at 0. With
  // dt of 0 neither branch runs, which avoids dividing by zero.
  if (t < dt) {
    t /= dt;
    return t + t - t * t - 1.0;
  }
  if (t > 1.0 - dt) {
    t = (t - 1.0) / dt;
    return t * t + t + t + 1.0;
  }
  return 0.0;
}

}  // namespace

Oscillator::Oscillator(Wave wave, double startPhase) : wave_(wave), phase_(startPhase - std::floor(startPhase)) {}

float Oscillator::next(double freqHz, double pulseWidth) {
  // Staying below half a cycle per sample keeps the two polyBlep zones apart and lets a single
  // subtraction wrap the phase.
  const double dt = std::clamp(freqHz / kSampleRate, 0.0, 0.49);
  double v = 0.0;
  switch (wave_) {
    case Wave::Sine:
      v = std::sin(2.0 * kPi * phase_);
      break;
    case Wave::Triangle:
      v = phase_ < 0.5 ? 4.0 * phase_ - 1.0 : 3.0 - 4.0 * phase_;
      break;
    case Wave::Saw:
      // The saw drops at the wrap, so the correction is subtracted.
      v = 2.0 * phase_ - 1.0 - polyBlep(phase_, dt);
      break;
    case Wave::Square: {
      const double pw = std::clamp(pulseWidth, 0.05, 0.95);
      // Less than half duty would otherwise carry a DC offset of 2 pw - 1.
      v = (phase_ < pw ? 1.0 : -1.0) - (2.0 * pw - 1.0);
      v += polyBlep(phase_, dt);
      // Shifts the phase so that the falling edge at pw sits at 0, where polyBlep expects it.
      double falling = phase_ - pw;
      if (falling < 0.0) falling += 1.0;
      v -= polyBlep(falling, dt);
      break;
    }
  }
  phase_ += dt;
  if (phase_ >= 1.0) phase_ -= 1.0;
  return static_cast<float>(v);
}

double Adsr::held(double t) const {
  if (t < attack) return t / attack;
  const double td = t - attack;
  // decay is a time constant, not an end time: after that long about 37% of the way down to
  // sustain remains.
  return sustain + (1.0 - sustain) * std::exp(-td / std::max(decay, 1e-4));
}

double Adsr::level(double t, double gate) const {
  if (t < 0.0) return 0.0;
  if (t < gate) return held(t);
  const double r = t - gate;
  if (r >= release) return 0.0;
  const double x = 1.0 - r / release;
  // Starts from the level reached at the gate, so a note let go during its attack does not jump.
  // Halfway through the release an eighth of that level is left.
  return held(gate) * x * x * x;
}

Svf::Out Svf::process(float x, double cutoffHz, double resonance) {
  // tan() grows without bound at half the sample rate, so the cutoff stops short of it.
  const double fc = std::clamp(cutoffHz, 10.0, kSampleRate * 0.45);
  const double g = std::tan(kPi * fc / kSampleRate);
  const double k = 1.0 / std::max(resonance, 0.1);
  const double a1 = 1.0 / (1.0 + g * (g + k));
  const double a2 = g * a1;
  const double a3 = g * a2;
  const double v3 = x - ic2_;
  const double v1 = a1 * ic1_ + a2 * v3;
  const double v2 = ic2_ + a2 * ic1_ + a3 * v3;
  ic1_ = 2.0 * v1 - ic1_;
  ic2_ = 2.0 * v2 - ic2_;
  Out out;
  out.low = static_cast<float>(v2);
  out.band = static_cast<float>(v1);
  out.high = static_cast<float>(x - k * v1 - v2);
  return out;
}

FeedbackDelay::FeedbackDelay(std::size_t delaySamples, double feedback, double dampHz)
    : line_(std::max<std::size_t>(delaySamples, 1), 0.0f), feedback_(feedback), dampHz_(dampHz) {}

float FeedbackDelay::process(float x) {
  // Read before the slot is overwritten: it holds what was stored one full line ago. Only the echo
  // is returned; the caller mixes in the dry signal.
  const float out = line_[pos_];
  line_[pos_] = x + static_cast<float>(feedback_) * damp_.lowpass(out, dampHz_);
  pos_ = (pos_ + 1) % line_.size();
  return out;
}

Reverb::Reverb(double roomFeedback, double damping) : feedback_(roomFeedback), damping_(damping) {
  // Mutually prime lengths (samples) keep the echoes from lining up into a metallic ring.
  const std::size_t combLengths[4] = {1557, 1617, 1491, 1422};
  const std::size_t allPassLengths[2] = {225, 556};
  for (int i = 0; i < 4; ++i) combs_[i].line.assign(combLengths[i], 0.0f);
  for (int i = 0; i < 2; ++i) allPasses_[i].line.assign(allPassLengths[i], 0.0f);
}

float Reverb::process(float x) {
  float sum = 0.0f;
  for (Comb& c : combs_) {
    const float out = c.line[c.pos];
    c.store = static_cast<float>(out * (1.0 - damping_) + c.store * damping_);
    c.line[c.pos] = x + static_cast<float>(feedback_) * c.store;
    c.pos = (c.pos + 1) % c.line.size();
    sum += out;
  }
  float y = sum * 0.25f;
  for (AllPass& a : allPasses_) {
    const float delayed = a.line[a.pos];
    const float out = delayed - 0.5f * y;
    a.line[a.pos] = y + 0.5f * delayed;
    a.pos = (a.pos + 1) % a.line.size();
    y = out;
  }
  return y;
}

void fadeEdges(Buffer& buf, double fadeInSeconds, double fadeOutSeconds) {
  const std::size_t n = buf.size();
  if (n == 0) return;
  // At least one sample, so even a zero-length fade silences the edge and never divides by zero.
  const std::size_t in = std::min(n, std::max<std::size_t>(secondsToSamples(fadeInSeconds), 1));
  const std::size_t out = std::min(n, std::max<std::size_t>(secondsToSamples(fadeOutSeconds), 1));
  for (std::size_t i = 0; i < in; ++i) {
    buf[i] *= static_cast<float>(0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / in));
  }
  for (std::size_t i = 0; i < out; ++i) {
    buf[n - 1 - i] *= static_cast<float>(0.5 - 0.5 * std::cos(kPi * static_cast<double>(i) / out));
  }
}

float peakOf(const Buffer& buf) {
  float peak = 0.0f;
  for (float v : buf) peak = std::max(peak, std::abs(v));
  return peak;
}

void master(Buffer& buf, double targetPeak, double drive) {
  const float peak = peakOf(buf);
  // A silent buffer has no peak to divide by.
  if (peak <= 0.0f) return;
  // Dividing by this puts the loudest sample exactly at targetPeak; drive must not be zero.
  const double norm = std::tanh(drive);
  for (float& v : buf) v = static_cast<float>(targetPeak * std::tanh(drive * v / peak) / norm);
}

}  // namespace synth
