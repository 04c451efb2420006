#pragma once

#include <cstddef>
#include <cstdint>

#include "Dsp.h"

namespace synth {

enum class Instrument {
  Bell,       ///< soft FM bell, the menu melody
  Pluck,      ///< short filtered pluck for arpeggios
  WarmPad,    ///< slow triangle/saw pad
  BrightPad,  ///< detuned saw stack
  SoftBass,   ///< sine bass
  DriveBass,  ///< filtered saw with a sub octave
  Lead,       ///< pulse lead with delayed vibrato
  Kick,       ///< pitched sine drop
  Snare,      ///< noise crack over a short tone
  Hat,        ///< closed hat
  OpenHat,
  Shaker,
  Crash,
};

/// Percussion ignores the pitch.
bool isDrum(Instrument instrument);

struct NoteOn {
  double freqHz = 440.0;
  double gateSeconds = 0.25;  ///< how long the note is held
  double velocity = 0.8;      ///< 0..1
  std::uint32_t seed = 1;     ///< noise seed, fixed per note so renders repeat exactly
};

/// Adds one note to `out` from sample `start`; samples past the end of `out` are dropped.
/// Every note ends at exactly zero.
void playNote(Instrument instrument, const NoteOn& note, Buffer& out, std::size_t start);

}  // namespace synth
