/*
 * Mixes the 16-bit stereo samples of all playing voices into one output, holds the sum under a
 * ceiling with a limiter, and gathers loudness figures. Starting a clip claims a free voice, which
 * rendering moves forward and frees at the clip's end. Voices point at clips without owning them,
 * so a clip must be released here before its samples go. The mix takes no lock itself; a caller
 * that renders on another thread has to.
 */
#include <algorithm>
#include <cmath>

#include "eng/Audio.h"

namespace eng {
namespace {

constexpr float kFullScale = 32768.0f;

// Measured once and cached in the clip; a negative level means not measured yet.
float rmsOf(const AudioClip& clip) {
  if (clip.rmsLevel >= 0.0f) return clip.rmsLevel;
  double sum = 0.0;
  for (int16_t s : clip.samples) sum += static_cast<double>(s) * static_cast<double>(s);
  const double n = static_cast<double>(std::max<size_t>(clip.samples.size(), 1));
  clip.rmsLevel = static_cast<float>(std::sqrt(sum / n) / kFullScale);
  return clip.rmsLevel;
}

}  // namespace

// Each frame adds two squares, one per channel, hence the 2. The squares are taken after the
// limiter, while musicRms uses levels from before it.
double Mix::Stats::rms() const { return frames ? std::sqrt(sumSquares / (2.0 * static_cast<double>(frames))) : 0.0; }
double Mix::Stats::musicRms() const {
  return musicFrames ? std::sqrt(musicSumSquares / (2.0 * static_cast<double>(musicFrames))) : 0.0;
}

Mix::Voice* Mix::find(int id) {
  if (id <= 0) return nullptr;
  for (Voice& v : voices_)
    if (v.id == id) return &v;
  return nullptr;
}

const Mix::Voice* Mix::find(int id) const { return const_cast<Mix*>(this)->find(id); }

// Returns 0, which find never matches, if the clip lacks one full stereo frame or no voice is
// free.
int Mix::play(const AudioClip& clip, bool loop, float volume) {
  if (clip.samples.size() < 2) return 0;
  Voice* slot = nullptr;
  for (Voice& v : voices_)
    if (!v.clip) {
      slot = &v;
      break;
    }
  if (!slot) return 0;  // every voice busy: the effect is dropped
  float gain = std::clamp(volume, 0.0f, 1.0f);
  if (loop) {
    // Loops are evened out to one loudness: a quieter master does not mean quieter music.
    const float rms = rmsOf(clip);
    // A loop at half of kMusicRms gets its gain doubled. Near-silent clips are left alone, as the
    // division would blow up their noise.
    gain *= rms > 1e-4f ? kMusicRms / rms : 1.0f;
  } else {
    gain *= kEffectGain;
  }
  *slot = Voice{&clip, next_++, 0, gain, loop, false};
  return slot->id;
}

void Mix::stop(int voice) {
  // A voice without a clip is a free slot, so resetting it is all that stopping takes. Unknown or
  // finished ids do nothing.
  if (Voice* v = find(voice)) *v = Voice{};
}

bool Mix::isPlaying(int voice) const { return find(voice) != nullptr; }

void Mix::pause(int voice, bool paused) {
  if (Voice* v = find(voice)) v->paused = paused;
}

bool Mix::isPaused(int voice) const {
  const Voice* v = find(voice);
  return v && v->paused;
}

void Mix::release(const AudioClip& clip) {
  for (Voice& v : voices_)
    if (v.clip == &clip) v = Voice{};
}

void Mix::render(int16_t* out, int frames) {
  if (frames <= 0) return;
  // Per sample: the limiter's gain drops at once to what keeps the sum under the ceiling and comes
  // back over kReleaseSeconds, so a loud moment is turned down instead of squared off.
  const float release = 1.0f - std::exp(-1.0f / (kReleaseSeconds * 44100.0f));
  for (int f = 0; f < frames; ++f) {
    float sum[2] = {0.0f, 0.0f};
    float music[2] = {0.0f, 0.0f};
    bool musicOn = false;
    // While everything is paused, voices keep their positions, but silence is still written and
    // counted.
    if (!allPaused_) {
      for (Voice& v : voices_) {
        if (!v.clip || v.paused) continue;
        const size_t length = v.clip->samples.size() / 2;
        // Checked before reading, so a loop wraps to its start without a gap and a finished effect
        // frees its slot.
        if (v.frame >= length) {
          if (!v.loop) {
            v = Voice{};
            continue;
          }
          v.frame = 0;
        }
        const int16_t* s = v.clip->samples.data() + 2 * v.frame;
        const float l = static_cast<float>(s[0]) / kFullScale * v.gain;
        const float r = static_cast<float>(s[1]) / kFullScale * v.gain;
        sum[0] += l;
        sum[1] += r;
        if (v.loop) {
          music[0] += l;
          music[1] += r;
          musicOn = true;
        }
        ++v.frame;
      }
    }
    // The louder channel sets one gain for both, which keeps the stereo balance.
    const float level = std::max(std::fabs(sum[0]), std::fabs(sum[1]));
    stats_.peakBeforeLimiter = std::max(stats_.peakBeforeLimiter, level);
    float wanted = level > kCeiling ? kCeiling / level : 1.0f;
    // The small threshold ends the recovery, since an exponential approach would never quite reach
    // its goal.
    if (wanted < limiterGain_) limiterGain_ = wanted;
    else limiterGain_ = wanted - limiterGain_ < 1e-3f ? wanted : limiterGain_ + (wanted - limiterGain_) * release;
    for (int c = 0; c < 2; ++c) {
      if (std::fabs(sum[c]) >= 1.0f) ++stats_.overFullScale;
      if (limiterGain_ < 0.9999f && sum[c] != 0.0f) ++stats_.limited;
      const float y = sum[c] * limiterGain_;
      // The upper bound is 32767, because 32768 does not fit in int16_t.
      const float scaled = std::clamp(y * kFullScale, -kFullScale, kFullScale - 1.0f);
      const int16_t sample = static_cast<int16_t>(std::lrint(scaled));
      out[2 * f + c] = sample;
      if (sample == 32767 || sample == -32768) ++stats_.clipped;
      stats_.peak = std::max(stats_.peak, std::fabs(static_cast<float>(sample)) / kFullScale);
      stats_.sumSquares += static_cast<double>(y) * static_cast<double>(y);
      if (musicOn) stats_.musicSumSquares += static_cast<double>(music[c]) * static_cast<double>(music[c]);
    }
    ++stats_.frames;
    if (musicOn) ++stats_.musicFrames;
  }
}

// Keeps the fraction of a frame for the next call: 0.001 s is 44.1 frames, so 44 are rendered and
// 0.1 stays owed.
void OfflineAudioBackend::update(float seconds) {
  owed_ += static_cast<double>(seconds) * 44100.0;
  constexpr int kChunk = static_cast<int>(sizeof buffer_ / sizeof buffer_[0] / 2);
  while (owed_ >= 1.0) {
    const int n = static_cast<int>(std::min<double>(owed_, kChunk));
    mix_.render(buffer_, n);
    owed_ -= n;
  }
}

}  // namespace eng
