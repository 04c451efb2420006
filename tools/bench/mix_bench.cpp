// The sound of the game as a player hears it: the 12-level autoplay (main menu, every level with
// its jumps, coins, landings and finish, the reward panels) rendered through the game's own mix
// offline, and the figures of what came out: peak, RMS, the music's RMS, clipped samples, and how
// much the master limiter had to do. Goal: 0 clipped samples, music RMS within -20 to -14 dBFS.
#include <benchmark/benchmark.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>

#include "GameComponents.h"
#include "automation/Autoplay.h"
#include "data/DataCenter.h"
#include "data/GameData.h"
#include "eng/Audio.h"
#include "eng/Engine.h"
#include "eng/Resources.h"
#include "services/AdManager.h"

namespace {

double dbfs(double level) { return 20.0 * std::log10(std::max(level, 1e-9)); }

void report(benchmark::State& state, const eng::Mix::Stats& s) {
  state.counters["seconds"] = static_cast<double>(s.frames) / 44100.0;
  state.counters["peak_dbfs"] = dbfs(s.peak);
  state.counters["rms_dbfs"] = dbfs(s.rms());
  state.counters["music_rms_dbfs"] = dbfs(s.musicRms());
  state.counters["clipped_samples"] = static_cast<double>(s.clipped);
  state.counters["peak_before_limiter_dbfs"] = dbfs(s.peakBeforeLimiter);
  state.counters["limited_samples"] = static_cast<double>(s.limited);
  state.counters["limited_share"] = s.frames ? static_cast<double>(s.limited) / (2.0 * static_cast<double>(s.frames)) : 0.0;
  state.counters["over_full_scale_without_limiter"] = static_cast<double>(s.overFullScale);
}

void BM_MixOfTheAutoplay(benchmark::State& state) {
  eng::Mix::Stats stats;
  for (auto _ : state) {
    DataCenter::resetForTests();
    comm::GameData::resetForTests();
    AdManager::resetForTests();
    registerGameComponents();
    std::random_device rd;
    auto data = std::filesystem::temp_directory_path() / ("runner-bench-mix-" + std::to_string(rd()));
    {
      eng::EngineConfig cfg;
      cfg.assetRoot = RUNNER_ASSETS;
      cfg.dataDir = data;
      cfg.logFile = false;
      eng::Engine engine(cfg);
      auto backend = std::make_unique<eng::OfflineAudioBackend>();
      eng::OfflineAudioBackend* mix = backend.get();
      engine.setAudioBackend(std::move(backend));
      engine.startFirstScene("LogoScene");
      std::ostringstream out;
      if (runAutoplay(engine, 1.0 / 60.0, 0, out) != 0) state.SkipWithError(("autoplay failed: " + out.str()).c_str());
      stats = mix->stats();
    }
    std::error_code ec;
    std::filesystem::remove_all(data, ec);
  }
  report(state, stats);
}
BENCHMARK(BM_MixOfTheAutoplay)->Iterations(1)->Unit(benchmark::kMillisecond);

// Each music loop alone through the mix: its loudness on the master.
void BM_MixOfAMusicLoop(benchmark::State& state, const char* clipPath) {
  eng::Mix::Stats stats;
  for (auto _ : state) {
    eng::Resources resources(RUNNER_ASSETS);
    const eng::AudioClip* clip = resources.loadClip(clipPath);
    if (!clip) {
      state.SkipWithError("no such clip");
      return;
    }
    eng::Mix mix;
    mix.play(*clip, true, 1.0f);
    std::vector<int16_t> buffer(2 * 4096);
    const size_t frames = clip->samples.size() / 2;
    for (size_t done = 0; done < frames; done += 4096) mix.render(buffer.data(), static_cast<int>(std::min<size_t>(4096, frames - done)));
    stats = mix.stats();
  }
  report(state, stats);
}
BENCHMARK_CAPTURE(BM_MixOfAMusicLoop, menu_m1, "music/m1")->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_MixOfAMusicLoop, level_m4, "music/m4")->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
