#pragma once

#include "eng/ProcessState.h"
#include "eng/Ui.h"
#include "panels/BaseBox.h"

/// The pause panel of a running level: the game clock stands still and the music is held while it
/// is open. Resume goes on exactly where the run stopped; Home leaves for the main menu with
/// nothing saved, granted or reported. Opened by the HUD's pause button, by Escape / Back, and
/// when the window comes back after it went away in the middle of a run.
class PauseBox : public BaseBox {
 public:
  static PauseBox* Instance() { return _instance; }
  /// Opens the panel under the level's UI root (the caller has stopped the game clock).
  static void ShowBox();

  void start() override;
  void onDestroy() override;
  void onResume();
  void onHome();
  /// The ghost switch: turns the ghost of the best run off (it goes at once) or on again.
  void onGhost();

  /// The ghost switch's label ("Ghost: on" / "Ghost: off").
  eng::Ref<eng::Text> txt_ghost;

  /// Home was chosen: the main menu follows the closing instead of the run.
  bool isHome = false;

 private:
  static inline PauseBox* _instance = nullptr;
  static inline const bool tracked_ = (eng::ProcessState::track(_instance), true);
  void setGhostLabel();
};
