#include "assets/SoundDecode.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <cstdlib>
#include <cstring>

namespace eng {

namespace {

constexpr int kOutputRate = 44100;

uint32_t readU32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(u[0]) | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
}
uint16_t readU16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(u[0] | (u[1] << 8));
}

}  // namespace

void toStereo44k(const int16_t* samples, size_t frames, int channels, int rate, std::vector<int16_t>& out) {
  out.clear();
  if (frames == 0 || channels <= 0 || rate <= 0) return;
  auto sampleAt = [&](size_t frame, int channel) -> int {
    int c = channels == 1 ? 0 : channel;
    return samples[frame * static_cast<size_t>(channels) + static_cast<size_t>(c)];
  };
  if (rate == kOutputRate) {
    out.resize(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
      out[i * 2] = static_cast<int16_t>(sampleAt(i, 0));
      out[i * 2 + 1] = static_cast<int16_t>(sampleAt(i, 1));
    }
    return;
  }
  size_t outFrames = static_cast<size_t>((static_cast<double>(frames) * kOutputRate) / rate);
  if (outFrames == 0) outFrames = 1;
  out.resize(outFrames * 2);
  double step = static_cast<double>(rate) / kOutputRate;
  for (size_t i = 0; i < outFrames; ++i) {
    double src = static_cast<double>(i) * step;
    size_t i0 = static_cast<size_t>(src);
    if (i0 >= frames) i0 = frames - 1;
    size_t i1 = i0 + 1 < frames ? i0 + 1 : i0;
    double f = src - static_cast<double>(i0);
    for (int c = 0; c < 2; ++c) {
      double v = sampleAt(i0, c) * (1.0 - f) + sampleAt(i1, c) * f;
      out[i * 2 + static_cast<size_t>(c)] = static_cast<int16_t>(v < -32768.0 ? -32768.0 : (v > 32767.0 ? 32767.0 : v));
    }
  }
}

bool decodeWav(std::string_view bytes, std::vector<int16_t>& stereo44k, std::string& error) {
  const char* d = bytes.data();
  size_t n = bytes.size();
  if (n < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0) {
    error = "not a RIFF/WAVE file";
    return false;
  }
  int format = 0, channels = 0, rate = 0, bits = 0;
  const char* data = nullptr;
  size_t dataSize = 0;
  size_t pos = 12;
  while (pos + 8 <= n) {
    const char* chunk = d + pos;
    size_t size = readU32(chunk + 4);
    size_t body = pos + 8;
    size_t available = n - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > available) { error = "truncated fmt chunk"; return false; }
      format = readU16(d + body);
      channels = readU16(d + body + 2);
      rate = static_cast<int>(readU32(d + body + 4));
      bits = readU16(d + body + 14);
      if (format == 0xFFFE && size >= 26) format = readU16(d + body + 24);  // extensible: sub-format GUID
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      data = d + body;
      dataSize = size <= available ? size : available;  // tolerate a data size past the end of file
    }
    if (size > available) break;
    pos = body + size + (size & 1u);
  }
  if (format == 0) { error = "no fmt chunk"; return false; }
  if (format != 1) { error = "not PCM (format " + std::to_string(format) + ")"; return false; }
  if (channels < 1 || channels > 2) { error = "unsupported channel count " + std::to_string(channels); return false; }
  if (bits != 8 && bits != 16) { error = "unsupported sample size " + std::to_string(bits) + " bits"; return false; }
  if (rate < 1000 || rate > 384000) { error = "unsupported sample rate " + std::to_string(rate); return false; }
  if (!data) { error = "no data chunk"; return false; }
  size_t frameBytes = static_cast<size_t>(channels) * static_cast<size_t>(bits / 8);
  size_t frames = dataSize / frameBytes;
  std::vector<int16_t> pcm(frames * static_cast<size_t>(channels));
  for (size_t i = 0; i < pcm.size(); ++i) {
    if (bits == 8)
      pcm[i] = static_cast<int16_t>((static_cast<int>(static_cast<unsigned char>(data[i])) - 128) * 256);
    else
      pcm[i] = static_cast<int16_t>(readU16(data + i * 2));
  }
  toStereo44k(pcm.data(), frames, channels, rate, stereo44k);
  return true;
}

bool decodeOgg(std::string_view bytes, std::vector<int16_t>& stereo44k, std::string& error) {
  int channels = 0, rate = 0;
  short* output = nullptr;
  int frames = stb_vorbis_decode_memory(reinterpret_cast<const unsigned char*>(bytes.data()),
                                        static_cast<int>(bytes.size()), &channels, &rate, &output);
  if (frames < 0 || !output) {
    error = "not a readable Ogg Vorbis stream";
    std::free(output);
    return false;
  }
  toStereo44k(output, static_cast<size_t>(frames), channels, rate, stereo44k);
  std::free(output);
  return true;
}

}  // namespace eng
