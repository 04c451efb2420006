#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Dsp.h"
#include "Instruments.h"

namespace synth {

/// One note of a pattern, in steps of its track's grid.
struct PatternNote {
  int step = 0;
  int lengthSteps = 1;
  int midi = 60;  ///< ignored by percussion
  double velocity = 0.8;
};

/// Pattern text: one token per step, separated by spaces; "|" marks bars for the reader only.
///   "C4", "F#3", "Bb2"   a note          "C4+E4+G4"   a chord
///   "-"                  hold the previous note(s) one more step
///   "."                  rest
///   "x" / "X" / "g"      a drum hit: normal, accented, ghost
/// Returns the notes and sets `steps` to the pattern's length. Throws std::runtime_error on a
/// token it does not understand.
std::vector<PatternNote> parsePattern(std::string_view text, int& steps);

/// Repeats `text` `times` times (patterns are written bar by bar).
std::string repeat(std::string_view text, int times);

struct Track {
  Instrument instrument = Instrument::Bell;
  int stepsPerBeat = 4;  ///< 4: sixteenths, 2: eighths, 1: quarters
  std::string pattern;   ///< repeated to fill the song
  double gain = 1.0;
  double echoSend = 0.0;
  double reverbSend = 0.0;
  bool duckOnKick = false;  ///< dips under every kick, so the beat pumps through the pad
};

/// A loop of whole bars. Beat length must be a whole number of samples on every track's grid,
/// so the loop is an exact number of samples and repeats have no drift.
struct Song {
  double bpm = 120.0;
  int beatsPerBar = 4;
  int bars = 4;
  double echoBeats = 0.75;  ///< echo time
  double echoFeedback = 0.35;
  double reverbRoom = 0.8;
  double duckDepth = 0.5;
  std::vector<Track> tracks;

  std::size_t loopSamples() const;
};

/// Renders `passes` back-to-back repeats of the loop with one continuous echo and reverb, so
/// the last pass already holds the tails of the one before: it loops without a seam.
Buffer renderPasses(const Song& song, int passes);

}  // namespace synth
