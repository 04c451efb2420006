/*
 * Reads the live state of the game and engine and writes it as one JSON object, and answers the
 * panel and runner questions behind the script's `until` conditions. Parts that do not exist at
 * the moment appear as null, or as an empty list for panels, so the top-level keys are the same in
 * each dump. panelExists() and toJson() share isPanelClass() and skip behaviours being destroyed,
 * so a wait and a dump agree on which panels exist.
 */
#include "automation/StateDump.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "eng/Behaviour.h"
#include "eng/Engine.h"
#include "eng/Node.h"
#include "eng/Reflect.h"
#include "eng/SaveStore.h"
#include "eng/Scene.h"
#include "eng/Services.h"
#include "eng/Ui.h"

#include "data/GameData.h"
#include "data/GhostSwitch.h"
#include "data/LevelRecords.h"
#include "data/SaveKeeper.h"
#include "data/TollgateData.h"
#include "data/UserInfo.h"
#include "feedback/VibratorManage.h"
#include "feedback/AudioManage.h"
#include "runner/RoleManager.h"
#include "runner/RoleAnim.h"
#include "runner/GhostRole.h"
#include "runner/RunRecorder.h"
#include "scenes/GameScene.h"
#include "panels/BaseBox.h"

using json = nlohmann::ordered_json;

namespace {

// Floats are printed with the digits a float holds (0.02, not 0.019999999552965164).
double num(float f) {
  // Seven significant digits, sign and exponent fit easily in the buffer. A NaN or infinity
  // survives the round trip and is written by the JSON library as null.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", static_cast<double>(f));
  return std::strtod(buf, nullptr);
}

json vec(eng::Vec3 v) { return json::array({num(v.x), num(v.y), num(v.z)}); }

// A kept value wins over the saved one. In the save, anything but exactly "true" or "false" counts
// as missing and gives the fallback.
bool storedBool(eng::Engine& e, const char* key, bool fallback) {
  // A switch that could not be saved yet: the game goes by the value it keeps.
  if (const std::string* kept = comm::SaveKeeper::kept(key)) return *kept == "true";
  auto v = e.save().read(key);
  if (!v) return fallback;
  if (*v == "true") return true;
  if (*v == "false") return false;
  return fallback;
}

// SysTips is accepted by name, whether or not it derives from BaseBox. If BaseBox is not
// registered, nothing else passes.
bool isPanelClass(const eng::ClassInfo* info) {
  if (!info) return false;
  if (info->name == "SysTips") return true;
  const eng::ClassInfo* base = eng::ComponentRegistry::instance().find("BaseBox");
  return base && info->isA(base);
}

// Walks the nodes depth first, parents before children, inactive ones included. Names are the keys
// and the first holder of a name wins, separately in each map, so a label and an active flag under
// one name can come from different nodes. The root is left out of `active`, but its own text and
// button are recorded.
void collectPanel(const eng::Node& n, json& labels, json& active, json& buttons, bool isRoot) {
  if (!isRoot && !active.contains(n.name())) active[n.name()] = n.activeSelf();
  for (const auto& c : n.components()) {
    if (auto* t = dynamic_cast<const eng::Text*>(c.get())) {
      if (!labels.contains(n.name())) labels[n.name()] = t->text;
    } else if (auto* b = dynamic_cast<const eng::Button*>(c.get())) {
      if (!buttons.contains(n.name()))
        buttons[n.name()] = json{{"interactable", b->interactable}, {"dimmed", b->dimmed}};
    }
  }
  for (int i = 0; i < n.childCount(); ++i) collectPanel(*n.child(i), labels, active, buttons, false);
}

}  // namespace

// The name must match exactly and the class must be a panel class; another behaviour of that name
// does not count.
bool StateDump::panelExists(eng::Engine& engine, const std::string& cls) {
  eng::Scene* s = engine.scene();
  if (!s) return false;
  for (eng::Behaviour* b : s->behaviours())
    if (b && !b->destroyRequested() && b->className() == cls && isPanelClass(b->classInfo())) return true;
  return false;
}

// Points into the live runner object, so compare it at once and do not keep it across frames. Null
// while there is no runner, no animation object or no play name.
const std::string* StateDump::runnerState() {
  RoleManager* r = RoleManager::Instance();
  if (!r || !r->roleAnim || !r->roleAnim->playName) return nullptr;
  return &*r->roleAnim->playName;
}

std::string StateDump::toJson(eng::Engine& engine) {
  json j;
  eng::Scene* scene = engine.scene();
  j["frame"] = engine.time().frameCount;
  j["scene"] = scene ? json(scene->name()) : json(nullptr);
  j["timeScale"] = num(engine.time().timeScale);
  j["fixedDeltaTime"] = num(engine.time().fixedDeltaTime);
  j["paused"] = engine.time().paused;
  if (auto* u = comm::GameData::Userinfo()) {
    j["progress"] = json{{"gold", u->gold},
                         {"skinlist", u->skinlist},
                         {"skin", u->skin},
                         {"_leve", u->_leve}};
  } else {
    j["progress"] = nullptr;
  }
  j["run"] = json{{"level", comm::GameData::selecTollData ? json(comm::GameData::selecTollData->level) : json(nullptr)},
                  {"addGold", comm::GameData::addGold},
                  {"failNum", comm::GameData::failNum},
                  {"goldRNum", comm::GameData::goldRNum},
                  {"progress", RunRecorder::Instance() ? json(num(RunRecorder::Instance()->currentProgress())) : json(nullptr)},
                  {"runProgress", RunRecorder::Instance() ? json(num(RunRecorder::Instance()->runProgress())) : json(nullptr)}};
  j["records"] = nullptr;
  if (comm::GameData::selecTollData) {
    const int level = comm::GameData::selecTollData->level;
    const comm::LevelRecord* r = comm::LevelRecords::find(level);
    // A level without a record is shown with the default values of LevelRecord. Declared in this
    // block because `r` may point to it until the object is built.
    const comm::LevelRecord none;
    if (!r) r = &none;
    j["records"] = json{{"level", level},
                        {"attempts", r->attempts},
                        {"deaths", r->deaths},
                        {"bestProgress", num(r->bestProgress)},
                        {"finished", r->finished},
                        {"bestTime", r->bestTime ? json(std::round(*r->bestTime * 100.0) / 100.0) : json(nullptr)},
                        {"bestCoins", r->bestCoins ? json(*r->bestCoins) : json(nullptr)}};
  }
  j["ghost"] = nullptr;
  if (const GhostRole* g = GhostRole::Instance()) {
    const eng::Vec3 p = g->position();
    j["ghost"] = json{{"x", num(p.x)}, {"y", num(p.y)}, {"step", g->step()}, {"steps", g->steps()},
                      {"finished", g->finishedRun()}, {"shown", g->shown()}};
  }
  bool music = storedBool(engine, "music_play", true);
  // Sound falls back to the music value: with music off and no stored sound_status, sound is
  // reported as false too.
  j["switches"] = json{{"music", music},
                       {"sound", storedBool(engine, "sound_status", music)},
                       {"vibration", utils::VibratorManage::getStauts()},
                       {"ghosts", comm::GhostSwitch::getStatus()}};

  // Set to null first, which also fixes their place in the ordered output. The camera is reached
  // through the runner, so without a runner it stays null.
  j["runner"] = nullptr;
  j["camera"] = nullptr;
  if (RoleManager* r = RoleManager::Instance()) {
    json rj;
    rj["position"] = vec(r->node()->position());
    rj["velocity"] = vec(r->dumpVelocity());
    rj["playName"] = r->roleAnim && r->roleAnim->playName ? json(*r->roleAnim->playName) : json(nullptr);
    rj["jumpNum"] = r->dumpJumpNum();
    rj["isDie"] = r->dumpIsDie();
    rj["Controlled"] = r->Controlled();
    rj["startGo"] = GameScene::Instance() ? GameScene::Instance()->startGo : false;
    j["runner"] = rj;
    if (eng::Node* cam = r->cam.get()) j["camera"] = vec(cam->position());
  }

  json panels = json::array();
  if (scene) {
    for (eng::Behaviour* b : scene->behaviours()) {
      if (!b || b->destroyRequested() || !isPanelClass(b->classInfo())) continue;
      json p;
      p["class"] = std::string(b->className());
      auto* box = dynamic_cast<BaseBox*>(b);
      // False for a panel that is not a BaseBox. A closing panel stays in the list until its
      // destruction is requested.
      p["closing"] = box && box->closing();
      // Fresh objects per panel, so equal node names in two panels do not collide. Created as
      // objects explicitly, because an untouched json value would print as null and not as {}.
      json labels = json::object(), active = json::object(), buttons = json::object();
      collectPanel(*b->node(), labels, active, buttons, true);
      p["labels"] = labels;
      p["active"] = active;
      p["buttons"] = buttons;
      panels.push_back(p);
    }
  }
  j["panels"] = panels;
  const eng::Button* focus = eng::UiInput::focusedButton();
  j["focus"] = focus ? json(focus->node()->name()) : json(nullptr);
  const std::string* m = AudioManage::musicPlaying();
  j["music"] = m ? json(*m) : json(nullptr);
  j["musicPaused"] = AudioManage::musicPaused();
  j["sounds"] = AudioManage::takeSounds();
  j["vibrations"] = engine.host().vibrations();
  // No indentation, so the result is a single line, which the console output in cmdDump() depends
  // on. The library throws if a string is not valid UTF-8.
  return j.dump();
}

// A missing renderer, a failed read and a failed write all give false. The file is not touched
// unless the pixels were read.
bool StateDump::saveScreenshot(eng::Engine& engine, const std::string& file) {
  eng::Renderer* r = engine.renderer();
  if (!r) return false;
  int w = 0, h = 0;
  std::string rgba;
  if (!r->readPixels(w, h, rgba)) return false;
  return eng::writePng(file, w, h, rgba);
}
