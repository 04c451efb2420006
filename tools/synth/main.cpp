// Renders the game's music loops and sound effects into WAV files:  synth OUTDIR
// Everything is computed from fixed patterns and seeds, so two runs write identical files.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "Clips.h"
#include "Dsp.h"
#include "Sequencer.h"
#include "Wav.h"

namespace {

using synth::Buffer;

constexpr double kMusicPeak = 0.8;
constexpr double kMusicDrive = 1.5;
constexpr double kSoundPeak = 0.89;
constexpr double kClickPeak = 0.5;

struct SeamCheck {
  int seamStep = 0;       ///< |first - last| sample, 16-bit units
  double meanStep = 0.0;  ///< mean |x[i] - x[i-1]| over the loop
  int p99Step = 0;        ///< 99th percentile of those steps
};

double dbfs(double linear) { return linear > 0.0 ? 20.0 * std::log10(linear) : -999.0; }

double rmsOf(const Buffer& samples) {
  double sum = 0.0;
  for (float v : samples) sum += static_cast<double>(v) * v;
  return samples.empty() ? 0.0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// Stepping from the last sample back to the first must look like any other step.
SeamCheck checkSeam(const Buffer& loop) {
  SeamCheck c;
  std::vector<int> steps;
  steps.reserve(loop.size());
  double sum = 0.0;
  for (std::size_t i = 1; i < loop.size(); ++i) {
    const int s = std::abs(synth::toPcm16(loop[i]) - synth::toPcm16(loop[i - 1]));
    steps.push_back(s);
    sum += s;
  }
  c.meanStep = sum / static_cast<double>(steps.size());
  std::nth_element(steps.begin(), steps.begin() + steps.size() * 99 / 100, steps.end());
  c.p99Step = steps[steps.size() * 99 / 100];
  c.seamStep = std::abs(synth::toPcm16(loop.front()) - synth::toPcm16(loop.back()));
  return c;
}

// What follows the loop's end is its start only if the loop is periodic: the last rendered pass
// must equal the one before it. Returns the largest difference relative to the peak.
double periodError(const Buffer& loop, const Buffer& previousPass) {
  const float peak = synth::peakOf(loop);
  double worst = 0.0;
  for (std::size_t i = 0; i < loop.size(); ++i) {
    worst = std::max(worst, static_cast<double>(std::abs(loop[i] - previousPass[i]) / peak));
  }
  return worst;
}

bool save(const std::filesystem::path& dir, const std::string& name, const Buffer& samples, const char* what) {
  const std::string path = (dir / (name + ".wav")).string();
  if (!synth::writeWav(path, samples)) {
    std::fprintf(stderr, "synth: cannot write %s\n", path.c_str());
    return false;
  }
  const float peak = synth::peakOf(samples);
  const double rms = rmsOf(samples);
  std::printf("%-4s %6.3f s  %7zu samples  peak %.3f (%5.1f dBFS)  rms %.3f (%5.1f dBFS)  %s\n", name.c_str(),
              static_cast<double>(samples.size()) / synth::kSampleRate, samples.size(), static_cast<double>(peak),
              dbfs(peak), rms, dbfs(rms), what);
  return true;
}

bool renderMusic(const std::filesystem::path& dir, const std::string& name, const synth::Song& song, const char* what) {
  // Three passes: the third starts with the second's tails, and the second already matched the first's.
  const int passes = 3;
  const Buffer all = synth::renderPasses(song, passes);
  const auto n = static_cast<std::ptrdiff_t>(song.loopSamples());
  const Buffer previous(all.end() - 2 * n, all.end() - n);
  Buffer loop(all.end() - n, all.end());
  const double drift = periodError(loop, previous);
  synth::master(loop, kMusicPeak, kMusicDrive);
  if (!save(dir, name, loop, what)) return false;
  const SeamCheck c = checkSeam(loop);
  std::printf("     loop: %d bars at %g bpm = %td samples; seam step %d (mean step %.1f, p99 %d); "
              "pass-to-pass difference %.2e of peak\n",
              song.bars, song.bpm, n, c.seamStep, c.meanStep, c.p99Step, drift);
  if (c.seamStep > c.p99Step || drift > 1e-3) {
    std::fprintf(stderr, "synth: %s does not loop cleanly\n", name.c_str());
    return false;
  }
  return true;
}

bool renderSound(const std::filesystem::path& dir, const std::string& name, Buffer samples, double peak,
                 const char* what) {
  synth::master(samples, peak, 1.2);
  if (!save(dir, name, samples, what)) return false;
  if (synth::toPcm16(samples.front()) != 0 || synth::toPcm16(samples.back()) != 0) {
    std::fprintf(stderr, "synth: %s does not start and end at zero\n", name.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: synth OUTDIR   (writes m1.wav, m4.wav, m5.wav ... m10.wav)\n");
    return 2;
  }
  try {
    const std::filesystem::path dir(argv[1]);
    std::filesystem::create_directories(dir);
    bool ok = true;
    ok = renderMusic(dir, "m1", synth::menuSong(), "menu music loop") && ok;
    ok = renderMusic(dir, "m4", synth::levelSong(), "level music loop") && ok;
    ok = renderSound(dir, "m5", synth::jumpSound(), kSoundPeak, "jump") && ok;
    ok = renderSound(dir, "m6", synth::deathSound(), kSoundPeak, "death") && ok;
    ok = renderSound(dir, "m7", synth::finishSound(), kSoundPeak, "finish fanfare") && ok;
    ok = renderSound(dir, "m8", synth::coinSound(), kSoundPeak, "coin") && ok;
    ok = renderSound(dir, "m9", synth::startSound(), kSoundPeak, "start") && ok;
    ok = renderSound(dir, "m10", synth::clickSound(), kClickPeak, "click") && ok;
    return ok ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "synth: %s\n", e.what());
    return 1;
  }
}
