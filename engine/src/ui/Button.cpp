/*
 * Runs the bindings of a clicked button and turns pointer presses into clicks. A press remembers
 * the button under it in g_pressed, and the release clicks only if it hits the same button. The
 * reference is looked up again at each use, because the button may be gone by then.
 */
#include "eng/Ui.h"

#include "eng/Engine.h"
#include "eng/ProcessState.h"
#include "eng/Log.h"
#include "eng/Reflect.h"
#include "eng/Scene.h"

namespace eng {

// Picks the first component on the target node whose class info has the operation. nullptr means a
// lost target or no match; click tells the two apart in its log.
Component* Button::bindingTarget(const ButtonBinding& binding) const {
  Node* target = binding.target.get();
  if (!target) return nullptr;
  const auto& components = target->components();
  for (const auto& c : components) {
    const ClassInfo* info = c->classInfo();
    if (info && info->findOperation(binding.operation)) return c.get();
  }
  return nullptr;
}

// True means that the button accepted the click, even if no binding found its target.
bool Button::click() {
  if (!interactable || !isActiveAndEnabled()) return false;
  // Index loop: a handler may add bindings or components while we go.
  for (size_t i = 0; i < onClick.size(); ++i) {
    if (Component* target = bindingTarget(onClick[i])) {
      target->invoke(onClick[i].operation);
    } else if (!onClick[i].target) {
      Debug::log("Button '" + node()->name() + "': the target of '" + onClick[i].operation + "' is gone");
    } else {
      Debug::log("Button '" + node()->name() + "': no behaviour on '" + onClick[i].target->name() + "' has '" +
                 onClick[i].operation + "'");
    }
  }
  return true;
}

namespace {
Ref<Button> g_pressed;
// Exists only for its initialiser, which registers g_pressed at start-up; it must stay below
// g_pressed, which is built first.
const bool kTracked = (ProcessState::track(g_pressed), true);
}

void UiInput::pointer(bool down, bool up, float x, float y, int screenWidth, int screenHeight) {
  if (!down && !up) return;
  Scene* scene = SceneManager::activeScene();
  if (!scene) return;
  pointer(*scene, down, up, x, y, screenWidth, screenHeight);
}

void UiInput::pointer(Scene& scene, bool down, bool up, float x, float y, int screenWidth, int screenHeight) {
  if (down) {
    // Keys press the pointer off the screen; only a real touch or click hides the focus.
    if (x >= 0.0f && y >= 0.0f) hideFocus();
    // A second press without a release between them must not leave the first button looking
    // pressed.
    if (Button* old = g_pressed.get()) old->pressed = false;
    g_pressed = UiLayout::hitTest(scene, x, y, screenWidth, screenHeight);
    if (Button* b = g_pressed.get()) b->pressed = true;
  }
  if (up) {
    Button* pressed = g_pressed.get();
    // Cleared before the click, so a handler that resets the input or changes the scene finds no
    // press pending.
    g_pressed.reset();
    if (!pressed) return;
    pressed->pressed = false;
    if (UiLayout::hitTest(scene, x, y, screenWidth, screenHeight) == pressed) pressed->click();
  }
}

Button* UiInput::pressedButton() { return g_pressed.get(); }

void UiInput::cancelPress() { reset(); }

// Lets go of the pressed button without clicking it.
void UiInput::reset() {
  if (Button* b = g_pressed.get()) b->pressed = false;
  g_pressed.reset();
}

}  // namespace eng
