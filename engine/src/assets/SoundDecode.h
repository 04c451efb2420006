#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace eng {

/// Decodes a PCM WAV file (8 or 16 bit, mono or stereo, any rate) into 16-bit stereo at 44100 Hz.
bool decodeWav(std::string_view bytes, std::vector<int16_t>& stereo44k, std::string& error);
/// The length `decodeWav` gives a WAV file, in stereo frames at 44100 Hz, from its chunk heads
/// alone (the samples are neither read nor converted); fails exactly where `decodeWav` does.
bool wavLength(std::istream& in, size_t& stereo44k, std::string& error);
/// Decodes an Ogg Vorbis file into 16-bit stereo at 44100 Hz.
bool decodeOgg(std::string_view bytes, std::vector<int16_t>& stereo44k, std::string& error);

/// Converts interleaved 16-bit samples of `channels` channels at `rate` Hz to stereo at 44100 Hz
/// (linear interpolation; channels past the second are dropped).
void toStereo44k(const int16_t* samples, size_t frames, int channels, int rate, std::vector<int16_t>& out);
/// Stereo frames `toStereo44k` makes of `frames` frames at `rate` Hz.
size_t stereo44kFrames(size_t frames, int rate);

}  // namespace eng
