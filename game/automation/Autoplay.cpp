/*
 * Plays the game without a player. Bot::play() walks from the main menu through the levels until
 * the table has no next row, and playLevel() feeds the stored presses into the input frame by
 * frame. Waits and level runs go through advance(), which moves the engine by one frame; a timeout
 * or a reached frame limit is thrown as Stop, which play() turns into a message and status 1. The
 * level shortcut is independent of the bot and works through a scene hook.
 */
#include "automation/Autoplay.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "automation/ScriptRunner.h"
#include "automation/StateDump.h"
#include "data/DataCenter.h"
#include "data/GameData.h"
#include "data/TollgateData.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Scene.h"
#include "eng/Services.h"
#include "levels/LevelPlan.h"
#include "levels/LevelRun.h"
#include "runner/RoleManager.h"
#include "scenes/GameScene.h"

namespace {

/// The bot: goes through the menus as a player does and plays each level with its stored plans.
class Bot {
 public:
  Bot(eng::Engine& engine, double frameSeconds, uint64_t maxFrames, std::ostream& out)
      : engine_(engine), script_(engine, frameSeconds, maxFrames), out_(out) {
    // In a window the demo plays at the game's own pace, for someone watching it.
    script_.setRealTimeRate(static_cast<int>(std::lround(1.0 / frameSeconds)));
  }

  int play() {
    try {
      waitFor("the main menu", 1200, [&] { return sceneIs("MainScene"); });
      // Every level is played, whatever level the progress has reached: a player who is further
      // on goes back to the first level through the level select.
      TollgateData* current = comm::GameData::selecTollData;
      if (current && current->level != 1) {
        press("onCheck");
        waitFor("the level select", 600, [&] { return StateDump::panelExists(engine_, "CheckpointBox"); });
        press("onItemClick", 1);
        if (!comm::GameData::selecTollData || comm::GameData::selecTollData->level != 1)
          throw Stop{"the level select did not choose level 1"};
      } else {
        press("onStart");
      }
      for (;;) {
        TollgateData* row = comm::GameData::selecTollData;
        if (!row) throw Stop{"no current level"};
        int level = row->level;
        // The tutorial step applies only when a level is entered from the main menu; after onNext
        // the scene is no longer MainScene and the test fails.
        if (level <= 5 && sceneIs("MainScene")) {
          waitFor("the tutorial panel", 600, [&] { return StateDump::panelExists(engine_, "NoviceguideBox"); });
          press("nextClick");
        }
        waitFor("the level scene", 1200, [&] { return sceneIs("GameScene") && GameScene::Instance(); });
        playLevel(level, row->scenename);
        waitFor("the level-complete scene", 600, [&] { return sceneIs("GameOverScene"); });
        bool last = DataCenter::dataCeneter->GetTollgateDataByLv(level + 1) == nullptr;
        if (last) return 0;
        press("onNext");
        // A pending load is accepted too, because sceneIs() is false as long as one is pending.
        waitFor("the next level", 1200, [&] { return engine_.sceneLoadPending() || sceneIs("GameScene"); });
      }
    } catch (const Stop& s) {
      std::fprintf(stderr, "autoplay: %s\n", s.why.c_str());
      return 1;
    }
  }

 private:
  struct Stop {
    std::string why;
  };

  // Requires a started scene with no load pending, so the bot does not act on a scene that is
  // about to be replaced.
  bool sceneIs(const char* name) {
    eng::Scene* s = engine_.scene();
    return s && s->name() == name && s->started() && !engine_.sceneLoadPending();
  }

  void advance() {
    if (script_.stopped()) throw Stop{"frame limit reached"};
    script_.advance();
  }

  void waitFor(const char* what, int limit, const std::function<bool()>& cond) {
    // The condition is tested before each frame: one that already holds costs no frame, and a
    // limit of 600 allows 600 frames before the timeout.
    for (int i = 0; !cond(); ++i) {
      if (i >= limit) throw Stop{std::string("timed out waiting for ") + what};
      advance();
    }
  }

  // Clicks the button bound to `handler` (on the `index`-th behaviour that has one) as soon as
  // there is an active, interactable one.
  void press(const char* handler, int index = 1) {
    std::string why;
    waitFor(handler, 600, [&] {
      if (eng::Button* b = script_.findButtonByHandler(handler, index, why)) {
        script_.queueClick(b);
        return true;
      }
      return false;
    });
    // The click is only queued, so one frame runs before the caller goes on.
    advance();
  }

  static bool runLive() {
    GameScene* g = GameScene::Instance();
    RoleManager* r = RoleManager::Instance();
    return g && r && g->startGo && !r->dumpIsDie();
  }

  int reliveIndexFor(float x) {
    eng::Node* points = GameScene::Instance() ? GameScene::Instance()->Reliveps() : nullptr;
    // Clamped to 0 because route(-1) is what playLevel() asks for at the start of a level, not
    // after a revival.
    return std::max(GameScene::relivePointAt(points, x), 0);
  }

  void playLevel(int level, const std::string& map) {
    std::filesystem::path file = engine_.config().assetRoot / "plans" / (map + ".json");
    LevelPlans plans;
    // Without a plan file the level is still run, but with no presses.
    bool havePlans = std::filesystem::exists(file);
    if (havePlans) plans = LevelPlans::load(file);
    press("nextClick");
    waitFor("the run to start", 1200, [&] { return runLive(); });
    const RoutePlan* route = havePlans ? plans.route(-1) : nullptr;
    int deaths = 0;
    int frames = 0;
    std::vector<int> ups;  // release frames of the presses being held
    ups.reserve(16);
    for (;;) {
      // Each attempt, the first and those after a revival, counts its plan frames from zero, so
      // the step phase is aligned and the counters are reset here.
      alignStepPhase(engine_);
      int runFrame = 0;
      size_t next = 0;
      ups.clear();
      while (runLive()) {
        eng::InputState& in = engine_.input();
        // Several presses may fall on one frame. The list must be sorted by frame: an entry whose
        // frame has already passed would never match and would hold back all that follow.
        while (route && next < route->presses.size() && route->presses[next].frame == runFrame) {
          in.queuedDown = true;
          // A press at frame 30 with hold 12 is released at frame 42. With hold 0 it is released
          // in the same frame, since the releases are checked afterwards.
          ups.push_back(runFrame + route->presses[next].hold);
          ++next;
        }
        for (size_t i = 0; i < ups.size();)
          if (ups[i] == runFrame) {
            in.queuedUp = true;
            // The last entry fills the gap and i stays, so the moved entry is checked as well.
            ups[i] = ups.back();
            ups.pop_back();
          } else {
            ++i;
          }
        advance();
        ++runFrame;
        ++frames;
        // 20 * 60 * 60 is 72000 frames, 20 minutes at 60 frames per second, counted per attempt.
        if (runFrame > 20 * 60 * 60) throw Stop{"level " + std::to_string(level) + " never ends"};
      }
      RoleManager* r = RoleManager::Instance();
      // A run that stopped with the role alive has finished the level; a death, or no role at all,
      // goes on to the revival.
      if (r && !r->dumpIsDie()) break;
      ++deaths;
      if (deaths > 20) throw Stop{"level " + std::to_string(level) + ": too many deaths"};
      // The position is read before the revival, while it still tells which relive point applies.
      float x = r ? r->node()->position().x : 0.0f;
      int relive = reliveIndexFor(x);
      waitFor("the fail panel", 600, [&] { return StateDump::panelExists(engine_, "FailBox"); });
      // The ad is made ready before the button that asks for it is pressed.
      engine_.ads().setReady(true);
      press("onAd");
      engine_.ads().watch();
      waitFor("the revival", 1200, [&] {
        // As long as watch() returns true the revival is not yet looked for; it is called again on
        // every poll.
        if (engine_.ads().watch()) return false;
        return runLive();
      });
      // The remaining presses of the old route no longer fit, so the plan stored for this relive
      // point takes over.
      route = havePlans ? plans.route(relive) : nullptr;
    }
    out_ << "level " << level << ": coins " << comm::GameData::addGold << ", deaths " << deaths << ", time ";
    char t[32];
    // frames adds up all attempts of the level but not the waits between them; 3600 frames print
    // as 60.0.
    std::snprintf(t, sizeof t, "%.1f", frames / 60.0);
    out_ << t << " s" << std::endl;
  }

  eng::Engine& engine_;
  ScriptRunner script_;
  std::ostream& out_;
};

}  // namespace

int runAutoplay(eng::Engine& engine, double frameSeconds, uint64_t maxFrames, std::ostream& out) {
  Bot bot(engine, frameSeconds, maxFrames, out);
  return bot.play();
}

void requestLevelShortcut(eng::Engine& engine, int level) {
  // The hook outlives this call, so its flag is shared on the heap. It lets the shortcut work
  // once; a later return to the main menu stays there. A level without a table row also uses it up
  // and leaves the menu open.
  auto done = std::make_shared<bool>(false);
  engine.addSceneStartedHook([&engine, level, done](const std::string& name) {
    if (*done || name != "MainScene") return;
    *done = true;
    if (TollgateData* row = DataCenter::dataCeneter->GetTollgateDataByLv(level)) {
      comm::GameData::selecTollData = row;
      engine.loadScene("GameScene");
    }
  });
}
