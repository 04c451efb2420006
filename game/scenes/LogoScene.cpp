#include "scenes/LogoScene.h"

#include "data/DataCenter.h"
#include "data/GameData.h"
#include "data/UserInfo.h"
#include "eng/Engine.h"
#include "eng/Reflect.h"
#include "feedback/VibratorManage.h"
#include "services/AdManager.h"
#include "services/EventTracker.h"

void LogoScene::start() {
  stats::EventTracker::init();
  eng::Application::setTargetFrameRate(60);
  DataCenter::Init();
  comm::GameData::InitUserInfo();
  utils::VibratorManage::init();
  comm::GameData::selecTollData = comm::GameData::Userinfo()->TollgateInfo();
  eng::SceneManager::loadScene("MainScene");
  // The scene switch takes effect after this frame, so the ads start before the main menu does.
  AdManager::initAD();
  AdManager::setFistShowTime();
}

void registerLogoScene() { eng::ComponentRegistry::instance().add<LogoScene>("LogoScene"); }
