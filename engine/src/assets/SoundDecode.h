#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

/// Decodes a PCM WAV file (8 or 16 bit, mono or stereo, any rate) into 16-bit stereo at 44100 Hz.
bool decodeWav(std::string_view bytes, std::vector<int16_t>& stereo44k, std::string& error);
/// Decodes an Ogg Vorbis file into 16-bit stereo at 44100 Hz.
bool decodeOgg(std::string_view bytes, std::vector<int16_t>& stereo44k, std::string& error);

/// Converts interleaved 16-bit samples of `channels` channels at `rate` Hz to stereo at 44100 Hz
/// (linear interpolation; channels past the second are dropped).
void toStereo44k(const int16_t* samples, size_t frames, int channels, int rate, std::vector<int16_t>& out);

}  // namespace eng
