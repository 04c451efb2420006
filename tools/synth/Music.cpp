#include "Clips.h"

namespace synth {

// Eight bars at an easy walking pace. A: C - Am - F - G, a bell melody that climbs into B.
// B: F - G - Em Am - Dm G, the bell higher and slower, the arpeggio rising and falling, a small
// snare pickup in the last bar; the bell runs back up into the loop's first note.
Song menuSong() {
  Song s;
  s.bpm = 100.0;  // 26460 samples a beat
  s.bars = 8;
  s.echoBeats = 0.75;
  s.echoFeedback = 0.3;
  s.reverbRoom = 0.82;
  const std::string kickBar = "X . . . . . . . x . . . . . . . ";
  const std::string snareBar = ". . . . g . . . . . . . x . . . ";
  // instrument, steps a beat, pattern, gain, echo send, reverb send[, ducked under the kick]
  s.tracks = {
      {Instrument::WarmPad, 1,
       "C3+G3+E4 - - - | A2+E3+C4 - - - | F2+C3+A3 - - - | G2+D3+B3 - - - | "
       "F2+C3+A3 - - - | G2+D3+B3 - - - | E2+B2+G3 - A2+E3+C4 - | D3+A3+F4 - G2+D3+B3 -",
       0.9, 0.0, 0.5},
      {Instrument::SoftBass, 2,
       "C2 - - C2 - - G1 - | A1 - - A1 - - E2 - | F1 - - F1 - - C2 - | G1 - - G1 - - D2 - | "
       "F1 - - F1 - - C2 - | G1 - - G1 - - D2 - | E1 - - B1 A1 - - E2 | D2 - - A1 G1 - - B1",
       0.65, 0.0, 0.0},
      {Instrument::Pluck, 2,
       "C4 G4 E4 G4 C5 G4 E4 G4 | A3 E4 C4 E4 A4 E4 C4 E4 | F3 C4 A3 C4 F4 C4 A3 C4 | G3 D4 B3 D4 G4 D4 B3 D4 | "
       "F3 A3 C4 F4 A4 F4 C4 A3 | G3 B3 D4 G4 B4 G4 D4 B3 | B3 E4 G4 E4 A3 C4 E4 A4 | D4 F4 A4 F4 G3 B3 D4 G4",
       1.0, 0.35, 0.2},
      {Instrument::Bell, 2,
       "E5 G5 A5 G5 E5 - C5 D5 | E5 - - C5 A4 - C5 - | A4 C5 F5 E5 D5 - C5 - | D5 - B4 - G4 B4 D5 G5 | "
       "A5 - - - G5 F5 E5 F5 | G5 - - - D5 - B4 D5 | G5 - E5 - C5 - E5 - | D5 - F5 - B4 C5 D5 -",
       0.6, 0.4, 0.45},
      {Instrument::Kick, 4, kickBar, 0.55, 0.0, 0.0},
      {Instrument::Snare, 4, repeat(snareBar, 7) + ". . . . g . . . . . . . x . g g ", 0.5, 0.0, 0.3},
      {Instrument::Shaker, 4, "g . x . g . x . g . x . g . x g", 1.0, 0.0, 0.15},
  };
  return s;
}

// Sixteen bars at a running pace, octave bass, four-on-the-floor and a pumping pad throughout
// the A sections.
//   A   (1-4)   Am - F - C - G, the pulse lead's theme
//   A'  (5-8)   the same chords, the lead climbing higher, a snare fill into B
//   B   (9-12)  Dm - F - G - E: two bars of breakdown (no kick or snare, held bass, the
//               arpeggio and pad alone under long lead notes), then the beat comes back and a
//               snare roll over E major pulls back to A minor
//   A'' (13-16) the theme moved up to start on A5 and reach C6, a crash on its downbeat, the
//               fill and the bass walk-up leading into the loop's start
Song levelSong() {
  Song s;
  s.bpm = 140.0;  // 18900 samples a beat
  s.bars = 16;
  s.echoBeats = 0.75;
  s.echoFeedback = 0.3;
  s.reverbRoom = 0.75;
  s.duckDepth = 0.6;
  const std::string rest = repeat(".", 16);  // a silent bar of sixteenths
  const std::string kickBar = "X . . . X . . . X . . . X . . . ";
  const std::string snareBar = ". . . . X . . . . . . . X . . . ";
  const std::string snareFill = ". . . . X . . . . . . . X . x X ";
  const std::string snareRoll = "g . g . x . x . x g x g X x X X ";
  const std::string hatBar = "x g . g x g . g x g . g x g . x ";
  const std::string softHatBar = "g . x . g . x . g . x . g . x . ";
  const std::string openHatBar = ". . x . . . x . . . x . . . x . ";
  const std::string crashBar = "X " + repeat(".", 15);
  const std::string lightCrashBar = "x " + repeat(".", 15);
  const std::string progressionA = "A3+C4+E4 - - - | A3+C4+F4 - - - | G3+C4+E4 - - - | G3+B3+D4 - - - | ";
  const std::string bassA =
      "A1 A2 A1 A2 A1 A2 A1 A2 | F1 F2 F1 F2 F1 F2 F1 F2 | C2 C3 C2 C3 C2 C3 C2 C3 | ";
  const std::string arpA =
      repeat("A4 E5 C5 E5 ", 4) + repeat("A4 F5 C5 F5 ", 4) + repeat("G4 E5 C5 E5 ", 4) + repeat("G4 D5 B4 D5 ", 4);
  // instrument, steps a beat, pattern, gain, echo send, reverb send[, ducked under the kick]
  s.tracks = {
      {Instrument::BrightPad, 1,
       repeat(progressionA, 2) + "A3+D4+F4 - - - | A3+C4+F4 - - - | G3+B3+D4 - - - | G#3+B3+E4 - - - | " +
           progressionA,
       0.7, 0.0, 0.35, true},
      {Instrument::DriveBass, 2,
       bassA + "G1 G2 G1 G2 G1 G2 G1 G2 | " + bassA + "G1 G2 G1 G2 B1 B2 C2 C3 | " +
           "D2 - - - D2 - D3 - | F1 - - - F1 - F2 - | G1 G2 G1 G2 G1 G2 G1 G2 | E1 E2 E1 E2 G#1 G#2 B1 B2 | " +
           bassA + "G1 G2 G1 G2 B1 B2 D2 D3",
       0.6, 0.0, 0.0, true},
      {Instrument::Pluck, 4,
       repeat(arpA, 2) + repeat("D5 A4 F5 A4 ", 4) + repeat("C5 A4 F5 A4 ", 4) + repeat("D5 B4 G5 B4 ", 4) +
           repeat("E5 B4 G#5 B4 ", 4) + arpA,
       0.6, 0.3, 0.15},
      {Instrument::Lead, 2,
       "E5 - E5 D5 E5 - G5 - | A5 - G5 E5 - D5 C5 - | E5 - E5 D5 E5 - C5 - | D5 - B4 - G4 - - . | "
       "E5 - E5 D5 E5 - G5 - | A5 - C6 - A5 G5 E5 - | G5 - E5 - C5 D5 E5 - | D5 - - B4 D5 - E5 - | "
       "A5 - - - F5 - D5 - | C5 - F5 - A5 - C6 - | B5 - - - G5 - D5 - | E5 - G#5 - B5 - G#5 - | "
       "A5 - A5 G5 A5 - C6 - | C6 - A5 F5 - E5 F5 - | G5 - E5 G5 C6 - G5 - | B5 - G5 - D5 - - B4",
       0.95, 0.35, 0.3},
      {Instrument::Kick, 4, repeat(kickBar, 8) + repeat(rest, 2) + kickBar + "X . . . X . . . X . X . X . X . " +
                                repeat(kickBar, 4),
       0.6, 0.0, 0.0},
      {Instrument::Snare, 4,
       repeat(snareBar, 7) + snareFill + repeat(rest, 2) + snareBar + snareRoll + repeat(snareBar, 3) + snareFill,
       0.7, 0.0, 0.25},
      {Instrument::Hat, 4, repeat(hatBar, 8) + repeat(softHatBar, 2) + repeat(hatBar, 6), 1.0, 0.0, 0.0},
      {Instrument::OpenHat, 4, repeat(openHatBar, 8) + repeat(rest, 2) + repeat(openHatBar, 6), 0.6, 0.0, 0.1},
      {Instrument::Crash, 4,
       crashBar + repeat(rest, 7) + lightCrashBar + repeat(rest, 3) + crashBar + repeat(rest, 3), 0.5, 0.0, 0.2},
  };
  return s;
}

}  // namespace synth
