#pragma once

#include "eng/ProcessState.h"
#include "eng/Behaviour.h"
#include "eng/Math.h"
#include "eng/Node.h"
#include "eng/Object.h"
#include "eng/Reflect.h"

class TollgateData;

/// The level scene's script: builds the current level's map, hands its element groups to the
/// registry, starts the run when the HUD has opened and revives the runner at a relive point.
class GameScene : public eng::Behaviour {
 public:

  static GameScene* Instance() { return _instance; }
  /// Test seam: makes `scene` the running level script without starting it (nullptr clears).
  static void setInstanceForTests(GameScene* scene) { _instance = scene; }

  void start() override;
  /// Shows the failed-save toast when one is owed; Escape / Back pauses a live run.
  void update() override;
  void onDestroy() override;
  /// Pauses the run when the window goes away, and gives a failed save another try.
  void onApplicationPause(bool paused) override;

  /// Stops a live run under the pause panel: the game clock stands still and the music is held.
  /// Does nothing outside a live run or when the panel is already open.
  void pauseGame();
  /// The pause panel closed with Resume: the clock and the music go on where they stopped.
  void resumeGame();

  /// The run goes live: the runner starts, then the level elements.
  void startGame();
  /// The map's "Relivepos" node, whose children are the relive points in increasing x.
  eng::Node* Reliveps();
  /// The relive point (child index of `points`) of a runner at world x: the one that starts the
  /// stretch x lies in, the last one from its x on and for an x before the first; -1 without any.
  static int relivePointAt(const eng::Node* points, float x);
  /// Puts the runner at `position`, revives it, restarts the run and resets the elements.
  void reliveRole(eng::Vec3 position);

  /// Stores the ghost switch; off takes the ghost out of the run at once, on brings the stored
  /// ghost in where this run has got to.
  void setGhostsOn(bool on);

  /// The level map instance (nullptr before the scene has started).
  eng::Node* map() const { return gameMap.get(); }

  eng::Ref<eng::Node> uidata;
  eng::Ref<eng::Node> mapui;
  eng::TemplateRef guidebox;
  eng::TemplateRef gameuibox;
  eng::TemplateRef gameFailBox;
  eng::TemplateRef pauseBox;
  /// True while the run is live; the runner clears it when it dies or finishes.
  bool startGo = false;

 private:
  static inline GameScene* _instance = nullptr;
  static inline const bool tracked_ = (eng::ProcessState::track(_instance), true);
  void setMap();
  /// The run's recorder and, when one is kept and ghosts are on, the ghost of the best run.
  void setRecords();
  /// The level's stored ghost, joining the run at the step of play it has reached.
  void addGhost();
  /// Tutorial hints a "Novice" trigger may name: as many as the scene's hint panel holds.
  int hintCount() const;

  TollgateData* tollgate = nullptr;
  bool reviving = false;
  eng::Ref<eng::Node> gameMap;
  eng::Ref<eng::Node> reliveps;
};
