#include "scenes/SceneComponents.h"

#include "eng/Reflect.h"
#include "scenes/GameScene.h"
#include "scenes/LogoScene.h"

void registerSceneComponents() {
  registerLogoScene();
  eng::ComponentRegistry::instance()
      .add<GameScene>("GameScene")
      .field("uidata", &GameScene::uidata)
      .field("mapui", &GameScene::mapui)
      .field("guidebox", &GameScene::guidebox)
      .field("gameuibox", &GameScene::gameuibox)
      .field("gameFailBox", &GameScene::gameFailBox)
      .field("startGo", &GameScene::startGo)
      .op("startGame", &GameScene::startGame);
}
