/*
 * Turns text patterns into timed notes and mixes a song's tracks into one mono buffer. Each
 * pattern is parsed into notes on a step grid, the grid is converted to whole samples, and the
 * notes are played into a scratch buffer that feeds a dry mix, an echo bus and a reverb bus. Kick
 * onsets are collected before the mixing, since a ducked track may come earlier in the list than
 * the kick. Echo and reverb run last, once over the whole length.
 */
#include "Sequencer.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <stdexcept>

namespace synth {

namespace {

// Returns a MIDI number with C4 as 60: "Bb2" gives (2 + 1) * 12 + 11 - 1 = 46. Octaves are one
// digit, 0 to 8, and must end the token.
int parseNoteName(std::string_view token) {
  static const int kSemis[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (token.size() < 2 || token[0] < 'A' || token[0] > 'G') {
    throw std::runtime_error("pattern: bad note \"" + std::string(token) + "\"");
  }
  int semi = kSemis[token[0] - 'A'];
  std::size_t i = 1;
  if (token[i] == '#') {
    ++semi;
    ++i;
  } else if (token[i] == 'b') {
    --semi;
    ++i;
  }
  // The length test comes first, so a token such as "A#" throws before the missing octave digit is
  // read.
  if (i + 1 != token.size() || token[i] < '0' || token[i] > '8') {
    throw std::runtime_error("pattern: bad octave in \"" + std::string(token) + "\"");
  }
  return (token[i] - '0' + 1) * 12 + semi;
}

// At 100 bpm and 4 steps a beat this is 26460 / 4 = 6615 samples. A fractional step would drift
// against the loop length, so it throws; the tolerance only absorbs floating-point error.
std::size_t samplesPerStep(const Song& song, int stepsPerBeat) {
  const double exact = 60.0 * kSampleRate / song.bpm / stepsPerBeat;
  const double rounded = std::round(exact);
  if (std::abs(exact - rounded) > 1e-9) {
    throw std::runtime_error("song: a step at this tempo is not a whole number of samples");
  }
  return static_cast<std::size_t>(rounded);
}

// FNV-style hash over whole words; the unsigned multiplication wraps by design. The voice index
// gives notes on the same step different seeds.
std::uint32_t noteSeed(std::size_t track, int step, std::size_t voice) {
  std::uint32_t h = 2166136261u;
  for (std::uint32_t v : {static_cast<std::uint32_t>(track), static_cast<std::uint32_t>(step),
                          static_cast<std::uint32_t>(voice)}) {
    h = (h ^ v) * 16777619u;
  }
  return h;
}

}  // namespace

std::vector<PatternNote> parsePattern(std::string_view text, int& steps) {
  std::vector<PatternNote> notes;
  std::vector<std::size_t> sounding;  // indices of the notes a "-" extends
  std::istringstream in{std::string(text)};
  std::string token;
  steps = 0;
  while (in >> token) {
    if (token == "|") continue;
    if (token == "-") {
      // After a rest, or at the start of the pattern, nothing is sounding, so the hold only takes
      // up a step.
      for (std::size_t i : sounding) ++notes[i].lengthSteps;
    } else if (token == ".") {
      sounding.clear();
    } else if (token == "x" || token == "X" || token == "g") {
      sounding.assign(1, notes.size());
      notes.push_back({steps, 1, 0, token == "X" ? 1.0 : token == "x" ? 0.7 : 0.35});
    } else {
      sounding.clear();
      std::size_t from = 0;
      // For "C4+E4" the separator is found at 2, then the end at 5, and from = 6 stops the loop. A
      // trailing "+" leaves an empty name, which parseNoteName rejects.
      while (from <= token.size()) {
        const std::size_t plus = std::min(token.find('+', from), token.size());
        sounding.push_back(notes.size());
        notes.push_back({steps, 1, parseNoteName(std::string_view(token).substr(from, plus - from)), 0.8});
        from = plus + 1;
      }
    }
    ++steps;
  }
  return notes;
}

std::string repeat(std::string_view text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) {
    out += text;
    out += ' ';
  }
  return out;
}

// Rounds the beat before multiplying, so the length agrees with the whole-sample steps: 26460 * 32
// = 846720 for eight bars at 100 bpm.
std::size_t Song::loopSamples() const {
  const double beat = 60.0 * kSampleRate / bpm;
  return static_cast<std::size_t>(std::round(beat)) * static_cast<std::size_t>(beatsPerBar * bars);
}

Buffer renderPasses(const Song& song, int passes) {
  const std::size_t loop = song.loopSamples();
  const std::size_t total = loop * static_cast<std::size_t>(passes);
  const int songBeats = song.beatsPerBar * song.bars;
  Buffer dry(total, 0.0f);
  Buffer echoBus(total, 0.0f);
  Buffer reverbBus(total, 0.0f);
  Buffer duck(total, 0.0f);
  Buffer track(total, 0.0f);

  // Kick onsets first: ducked tracks need them.
  for (const Track& t : song.tracks) {
    if (t.instrument != Instrument::Kick) continue;
    int steps = 0;
    const std::vector<PatternNote> notes = parsePattern(t.pattern, steps);
    const std::size_t stepLen = samplesPerStep(song, t.stepsPerBeat);
    const int songSteps = songBeats * t.stepsPerBeat;
    for (int rep = 0; rep * steps < songSteps * passes; ++rep) {
      for (const PatternNote& n : notes) {
        const std::size_t at = static_cast<std::size_t>(rep * steps + n.step) * stepLen;
        const std::size_t len = secondsToSamples(0.3);
        for (std::size_t i = 0; i < len && at + i < total; ++i) {
          const double s = static_cast<double>(i) / kSampleRate;
          // Rises over 5 ms to avoid a click, decays, and reaches zero at 0.3 s. At 5 ms it is
          // about 0.93, so a duckDepth of 0.6 leaves a gain near 0.44. Hit velocity plays no part.
          const double d = std::min(s / 0.005, 1.0) * std::exp(-s / 0.09) * (1.0 - s / 0.3);
          // Taking the maximum keeps overlapping kicks from adding up past 1, which could turn the
          // ducked gain negative.
          duck[at + i] = std::max(duck[at + i], static_cast<float>(d));
        }
      }
    }
  }

  for (std::size_t ti = 0; ti < song.tracks.size(); ++ti) {
    const Track& t = song.tracks[ti];
    int steps = 0;
    const std::vector<PatternNote> notes = parsePattern(t.pattern, steps);
    const int songSteps = songBeats * t.stepsPerBeat;
    // Zero is tested first because the modulo would divide by it. A 16-step pattern fits 128 song
    // steps 8 times.
    if (steps == 0 || songSteps % steps != 0) {
      throw std::runtime_error("song: track " + std::to_string(ti) + " pattern length " + std::to_string(steps) +
                               " does not divide the loop's " + std::to_string(songSteps) + " steps");
    }
    const std::size_t stepLen = samplesPerStep(song, t.stepsPerBeat);
    const double stepSeconds = static_cast<double>(stepLen) / kSampleRate;
    std::fill(track.begin(), track.end(), 0.0f);
    for (int rep = 0; rep * steps < songSteps * passes; ++rep) {
      for (std::size_t ni = 0; ni < notes.size(); ++ni) {
        const PatternNote& n = notes[ni];
        const int loopStep = (rep * steps + n.step) % songSteps;
        NoteOn on;
        on.freqHz = midiToHz(n.midi);
        // Releasing at 92% of the held length separates repeated notes: a 0.15 s step is held for
        // 0.138 s.
        on.gateSeconds = n.lengthSteps * stepSeconds * 0.92;
        on.velocity = n.velocity;
        // Same seed in every pass, so noise tails wrapping past the loop end match the start.
        on.seed = noteSeed(ti, loopStep, ni);
        playNote(t.instrument, on, track, static_cast<std::size_t>(rep * steps + n.step) * stepLen);
      }
    }
    for (std::size_t i = 0; i < total; ++i) {
      float v = track[i] * static_cast<float>(t.gain);
      // Ducking comes before the sends, so a ducked track's echo and reverb input dips too.
      if (t.duckOnKick) v *= 1.0f - static_cast<float>(song.duckDepth) * duck[i];
      dry[i] += v;
      echoBus[i] += v * static_cast<float>(t.echoSend);
      reverbBus[i] += v * static_cast<float>(t.reverbSend);
    }
  }

  FeedbackDelay echo(secondsToSamples(song.echoBeats * 60.0 / song.bpm), song.echoFeedback, 3000.0);
  Reverb reverb(song.reverbRoom, 0.35);
  Svf reverbHp;
  for (std::size_t i = 0; i < total; ++i) {
    const float e = echo.process(echoBus[i]);
    // Low end stays out of the reverb so the bass does not smear.
    const float r = reverb.process(reverbHp.process(reverbBus[i] + 0.3f * e, 250.0).high);
    dry[i] += 0.5f * e + 0.6f * r;
  }
  return dry;
}

}  // namespace synth
