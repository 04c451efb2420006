/*
 * Writes a mono float buffer as a 16-bit WAV: a fixed header, then the samples, each clipped and
 * rounded by toPcm16.
 */
#include "Wav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

namespace synth {

namespace {

// Shifting out the lowest byte first gives the little-endian order WAV needs, whatever the host's
// own order.
void put32(std::ofstream& out, std::uint32_t v) {
  const char b[4] = {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                     static_cast<char>(v >> 24)};
  out.write(b, 4);
}

void put16(std::ofstream& out, std::uint16_t v) {
  const char b[2] = {static_cast<char>(v), static_cast<char>(v >> 8)};
  out.write(b, 2);
}

}  // namespace

int toPcm16(float sample) {
  // Clamping first keeps the result within -32767..32767; 0.5 becomes 16384, as lround rounds
  // halves away from zero.
  return static_cast<int>(std::lround(std::clamp(sample, -1.0f, 1.0f) * 32767.0f));
}

bool writeWav(const std::string& path, const Buffer& samples) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
  // for the data header make 36.
  put32(out, 36 + dataBytes);
  out.write("WAVEfmt ", 8);
  put32(out, 16);
  put16(out, 1);  // PCM
  put16(out, 1);  // mono
  put32(out, kSampleRate);
  put32(out, kSampleRate * 2);  // bytes per second
  put16(out, 2);                // bytes per frame
  put16(out, 16);
  out.write("data", 4);
  put32(out, dataBytes);
  for (float s : samples) put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(toPcm16(s))));
  return static_cast<bool>(out);
}

}  // namespace synth
