#include <algorithm>
#include <cmath>

#include "Clips.h"

namespace synth {

namespace {

constexpr double kDt = 1.0 / kSampleRate;

double smoothstep(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x * x * (3.0 - 2.0 * x);
}

// A bright brass-like pulse voice for the fanfare.
void brassNote(Buffer& b, double atSeconds, double freqHz, double gateSeconds, double releaseSeconds, double gain) {
  const Adsr env{0.006, 0.15, 0.6, releaseSeconds};
  Oscillator pulse(Wave::Square);
  Oscillator saw(Wave::Saw, 0.3);
  Oscillator sparkle(Wave::Sine);
  Svf lp;
  const std::size_t start = secondsToSamples(atSeconds);
  const std::size_t n = secondsToSamples(env.length(gateSeconds));
  for (std::size_t i = 0; i < n && start + i < b.size(); ++i) {
    const double t = static_cast<double>(i) * kDt;
    const double x = 0.5 * pulse.next(freqHz, 0.25) + 0.35 * saw.next(freqHz) + 0.2 * sparkle.next(freqHz * 2.0);
    const double fc = 2500.0 + 4000.0 * std::exp(-t / 0.1);
    b[start + i] += static_cast<float>(gain * lp.lowpass(static_cast<float>(x), fc) * env.level(t, gateSeconds));
  }
}

}  // namespace

// Up a little more than an octave and a half in a tenth of a second, pulse narrowing as it goes.
Buffer jumpSound() {
  Buffer b(secondsToSamples(0.15), 0.0f);
  Oscillator pulse(Wave::Square);
  Oscillator sine(Wave::Sine);
  Svf lp;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double t = static_cast<double>(i) * kDt;
    const double f = 300.0 * std::pow(2.8, smoothstep(t / 0.11));
    const double x = 0.45 * pulse.next(f, 0.5 - 1.5 * t) + 0.55 * sine.next(f);
    b[i] = static_cast<float>(lp.lowpass(static_cast<float>(x), 5000.0) * std::exp(-t / 0.09));
  }
  fadeEdges(b, 0.002, 0.02);
  return b;
}

// A wobbling fall of more than three octaves under a burst of darkening noise.
Buffer deathSound() {
  Buffer b(secondsToSamples(0.6), 0.0f);
  Oscillator pulse(Wave::Square);
  Oscillator saw(Wave::Saw);
  Noise noise(0xdead1234u);
  Svf toneLp;
  Svf noiseLp;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double t = static_cast<double>(i) * kDt;
    const double f = 600.0 * std::pow(2.0, -3.2 * t / 0.6) * (1.0 + 0.06 * std::sin(2.0 * kPi * 14.0 * t));
    const double tone = toneLp.lowpass(static_cast<float>(0.5 * pulse.next(f) + 0.5 * saw.next(f * 1.01)),
                                       400.0 + 3600.0 * std::exp(-t / 0.25));
    const double hiss = noiseLp.lowpass(noise.next(), 200.0 + 6000.0 * std::exp(-t / 0.15));
    const double fall = std::pow(1.0 - t / 0.6, 1.5);
    b[i] = static_cast<float>(fall * (0.65 * tone + 0.55 * hiss * std::exp(-t / 0.25)));
  }
  fadeEdges(b, 0.003, 0.04);
  return b;
}

// G4 C5 E5 G5 run up into a held C major chord with a short echo.
Buffer finishSound() {
  Buffer b(secondsToSamples(1.2), 0.0f);
  const double run[4] = {67.0, 72.0, 76.0, 79.0};
  for (int i = 0; i < 4; ++i) brassNote(b, 0.075 * i, midiToHz(run[i]), 0.07, 0.08, 0.5);
  const double chord[4] = {72.0, 76.0, 79.0, 84.0};
  for (double m : chord) brassNote(b, 0.3, midiToHz(m), 0.45, 0.4, 0.3);
  brassNote(b, 0.3, midiToHz(48.0), 0.45, 0.4, 0.3);
  FeedbackDelay echo(secondsToSamples(0.11), 0.3, 4000.0);
  for (float& v : b) v += 0.35f * echo.process(v);
  fadeEdges(b, 0.002, 0.08);
  return b;
}

// B5 then E6 on one square oscillator: the pitch changes without a phase jump.
Buffer coinSound() {
  Buffer b(secondsToSamples(0.2), 0.0f);
  Oscillator pulse(Wave::Square);
  Oscillator sine(Wave::Sine);
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double t = static_cast<double>(i) * kDt;
    const bool second = t >= 0.055;
    const double f = midiToHz(second ? 88.0 : 83.0);
    const double level = second ? std::exp(-(t - 0.055) / 0.06) : 1.0;
    b[i] = static_cast<float>(level * (0.5 * pulse.next(f) + 0.3 * sine.next(f * 2.0)));
  }
  fadeEdges(b, 0.001, 0.015);
  return b;
}

// Air rushing up through a sweeping band-pass while a C major chord glides up an octave.
Buffer startSound() {
  Buffer b(secondsToSamples(0.5), 0.0f);
  Noise noise(0x5747a27u);
  Svf band;
  Svf lp;
  Oscillator voices[3] = {Oscillator(Wave::Saw, 0.0), Oscillator(Wave::Saw, 0.37), Oscillator(Wave::Saw, 0.71)};
  const double chord[3] = {60.0, 64.0, 67.0};
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double t = static_cast<double>(i) * kDt;
    const double swell = smoothstep(t / 0.3) * (1.0 - smoothstep((t - 0.32) / 0.18));
    const double air = band.process(noise.next(), 300.0 * std::pow(20.0, t / 0.5), 1.5).band;
    const double glide = std::pow(2.0, std::min(t / 0.35, 1.0) - 1.0);
    double x = 0.0;
    for (int v = 0; v < 3; ++v) x += voices[v].next(midiToHz(chord[v]) * glide) / 3.0;
    const double tone = lp.lowpass(static_cast<float>(x), 500.0 + 4500.0 * smoothstep(t / 0.4));
    b[i] = static_cast<float>(swell * (0.6 * air + 0.5 * tone));
  }
  fadeEdges(b, 0.003, 0.05);
  return b;
}

// A tiny damped sine with a breath of noise on its front.
Buffer clickSound() {
  Buffer b(secondsToSamples(0.05), 0.0f);
  Oscillator sine(Wave::Sine);
  Noise noise(0xc11c4u);
  Svf hp;
  for (std::size_t i = 0; i < b.size(); ++i) {
    const double t = static_cast<double>(i) * kDt;
    const double tone = sine.next(1800.0 * (1.0 - 4.0 * t)) * std::exp(-t / 0.008);
    const double tick = hp.process(noise.next(), 3000.0).high * std::exp(-t / 0.002);
    b[i] = static_cast<float>(0.8 * tone + 0.3 * tick);
  }
  fadeEdges(b, 0.0005, 0.01);
  return b;
}

}  // namespace synth
