#pragma once

#include "eng/ProcessState.h"
#include "eng/Behaviour.h"
#include "eng/Node.h"
#include "eng/Reflect.h"

class TollgateData;
namespace userData {
class UserInfo;
}

/// The level-complete scene: credits the run's gold, advances the current level, saves and shows
/// the reward panel.
class GameEndScene : public eng::Behaviour {
 public:
  static GameEndScene* Instance() { return _instance; }

  eng::Ref<eng::Node> mapData;
  eng::Ref<eng::Node> roleData;
  eng::Ref<eng::Node> uiData;
  eng::TemplateRef gameEndBox;

  void start() override;
  /// Shows the failed-save toast when one is owed.
  void update() override;
  /// A save that failed has another try when the app goes away (it may be closed for good).
  void onApplicationPause(bool paused) override;
  void onDestroy() override;

 private:
  void initMapRole();
  static inline GameEndScene* _instance = nullptr;
  static inline const bool tracked_ = (eng::ProcessState::track(_instance), true);
  TollgateData* tolleData = nullptr;
  userData::UserInfo* userInfo = nullptr;
};
