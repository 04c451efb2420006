#include "Clips.h"

namespace synth {

// C - Am - F - G at an easy walking pace; a bell melody that runs up into the loop's first note.
Song menuSong() {
  Song s;
  s.bpm = 100.0;  // 26460 samples a beat
  s.bars = 4;
  s.echoBeats = 0.75;
  s.echoFeedback = 0.3;
  s.reverbRoom = 0.82;
  // instrument, steps a beat, pattern, gain, echo send, reverb send[, ducked under the kick]
  s.tracks = {
      {Instrument::WarmPad, 1, "C3+G3+E4 - - - | A2+E3+C4 - - - | F2+C3+A3 - - - | G2+D3+B3 - - -", 0.9, 0.0, 0.5},
      {Instrument::SoftBass, 2,
       "C2 - - C2 - - G1 - | A1 - - A1 - - E2 - | F1 - - F1 - - C2 - | G1 - - G1 - - D2 -", 0.65, 0.0, 0.0},
      {Instrument::Pluck, 2,
       "C4 G4 E4 G4 C5 G4 E4 G4 | A3 E4 C4 E4 A4 E4 C4 E4 | F3 C4 A3 C4 F4 C4 A3 C4 | G3 D4 B3 D4 G4 D4 B3 D4",
       1.0, 0.35, 0.2},
      {Instrument::Bell, 2,
       "E5 G5 A5 G5 E5 - C5 D5 | E5 - - C5 A4 - C5 - | A4 C5 F5 E5 D5 - C5 - | D5 - B4 - G4 A4 B4 D5", 0.6, 0.4,
       0.45},
      {Instrument::Kick, 4, "X . . . . . . . x . . . . . . .", 0.55, 0.0, 0.0},
      {Instrument::Snare, 4, ". . . . g . . . . . . . x . . .", 0.5, 0.0, 0.3},
      {Instrument::Shaker, 4, "g . x . g . x . g . x . g . x g", 1.0, 0.0, 0.15},
  };
  return s;
}

// Am - F - C - G twice at a running pace: octave bass, four-on-the-floor, a pumping pad and a
// pulse lead whose second half climbs higher.
Song levelSong() {
  Song s;
  s.bpm = 140.0;  // 18900 samples a beat
  s.bars = 8;
  s.echoBeats = 0.75;
  s.echoFeedback = 0.3;
  s.reverbRoom = 0.75;
  s.duckDepth = 0.6;
  const std::string snareBar = ". . . . X . . . . . . . X . . . ";
  const std::string snareFill = ". . . . X . . . . . . . X . x X ";
  std::string crash = "X";  // once, on the loop's downbeat
  crash += repeat(" .", 127);
  // instrument, steps a beat, pattern, gain, echo send, reverb send[, ducked under the kick]
  s.tracks = {
      {Instrument::BrightPad, 1,
       repeat("A3+C4+E4 - - - | A3+C4+F4 - - - | G3+C4+E4 - - - | G3+B3+D4 - - -", 2), 0.7, 0.0, 0.35, true},
      {Instrument::DriveBass, 2,
       "A1 A2 A1 A2 A1 A2 A1 A2 | F1 F2 F1 F2 F1 F2 F1 F2 | C2 C3 C2 C3 C2 C3 C2 C3 | G1 G2 G1 G2 G1 G2 G1 G2 | "
           "A1 A2 A1 A2 A1 A2 A1 A2 | F1 F2 F1 F2 F1 F2 F1 F2 | C2 C3 C2 C3 C2 C3 C2 C3 | G1 G2 G1 G2 B1 B2 D2 D3",
       0.6, 0.0, 0.0, true},
      {Instrument::Pluck, 4,
       repeat("A4 E5 C5 E5 ", 4) + repeat("A4 F5 C5 F5 ", 4) + repeat("G4 E5 C5 E5 ", 4) + repeat("G4 D5 B4 D5 ", 4),
       0.6, 0.3, 0.15},
      {Instrument::Lead, 2,
       "E5 - E5 D5 E5 - G5 - | A5 - G5 E5 - D5 C5 - | E5 - E5 D5 E5 - C5 - | D5 - B4 - G4 - - . | "
       "E5 - E5 D5 E5 - G5 - | A5 - C6 - A5 G5 E5 - | G5 - E5 - C5 D5 E5 - | D5 - - B4 D5 - E5 -",
       0.95, 0.35, 0.3},
      {Instrument::Kick, 4, "X . . . X . . . X . . . X . . .", 0.6, 0.0, 0.0},
      {Instrument::Snare, 4, repeat(snareBar, 7) + snareFill, 0.7, 0.0, 0.25},
      {Instrument::Hat, 4, "x g . g x g . g x g . g x g . x", 1.0, 0.0, 0.0},
      {Instrument::OpenHat, 4, ". . x . . . x . . . x . . . x .", 0.6, 0.0, 0.1},
      {Instrument::Crash, 4, crash, 0.5, 0.0, 0.2},
  };
  return s;
}

}  // namespace synth
