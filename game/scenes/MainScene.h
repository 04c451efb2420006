#pragma once

#include "eng/ProcessState.h"
#include "eng/Behaviour.h"
#include "eng/Node.h"
#include "eng/Reflect.h"

class TollgateData;

/// The main menu scene: the current level's map and the worn skin behind the menu panels.
class MainScene : public eng::Behaviour {
 public:
  static MainScene* Instance() { return _instance; }

  eng::Ref<eng::Node> mapData;
  eng::Ref<eng::Node> roleData;
  eng::Ref<eng::Node> uiData;
  eng::TemplateRef mainBox;
  eng::TemplateRef noviceguideBox;
  eng::TemplateRef shopBox;
  eng::TemplateRef checkpointBox;
  /// The panel to open when the main menu panel has closed (one of the three above), or none.
  const eng::TemplateRef* selectBox = nullptr;

  void start() override;
  /// Shows the failed-save toast when one is owed.
  void update() override;
  /// A save that failed has another try when the app goes away (it may be closed for good).
  void onApplicationPause(bool paused) override;
  void onDestroy() override;
  void showMainBox();
  void showSelelctBox();
  void updateRole();
  void updateMap();

 private:
  static inline MainScene* _instance = nullptr;
  static inline const bool tracked_ = (eng::ProcessState::track(_instance), true);
  TollgateData* showTollgate = nullptr;
  eng::Ref<eng::Node> gameMap;
  eng::Ref<eng::Node> gameRole;
};
