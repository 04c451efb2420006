/*
 * Drives a level from map building to teardown. start() resets the run's counters, builds and
 * checks the map, then adds the recorder and ghost; the run itself waits for startGame(). A
 * revival goes through reliveRole(), which moves the runner and calls startGame() again with the
 * reviving flag set. startGo marks a live run and gates pausing, while the game clock and music
 * are stopped and resumed together.
 */
#include "scenes/GameScene.h"

#include <optional>
#include <string>
#include <vector>

#include "data/GameData.h"
#include "data/GhostSwitch.h"
#include "data/GhostTrack.h"
#include "data/LevelRecords.h"
#include "data/SaveKeeper.h"
#include "data/TollgateData.h"
#include "elements/ElementManage.h"
#include "elements/MapRules.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Resources.h"
#include "eng/Scene.h"
#include "eng/Template.h"
#include "feedback/AudioManage.h"
#include "panels/GuideBox.h"
#include "panels/NoviceManager.h"
#include "panels/PauseBox.h"
#include "panels/SysTips.h"
#include "runner/RoleAnim.h"  // RoleManager holds a Ref<RoleAnim>
#include "runner/GhostRole.h"
#include "runner/RoleManager.h"
#include "runner/RunRecorder.h"
#include "services/AdManager.h"
#include "services/EventTracker.h"


void GameScene::start() {
  TollgateData* level = comm::GameData::selecTollData;
  // Checked first, so a missing level stops the scene before any run state is touched.
  if (!level) throw eng::DataError("GameScene: no current level (the level table lacks the player's level)");
  stats::EventTracker::startLevel(level->level);
  eng::Application::setTargetFrameRate(60);
  comm::GameData::addGold = 0;
  comm::GameData::failNum = 0;
  comm::GameData::goldRNum = 0;
  _instance = this;
  startGo = false;
  if (AudioManage* audio = AudioManage::Instance()) audio->playBgMusic("m4");
  // Must be set before the two calls below: setMap() takes the map's path from it and setRecords()
  // the level number for the ghost.
  tollgate = level;
  GuideBox::ShowBox();
  setMap();
  setRecords();
}

void GameScene::setRecords() {
  if (!comm::LevelRecords::keep) return;
  // The recorder goes in before the ghost, because addGhost() asks it how many steps have been
  // played. Without a recorder the ghost joins at step 0.
  node()->addComponent<RunRecorder>();
  if (comm::GhostSwitch::getStatus()) addGhost();
}

void GameScene::addGhost() {
  // An existing ghost ends the call, so switching ghosts on twice does not create a second one.
  if (!comm::LevelRecords::keep || GhostRole::Instance()) return;
  if (std::optional<comm::GhostTrack> ghost = comm::GhostTrack::load(tollgate->level)) {
    const RunRecorder* recorder = RunRecorder::Instance();
    // Only a window draws it; headless the ghost is its place alone.
    GhostRole::create(*node()->scene(), std::move(*ghost), eng::Engine::get().renderer() != nullptr,
                      recorder ? recorder->stepsPlayed() : 0);
  }
}

void GameScene::setGhostsOn(bool on) {
  comm::GhostSwitch::setStatus(on);
  if (!on) {
    if (GhostRole* ghost = GhostRole::Instance()) eng::destroy(ghost->node());
    return;
  }
  addGhost();
}

int GameScene::hintCount() const {
  // The first hint panel found decides; a scene without one gives 0.
  if (const eng::Scene* scene = node() ? node()->scene() : nullptr)
    for (eng::Component* c : scene->allComponents())
      if (const auto* hints = dynamic_cast<const NoviceManager*>(c)) return static_cast<int>(hints->novice.size());
  return 0;
}

void GameScene::setMap() {
  const std::string& url = tollgate->Url();
  const eng::Template* t = eng::Engine::get().resources().loadTemplate(url);
  if (!t) throw eng::DataError(url + ".json: no such level map");
  eng::Node* map = eng::instantiate(*t, mapui.get());
  gameMap = map;
  // A broken map is refused before any element is attached to it.
  std::vector<std::string> problems = checkMap(*map, url, hintCount());
  if (!problems.empty()) {
    std::string line = problems.front();
    // Only the first problem is spelled out: three problems give its text followed by "(and 2
    // more)".
    if (problems.size() > 1) line += " (and " + std::to_string(problems.size() - 1) + " more)";
    throw eng::DataError(line);
  }
  ElementManage::setElement(map->findChild("Block"));
  ElementManage::setElement(map->findChild("Normal"));
}

void GameScene::startGame() {
  startGo = true;
  // The flag tells the recorder whether this start continues a run after a revival. It is cleared
  // right after use, so the next ordinary start is not taken for one.
  if (RunRecorder* recorder = RunRecorder::Instance()) recorder->onRunStart(reviving);
  reviving = false;
  if (RoleManager* runner = RoleManager::Instance()) {
    runner->StartGame();
    ElementManage::play();
  }
}

eng::Node* GameScene::Reliveps() {
  // Looked up once and then kept; before the map exists the result is null and the next call tries
  // again.
  if (!reliveps && gameMap) reliveps = gameMap->findChild("Relivepos");
  return reliveps.get();
}

int GameScene::relivePointAt(const eng::Node* points, float x) {
  const int c = points ? points->childCount() : 0;
  for (int i = 0; i < c; ++i)
    if (i == c - 1 || (points->child(i)->position().x <= x && x < points->child(i + 1)->position().x)) return i;
  return -1;
}

void GameScene::reliveRole(eng::Vec3 position) {
  if (RoleManager* runner = RoleManager::Instance()) {
    runner->node()->setPosition(position);
    runner->reliveRole();
  }
  // Set before startGame(), which reads and clears it.
  reviving = true;
  startGame();
  ElementManage::revive();
}

void GameScene::onApplicationPause(bool paused) {
  if (AdManager::adManager) AdManager::adManager->onApplicationPause(paused);
  // The app may be closed for good while it is away: a save that failed has another try now.
  if (paused) comm::SaveKeeper::retry();
  // A window that went away in the middle of a run comes back to the pause panel, not to a runner
  // that ran on (or died) unseen.
  if (paused && eng::Application::pausesWhenAway()) pauseGame();
}

void GameScene::update() {
  SysTips::showSaveNotice(uidata.get());
  if (eng::Input::backPressed()) pauseGame();
}

void GameScene::pauseGame() {
  // A second request, such as Back pressed under the open panel, ends here and cannot stack
  // another panel.
  if (!startGo || PauseBox::Instance() || eng::Time::paused()) return;
  eng::Time::setPaused(true);
  if (AudioManage* audio = AudioManage::Instance()) audio->pauseBgMusic(true);
  PauseBox::ShowBox();
}

void GameScene::resumeGame() {
  if (AudioManage* audio = AudioManage::Instance()) audio->pauseBgMusic(false);
  eng::Time::setPaused(false);
}

void GameScene::onDestroy() {
  // The next scene never starts with the clock stopped.
  eng::Time::setPaused(false);
  ElementManage::destroy();
  // Clears the pointer only if it is still this scene's, so a successor that has already
  // registered itself is kept.
  if (_instance == this) _instance = nullptr;
}
