/*
 * Runs the registration functions of the game's component groups in a fixed order, so that a
 * caller needs just this one call.
 */
#include "GameComponents.h"

#include "diagnostics/FPSDisplay.h"
#include "elements/ElementComponents.h"
#include "feedback/FeedbackComponents.h"
#include "panels/PanelComponents.h"
#include "runner/RunnerComponents.h"
#include "scenes/SceneComponents.h"

void registerGameComponents() {
  registerElementComponents();
  registerFeedbackComponents();
  registerSceneComponents();
  registerPanelComponents();
  registerRunnerComponents();
  registerDiagnosticsComponents();
}
