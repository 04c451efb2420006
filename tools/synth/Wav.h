#pragma once

#include <string>

#include "Dsp.h"

namespace synth {

/// Writes `samples` as a 16-bit PCM mono WAV at kSampleRate. Returns false if the file cannot be
/// written.
bool writeWav(const std::string& path, const Buffer& samples);

/// 16-bit value a float sample is stored as (rounded, clipped).
int toPcm16(float sample);

}  // namespace synth
