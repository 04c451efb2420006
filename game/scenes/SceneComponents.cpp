/*
 * Ties string names to the scene scripts, their data members and two GameScene operations, so that
 * the registry can reach them by name. The strings are separate from the C++ identifiers: renaming
 * a member leaves its registered name unchanged, and altering a string changes the name users of
 * the registry must ask for.
 */
#include "scenes/SceneComponents.h"

#include "eng/Reflect.h"
#include "scenes/GameEndScene.h"
#include "scenes/GameScene.h"
#include "scenes/LevelPhysics.h"
#include "scenes/LogoScene.h"
#include "scenes/MainScene.h"

void registerSceneComponents() {
  registerLogoScene();
  // A value given to startGo lasts only until GameScene::start(), which sets it to false.
  eng::ComponentRegistry::instance()
      .add<GameScene>("GameScene")
      .field("uidata", &GameScene::uidata)
      .field("mapui", &GameScene::mapui)
      .field("guidebox", &GameScene::guidebox)
      .field("gameuibox", &GameScene::gameuibox)
      .field("gameFailBox", &GameScene::gameFailBox)
      .field("pauseBox", &GameScene::pauseBox)
      .field("startGo", &GameScene::startGo)
      .op("startGame", &GameScene::startGame)
      .op("pauseGame", &GameScene::pauseGame);
  auto& r = eng::ComponentRegistry::instance();
  r.add<LevelPhysics>("LevelPhysics").field("gravity", &LevelPhysics::gravity);
  // selectBox is not registered: it is a plain pointer to one of these template fields.
  r.add<MainScene>("MainScene")
      .field("mapData", &MainScene::mapData)
      .field("roleData", &MainScene::roleData)
      .field("uiData", &MainScene::uiData)
      .field("mainBox", &MainScene::mainBox)
      .field("noviceguideBox", &MainScene::noviceguideBox)
      .field("shopBox", &MainScene::shopBox)
      .field("checkpointBox", &MainScene::checkpointBox);
  r.add<GameEndScene>("GameEndScene")
      .field("mapData", &GameEndScene::mapData)
      .field("roleData", &GameEndScene::roleData)
      .field("uiData", &GameEndScene::uiData)
      .field("gameEndBox", &GameEndScene::gameEndBox);
}

