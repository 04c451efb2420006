// Plays a `runner` script in a window of any size, so the panels can be checked (and pictured) at
// phone shapes as well as at the desktop's 1280 x 720:
//
//   uishot --window 720x1280 [--reward LEVEL:COINS[:SECONDS]] --script FILE [runner options]
//
// Everything but `--window WxH` and `--reward` is the game's own command line; the script's
// `screenshot FILE` commands write the pictures. `--reward 1:18` goes from the main menu straight
// to the reward screen of level 1 as if the run had ended with 18 coins (the picture of that
// screen then needs no play-through that the level's tuning could break); `--reward 1:18:41.5`
// also records the run's time, 41.5 seconds, in the level's records.
#include "GameComponents.h"
#include "automation/CommandLine.h"
#include "automation/ScriptRunner.h"
#include "data/DataCenter.h"
#include "data/GameData.h"
#include "data/LevelRecords.h"
#include "eng/Audio.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Services.h"
#include "eng/Window.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

bool parseSize(const std::string& s, int& w, int& h) {
  size_t x = s.find('x');
  if (x == std::string::npos) return false;
  w = std::atoi(s.substr(0, x).c_str());
  h = std::atoi(s.substr(x + 1).c_str());
  return w >= 64 && h >= 64 && w <= 4096 && h <= 4096;
}

struct Reward {
  int level = 0;  ///< 0: no shortcut
  int coins = 0;
  double seconds = -1.0;  ///< the finished run's time; below 0: none recorded
};

bool parseReward(const std::string& s, Reward& r) {
  size_t colon = s.find(':');
  if (colon == std::string::npos) return false;
  r.level = std::atoi(s.substr(0, colon).c_str());
  r.coins = std::atoi(s.substr(colon + 1).c_str());
  if (size_t time = s.find(':', colon + 1); time != std::string::npos) {
    r.seconds = std::atof(s.substr(time + 1).c_str());
    if (!(r.seconds >= 0.0)) return false;
  }
  return r.level > 0 && r.coins >= 0;
}

void requestReward(eng::Engine& engine, Reward reward) {
  auto done = std::make_shared<bool>(false);
  engine.addSceneStartedHook([&engine, reward, done](const std::string& name) {
    if (*done || name != "MainScene") return;
    *done = true;
    if (TollgateData* row = DataCenter::dataCeneter->GetTollgateDataByLv(reward.level)) {
      comm::GameData::selecTollData = row;
      comm::GameData::addGold = reward.coins;
      if (reward.seconds >= 0.0) comm::LevelRecords::addFinish(reward.level, reward.seconds, reward.coins);
      engine.loadScene("GameOverScene");
    }
  });
}

int play(const CommandLine& cl, int width, int height, Reward reward) {
  if (cl.script.empty() || cl.script == "-") {
    std::fprintf(stderr, "uishot: give a script file with --script\n");
    return 2;
  }
  std::ifstream in(cl.script);
  if (!in) {
    std::fprintf(stderr, "uishot: cannot read script %s\n", cl.script.c_str());
    return 2;
  }
  eng::EngineConfig cfg;
  cfg.headless = false;
  cfg.assetRoot = cl.assets.empty() ? std::filesystem::path(RUNNER_DEFAULT_ASSETS) : std::filesystem::path(cl.assets);
  // Without --data-dir every run starts from fresh progress in a folder of its own.
  std::filesystem::path scratch;
  if (cl.dataDir.empty()) scratch = std::filesystem::temp_directory_path() / ("uishot-" + std::to_string(::getpid()));
  cfg.dataDir = cl.dataDir.empty() ? scratch : std::filesystem::path(cl.dataDir);
  cfg.seed = cl.seedGiven ? cl.seed : 0;
  cfg.logStderr = cl.logStderr;

  eng::WindowConfig wc;
  wc.title = "Runner";
  wc.width = width;
  wc.height = height;
  wc.vsync = false;
  std::string why;
  std::unique_ptr<eng::Platform> platform = eng::createSdlPlatform(wc, why);
  if (!platform) {
    std::fprintf(stderr, "uishot: no window (%s)\n", why.c_str());
    return 1;
  }
  registerGameComponents();
  eng::Engine engine(cfg, std::move(platform));
  if (!eng::attachPresentation(engine)) {
    std::fprintf(stderr, "uishot: no renderer\n");
    return 1;
  }
  engine.setAudioBackend(std::make_unique<eng::MixerAudioBackend>());
  engine.ads().automatic = true;
  engine.startFirstScene("LogoScene");
  if (reward.level > 0) requestReward(engine, reward);
  ScriptRunner runner(engine, cfg.headlessFrameSeconds, cl.maxFrames);
  runner.load(in);
  int rc = runner.run(std::cerr);
  if (!scratch.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(scratch, ec);
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  int width = 1280, height = 720;
  Reward reward;
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--window" && i + 1 < argc) {
      if (!parseSize(argv[++i], width, height)) {
        std::fprintf(stderr, "uishot: --window wants WIDTHxHEIGHT (64..4096)\n");
        return 2;
      }
    } else if (std::string(argv[i]) == "--reward" && i + 1 < argc) {
      if (!parseReward(argv[++i], reward)) {
        std::fprintf(stderr, "uishot: --reward wants LEVEL:COINS[:SECONDS]\n");
        return 2;
      }
    } else {
      rest.push_back(argv[i]);
    }
  }
  std::string error;
  auto cl = CommandLine::parse(static_cast<int>(rest.size()), rest.data(), error);
  if (!cl || cl->headless || cl->autoplay) {
    std::fprintf(stderr, "uishot: %s\nusage: uishot --window WxH [--reward LEVEL:COINS[:SECONDS]] --script FILE [runner options]\n",
                 cl ? "a window is needed (no --headless or --autoplay)" : error.c_str());
    return 2;
  }
  try {
    return play(*cl, width, height, reward);
  } catch (const eng::DataError& e) {
    std::fprintf(stderr, "uishot: bad data: %s\n", e.what());
    return 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "uishot: %s\n", e.what());
    return 1;
  }
}
