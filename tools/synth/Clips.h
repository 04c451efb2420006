#pragma once

#include "Dsp.h"
#include "Sequencer.h"

namespace synth {

Song menuSong();   ///< m1
Song levelSong();  ///< m4

Buffer jumpSound();    ///< m5
Buffer deathSound();   ///< m6
Buffer finishSound();  ///< m7
Buffer coinSound();    ///< m8
Buffer startSound();   ///< m9
Buffer clickSound();   ///< m10

}  // namespace synth
