/*
 * Decodes WAV and Ogg Vorbis data into interleaved 16-bit stereo at 44100 Hz, and can tell a WAV
 * file's resulting length without reading its samples. Both WAV paths go through one chunk walker,
 * which takes a read function and so works on memory or on a stream. Decoded PCM then passes
 * through toStereo44k(), which resamples and spreads mono to both sides. The length probe and the
 * resampler share stereo44kFrames(), so the two agree on the frame count.
 */
#include "assets/SoundDecode.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

#include <cstdlib>
#include <cstring>
#include <istream>

namespace eng {

namespace {

constexpr int kOutputRate = 44100;

// Assembles little-endian bytes one at a time, so neither alignment nor the host's byte order
// matters; the unsigned view prevents sign extension.
uint32_t readU32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return uint32_t(u[0]) | (uint32_t(u[1]) << 8) | (uint32_t(u[2]) << 16) | (uint32_t(u[3]) << 24);
}
uint16_t readU16(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(u[0] | (u[1] << 8));
}

}  // namespace

size_t stereo44kFrames(size_t frames, int rate) {
  if (frames == 0 || rate <= 0) return 0;
  if (rate == kOutputRate) return frames;
  // The result is rounded down: 1000 frames at 22050 Hz become 2000, and 1 frame at 96000 Hz would
  // become 0, so a non-empty sound is kept at one frame at least.
  const auto out = static_cast<size_t>((static_cast<double>(frames) * kOutputRate) / rate);
  return out == 0 ? 1 : out;
}

// `samples` must hold frames * channels interleaved values. Mono is copied to both sides; with
// more than two channels only the first two are used. Empty or invalid input leaves `out` empty.
void toStereo44k(const int16_t* samples, size_t frames, int channels, int rate, std::vector<int16_t>& out) {
  out.clear();
  if (frames == 0 || channels <= 0 || rate <= 0) return;
  auto sampleAt = [&](size_t frame, int channel) -> int {
    int c = channels == 1 ? 0 : channel;
    return samples[frame * static_cast<size_t>(channels) + static_cast<size_t>(c)];
  };
  const size_t outFrames = stereo44kFrames(frames, rate);
  if (rate == kOutputRate) {
    out.resize(outFrames * 2);
    for (size_t i = 0; i < frames; ++i) {
      out[i * 2] = static_cast<int16_t>(sampleAt(i, 0));
      out[i * 2 + 1] = static_cast<int16_t>(sampleAt(i, 1));
    }
    return;
  }
  out.resize(outFrames * 2);
  double step = static_cast<double>(rate) / kOutputRate;
  for (size_t i = 0; i < outFrames; ++i) {
    // Linear interpolation between the two nearest source frames. At 22050 Hz the step is 0.5, so
    // output frame 3 falls at 1.5 and averages source frames 1 and 2. The clamps keep both indices
    // inside the input, and the last frame is blended with itself.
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

namespace {

// What a WAV file's chunks say: the format and where its samples lie.
struct WavLayout {
  int channels = 0, rate = 0, bits = 0;
  size_t dataAt = 0;
  size_t dataSize = 0;
  // Call only after readWavLayout() has succeeded, since zero channels or bits would divide by
  // zero. A partial frame at the end is dropped: 1002 bytes of 16-bit stereo give 250 frames.
  size_t frames() const { return dataSize / (static_cast<size_t>(channels) * static_cast<size_t>(bits / 8)); }
};

// Walks the chunks of a WAV file of `n` bytes; `read(at, count, out)` gives `count` bytes from
// `at` (always within the file). Only the chunk heads and the format are read, so the decoder and
// the length probe agree on every file, broken ones included.
template <class Read>
bool readWavLayout(size_t n, Read&& read, WavLayout& w, std::string& error) {
  char head[12];
  if (n < 12 || !read(0, 12, head) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) {
    error = "not a RIFF/WAVE file";
    return false;
  }
  // Zero stands for no format seen yet and is tested after the walk.
  int format = 0;
  bool data = false;
  size_t pos = 12;
  while (pos + 8 <= n) {
    char chunk[8];
    if (!read(pos, 8, chunk)) { error = "cannot be read"; return false; }
    size_t size = readU32(chunk + 4);
    size_t body = pos + 8;
    size_t available = n - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (size < 16 || size > available) { error = "truncated fmt chunk"; return false; }
      char fmt[26];
      // The sub-format sits at offset 24, so 26 bytes are read when the chunk has them, and
      // otherwise just the 16 basic ones.
      if (!read(body, size >= 26 ? 26 : 16, fmt)) { error = "cannot be read"; return false; }
      format = readU16(fmt);
      w.channels = readU16(fmt + 2);
      w.rate = static_cast<int>(readU32(fmt + 4));
      w.bits = readU16(fmt + 14);
      if (format == 0xFFFE && size >= 26) format = readU16(fmt + 24);  // extensible: sub-format GUID
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      data = true;
      w.dataAt = body;
      w.dataSize = size <= available ? size : available;  // tolerate a data size past the end of file
    }
    if (size > available) break;
    // Chunks start on even offsets, so an odd size is followed by a pad byte: a 17-byte chunk with
    // its body at 20 puts the next head at 38.
    pos = body + size + (size & 1u);
  }
  // Checked after the walk because chunks are accepted in any order, a later one of the same kind
  // replacing the earlier. These limits also give frames() a non-zero divisor, and a rate too
  // large for int turns negative and is refused.
  if (format == 0) { error = "no fmt chunk"; return false; }
  if (format != 1) { error = "not PCM (format " + std::to_string(format) + ")"; return false; }
  if (w.channels < 1 || w.channels > 2) { error = "unsupported channel count " + std::to_string(w.channels); return false; }
  if (w.bits != 8 && w.bits != 16) { error = "unsupported sample size " + std::to_string(w.bits) + " bits"; return false; }
  if (w.rate < 1000 || w.rate > 384000) { error = "unsupported sample rate " + std::to_string(w.rate); return false; }
  if (!data) { error = "no data chunk"; return false; }
  return true;
}

}  // namespace

bool decodeWav(std::string_view bytes, std::vector<int16_t>& stereo44k, std::string& error) {
  WavLayout w;
  auto read = [&](size_t at, size_t count, char* out) {
    std::memcpy(out, bytes.data() + at, count);
    return true;
  };
  if (!readWavLayout(bytes.size(), read, w, error)) return false;
  const char* data = bytes.data() + w.dataAt;
  const size_t frames = w.frames();
  std::vector<int16_t> pcm(frames * static_cast<size_t>(w.channels));
  for (size_t i = 0; i < pcm.size(); ++i) {
    // 8-bit WAV samples are unsigned with silence at 128, so 0 becomes -32768, 128 becomes 0 and
    // 255 becomes 32512.
    if (w.bits == 8)
      pcm[i] = static_cast<int16_t>((static_cast<int>(static_cast<unsigned char>(data[i])) - 128) * 256);
    else
      pcm[i] = static_cast<int16_t>(readU16(data + i * 2));
  }
  toStereo44k(pcm.data(), frames, w.channels, w.rate, stereo44k);
  return true;
}

// Here `stereo44k` receives a count of frames, not samples: half the number of values that
// decodeWav() would produce for the same file.
bool wavLength(std::istream& in, size_t& stereo44k, std::string& error) {
  in.seekg(0, std::ios::end);
  const std::streamoff end = in.tellg();
  if (!in || end < 0) { error = "cannot be read"; return false; }
  auto read = [&](size_t at, size_t count, char* out) {
    in.seekg(static_cast<std::streamoff>(at));
    return static_cast<bool>(in.read(out, static_cast<std::streamsize>(count)));
  };
  WavLayout w;
  if (!readWavLayout(static_cast<size_t>(end), read, w, error)) return false;
  stereo44k = stereo44kFrames(w.frames(), w.rate);
  return true;
}

bool decodeOgg(std::string_view bytes, std::vector<int16_t>& stereo44k, std::string& error) {
  int channels = 0, rate = 0;
  short* output = nullptr;
  // The decoder allocates `output` with malloc and leaves it to the caller, so both paths below
  // free it; freeing null does nothing.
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
