/*
 * Makes the runner's component types known to the engine's registry under string names, together
 * with the fields and parameterless methods that can be reached by name. Registration happens
 * once; a repeated call finds RoleManager and returns.
 */
#include "runner/RunnerComponents.h"

#include "eng/Reflect.h"
#include "panels/NoviceManager.h"
#include "runner/CloudCam.h"
#include "runner/GhostRole.h"
#include "runner/RoleAnim.h"
#include "runner/RoleManager.h"
#include "runner/RunRecorder.h"
#include "runner/Sensor.h"

void registerRunnerComponents() {
  auto& registry = eng::ComponentRegistry::instance();
  // RoleManager stands for the whole batch: if it is already present, nothing below is registered
  // either.
  if (registry.find("RoleManager")) return;

  // The strings are keys of their own. Renaming a member in the class does not change its key, and
  // a new tuning field can be reached by name only after it is added here.
  registry.add<RoleManager>("RoleManager")
      .field("roledata", &RoleManager::roledata)
      .field("cam", &RoleManager::cam)
      .field("instancePanel", &RoleManager::instancePanel)
      .field("XSPEED", &RoleManager::XSPEED)
      .field("XSPEED_JUMP", &RoleManager::XSPEED_JUMP)
      .field("XSPEED_LAND", &RoleManager::XSPEED_LAND)
      .field("JUMP_SPEEDY", &RoleManager::JUMP_SPEEDY)
      .field("JUMP_SPEEDY2", &RoleManager::JUMP_SPEEDY2)
      .field("JUMP_SPEEDY3", &RoleManager::JUMP_SPEEDY3)
      .field("JUMP_ADD_SPEEDY", &RoleManager::JUMP_ADD_SPEEDY)
      .field("KEY_DOWN_NUM", &RoleManager::KEY_DOWN_NUM)
      .field("MAX_KEY_DOWN_NUM", &RoleManager::MAX_KEY_DOWN_NUM)
      .field("LAND_ADD_SPEEDY", &RoleManager::LAND_ADD_SPEEDY)
      .field("MAX_LAND_SPEEDY", &RoleManager::MAX_LAND_SPEEDY)
      .field("LAND_KEY_ADD_SPEEDY", &RoleManager::LAND_KEY_ADD_SPEEDY)
      .field("MAX_KEY_LAND_SPEEDY", &RoleManager::MAX_KEY_LAND_SPEEDY)
      .field("ASSIST_G", &RoleManager::ASSIST_G)
      .field("SLOWDOWNFACTOR", &RoleManager::SLOWDOWNFACTOR)
      .field("SMOOTH", &RoleManager::SMOOTH)
      .field("MAX_SMOOTH", &RoleManager::MAX_SMOOTH)
      .field("D_VALUE", &RoleManager::D_VALUE)
      .op("StartGame", &RoleManager::StartGame)
      .op("setVelocityZero", &RoleManager::setVelocityZero)
      .op("stopMove", &RoleManager::stopMove)
      .op("clearJumpNum", &RoleManager::clearJumpNum)
      .op("onDieOver", &RoleManager::onDieOver)
      .op("onJumpOver", &RoleManager::onJumpOver)
      .op("reliveRole", &RoleManager::reliveRole);

  // play() takes an argument and is not listed; only the two methods without parameters are.
  registry.add<RoleAnim>("RoleAnim").op("over1", &RoleAnim::over1).op("reliveRole", &RoleAnim::reliveRole);

  registry.add<CloudCam>("CloudCam").field("role", &CloudCam::role);

  // These three expose no fields or operations, only their type names.
  registry.add<Sensor>("Sensor");
  registry.add<RunRecorder>("RunRecorder");
  registry.add<GhostRole>("GhostRole");

  // Checked separately, because this type comes from the panels and may have been registered
  // before.
  if (!registry.find("NoviceManager")) registry.add<NoviceManager>("NoviceManager").field("novice", &NoviceManager::novice);
}
