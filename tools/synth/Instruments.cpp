/*
 * Renders single notes and mixes them into a shared buffer. playNote picks a voice function, which
 * sets up its own oscillators, filters and noise as locals and hands write a lambda that returns
 * the sample at time t. write steps through the note, scales it by velocity and adds it to
 * whatever the buffer already holds. The lambdas advance their state on each call, so they must
 * run once per sample and in order. Drum voices ignore the note's pitch and gate and take their
 * noise from its seed, so the same note always renders the same.
 */
#include "Instruments.h"

#include <algorithm>
#include <cmath>

namespace synth {

bool isDrum(Instrument instrument) {
  // An instrument not listed here counts as pitched, so a new drum must be added.
  switch (instrument) {
    case Instrument::Kick:
    case Instrument::Snare:
    case Instrument::Hat:
    case Instrument::OpenHat:
    case Instrument::Shaker:
    case Instrument::Crash:
      return true;
    default:
      return false;
  }
}

namespace {

constexpr double kDt = 1.0 / kSampleRate;

// Frequency ratio for an offset in hundredths of a semitone: 1200 doubles the frequency, 7 gives
// about 1.004.
double cents(double c) { return std::pow(2.0, c / 1200.0); }

// Writes `lengthSeconds` of `voice(t)` into out, with a 3 ms fade at the end of the window so
// nothing is ever cut off mid-swing.
template <typename Voice>
void write(Buffer& out, std::size_t start, double lengthSeconds, double gain, Voice&& voice) {
  const std::size_t n = secondsToSamples(lengthSeconds);
  // 132 samples at 44100 Hz, or the whole note if that is shorter.
  const std::size_t tail = std::min<std::size_t>(n, secondsToSamples(0.003));
  for (std::size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) * kDt;
    double v = voice(t);
    // Runs from 131/132 down to exactly 0 on the last sample.
    if (i + tail >= n) v *= static_cast<double>(n - 1 - i) / static_cast<double>(tail);
    // Samples past the end of the buffer are dropped, but the voice has still been called, so its
    // state stays in step.
    if (start + i < out.size()) out[start + i] += static_cast<float>(v * gain);
  }
}

void bell(const NoteOn& n, Buffer& out, std::size_t start) {
  const Adsr env{0.004, 0.35, 0.3, 0.35};
  double carrier = 0.0;
  double modulator = 0.0;
  write(out, start, env.length(n.gateSeconds), n.velocity, [&](double t) {
    // Modulation depth falls from 1.35 towards 0.15, so the strike is bright and the ring nearly a
    // pure sine.
    const double index = 1.2 * std::exp(-t / 0.25) + 0.15;
    const double m = std::sin(2.0 * kPi * modulator) * index;
    const double v = std::sin(2.0 * kPi * carrier + m);
    carrier += n.freqHz * kDt;
    modulator += 2.0 * n.freqHz * kDt;
    // Phases count cycles, so dropping whole ones leaves the sines unchanged and keeps the numbers
    // small on long notes.
    carrier -= std::floor(carrier);
    modulator -= std::floor(modulator);
    return 0.6 * v * env.level(t, n.gateSeconds);
  });
}

void pluck(const NoteOn& n, Buffer& out, std::size_t start) {
  const Adsr env{0.002, 0.18, 0.0, 0.08};
  Oscillator saw(Wave::Saw);
  Oscillator tri(Wave::Triangle, 0.25);
  Svf lp;
  // With zero sustain a long note dies away by itself, so rendering stops after at most 0.58 s. By
  // then the envelope is down to about 4%, and the fade in write removes the rest.
  write(out, start, env.length(std::min(n.gateSeconds, 0.5)), n.velocity, [&](double t) {
    const double x = 0.5 * saw.next(n.freqHz) + 0.5 * tri.next(n.freqHz);
    const double fc = 500.0 + 3500.0 * std::exp(-t / 0.06);
    return 0.5 * lp.lowpass(static_cast<float>(x), fc) * env.level(t, n.gateSeconds);
  });
}

void warmPad(const NoteOn& n, Buffer& out, std::size_t start) {
  const Adsr env{0.35, 0.6, 0.75, 0.7};
  Oscillator a(Wave::Triangle, 0.1);
  Oscillator b(Wave::Triangle, 0.6);
  Oscillator c(Wave::Saw, 0.3);
  Svf lp;
  // The two triangles sit 14 cents apart and beat slowly against each other, about 3.6 times a
  // second at 440 Hz.
  const double fa = n.freqHz * cents(-7.0);
  const double fb = n.freqHz * cents(7.0);
  write(out, start, env.length(n.gateSeconds), n.velocity, [&](double t) {
    const double x = 0.4 * a.next(fa) + 0.4 * b.next(fb) + 0.25 * c.next(n.freqHz);
    // The cutoff drifts between 600 and 1200 Hz, one sweep every two seconds.
    const double fc = 900.0 + 300.0 * std::sin(2.0 * kPi * 0.5 * t);
    return 0.35 * lp.lowpass(static_cast<float>(x), fc) * env.level(t, n.gateSeconds);
  });
}

void brightPad(const NoteOn& n, Buffer& out, std::size_t start) {
  const Adsr env{0.03, 0.4, 0.7, 0.25};
  // Spread start phases keep the three saws from jumping together at the start of the note.
  Oscillator a(Wave::Saw, 0.0);
  Oscillator b(Wave::Saw, 0.33);
  Oscillator c(Wave::Saw, 0.71);
  Svf lp;
  const double fa = n.freqHz * cents(-11.0);
  // This is the pitch of the third saw, 11 cents sharp, not a filter cutoff; the filter stays at
  // 2400 Hz.
  const double fc0 = n.freqHz * cents(11.0);
  write(out, start, env.length(n.gateSeconds), n.velocity, [&](double t) {
    const double x = (a.next(fa) + b.next(n.freqHz) + c.next(fc0)) / 3.0;
    return 0.35 * lp.lowpass(static_cast<float>(x), 2400.0) * env.level(t, n.gateSeconds);
  });
}

void softBass(const NoteOn& n, Buffer& out, std::size_t start) {
  const Adsr env{0.008, 0.3, 0.6, 0.08};
  Oscillator sine(Wave::Sine);
  Oscillator tri(Wave::Triangle);
  write(out, start, env.length(n.gateSeconds), n.velocity, [&](double t) {
    // The sine carries the fundamental and the quieter triangle adds a few soft harmonics, so no
    // filter is used.
    const double x = 0.8 * sine.next(n.freqHz) + 0.25 * tri.next(n.freqHz);
    return 0.7 * x * env.level(t, n.gateSeconds);
  });
}

void driveBass(const NoteOn& n, Buffer& out, std::size_t start) {
  const Adsr env{0.003, 0.12, 0.75, 0.04};
  Oscillator saw(Wave::Saw);
  Oscillator pulse(Wave::Square, 0.4);
  Svf lp;
  const double detuned = n.freqHz * cents(-6.0);
  write(out, start, env.length(n.gateSeconds), n.velocity, [&](double t) {
    const double x = 0.7 * saw.next(n.freqHz) + 0.35 * pulse.next(detuned);
    // Velocity also opens the filter: at 1.0 it starts at 1850 Hz, at 0.5 at 1050 Hz, and both
    // settle to 250 Hz. Harder notes are therefore brighter as well as louder.
    const double fc = 250.0 + 1600.0 * n.velocity * std::exp(-t / 0.07);
    return 0.6 * lp.lowpass(static_cast<float>(x), fc, 1.3) * env.level(t, n.gateSeconds);
  });
}

void lead(const NoteOn& n, Buffer& out, std::size_t start) {
  const Adsr env{0.008, 0.25, 0.7, 0.12};
  Oscillator pulse(Wave::Square);
  Oscillator saw(Wave::Saw, 0.5);
  Svf lp;
  write(out, start, env.length(n.gateSeconds), n.velocity, [&](double t) {
    // Vibrato fades in only on held notes, so quick runs stay in tune.
    const double depth = std::clamp((t - 0.15) / 0.2, 0.0, 1.0) * 0.2;
    // depth is in semitones: 0 until 0.15 s, 0.1 at 0.25 s and the full 0.2 from 0.35 s on.
    const double f = n.freqHz * std::pow(2.0, depth * std::sin(2.0 * kPi * 5.5 * t) / 12.0);
    const double x = 0.6 * pulse.next(f, 0.3) + 0.4 * saw.next(f * cents(6.0));
    return 0.32 * lp.lowpass(static_cast<float>(x), 3800.0) * env.level(t, n.gateSeconds);
  });
}

void kick(const NoteOn& n, Buffer& out, std::size_t start) {
  double phase = 0.0;
  Noise noise(n.seed);
  write(out, start, 0.38, n.velocity, [&](double t) {
    const double f = 45.0 + 120.0 * std::exp(-t / 0.03);
    // The pitch drops from 165 Hz towards 45 Hz, so phase is summed step by step; sin(2 pi f t)
    // with a changing f would sound at the wrong pitch.
    phase += f * kDt;
    const double attack = std::min(t / 0.001, 1.0);
    const double body = std::sin(2.0 * kPi * phase) * std::exp(-t / 0.13);
    // The click reaches zero at 4 ms, just as it is switched off, so its end makes no step.
    const double click = t < 0.004 ? 0.25 * noise.next() * (1.0 - t / 0.004) : 0.0;
    return attack * (body + click);
  });
}

void snare(const NoteOn& n, Buffer& out, std::size_t start) {
  Noise noise(n.seed);
  Svf hp;
  Oscillator tone(Wave::Sine);
  write(out, start, 0.25, n.velocity, [&](double t) {
    const double attack = std::min(t / 0.0015, 1.0);
    const double crack = hp.process(noise.next(), 1800.0).high * std::exp(-t / 0.07);
    // The tone slides from 190 to 160 Hz over the 0.25 s window.
    const double body = tone.next(190.0 - 30.0 * t / 0.25) * std::exp(-t / 0.05);
    return attack * (0.55 * crack + 0.45 * body);
  });
}

void hat(const NoteOn& n, Buffer& out, std::size_t start, double decaySeconds, double length, double cutoffHz) {
  Noise noise(n.seed);
  Svf hp;
  write(out, start, length, n.velocity, [&](double t) {
    const double attack = std::min(t / 0.0008, 1.0);
    // Serves both hats: decaySeconds shapes the ring, while length only bounds the rendering. The
    // closed hat has fallen to about 2% by the end of its window.
    return 0.4 * attack * hp.process(noise.next(), cutoffHz).high * std::exp(-t / decaySeconds);
  });
}

void shaker(const NoteOn& n, Buffer& out, std::size_t start) {
  Noise noise(n.seed);
  Svf bp;
  write(out, start, 0.09, n.velocity, [&](double t) {
    // Rises for 12 ms, then decays; max() holds the exponential at 1 until the rise is over.
    const double shape = std::min(t / 0.012, 1.0) * std::exp(-std::max(t - 0.012, 0.0) / 0.025);
    return 0.5 * bp.process(noise.next(), 5500.0, 1.2).band * shape;
  });
}

void crash(const NoteOn& n, Buffer& out, std::size_t start) {
  Noise noise(n.seed);
  Svf hp;
  // After 2 s the decay is below 3%, quiet enough for the closing fade to hide the cut.
  write(out, start, 2.0, n.velocity, [&](double t) {
    const double attack = std::min(t / 0.002, 1.0);
    return 0.3 * attack * hp.process(noise.next(), 3500.0).high * std::exp(-t / 0.55);
  });
}

}  // namespace

void playNote(Instrument instrument, const NoteOn& note, Buffer& out, std::size_t start) {
  // There is no default, so an instrument without a case adds nothing to the buffer. Voices only
  // add, so a closed hat does not cut off an open one still ringing.
  switch (instrument) {
    case Instrument::Bell: bell(note, out, start); break;
    case Instrument::Pluck: pluck(note, out, start); break;
    case Instrument::WarmPad: warmPad(note, out, start); break;
    case Instrument::BrightPad: brightPad(note, out, start); break;
    case Instrument::SoftBass: softBass(note, out, start); break;
    case Instrument::DriveBass: driveBass(note, out, start); break;
    case Instrument::Lead: lead(note, out, start); break;
    case Instrument::Kick: kick(note, out, start); break;
    case Instrument::Snare: snare(note, out, start); break;
    case Instrument::Hat: hat(note, out, start, 0.018, 0.07, 7500.0); break;
    case Instrument::OpenHat: hat(note, out, start, 0.11, 0.3, 6500.0); break;
    case Instrument::Shaker: shaker(note, out, start); break;
    case Instrument::Crash: crash(note, out, start); break;
  }
}

}  // namespace synth
