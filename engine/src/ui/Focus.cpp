// Keyboard and gamepad on the UI: a focus that arrows move between the top panel's buttons.
#include <climits>
#include <cmath>
#include <vector>

#include "eng/Engine.h"
#include "eng/ProcessState.h"
#include "eng/Scene.h"
#include "eng/Ui.h"

namespace eng {
namespace {

Ref<Button> g_focus;
bool g_focusShown = false;

bool usable(const Button& b) { return b.interactable && b.isActiveAndEnabled(); }

// The buttons of one panel, in depth-first order; reserved once, so a frame allocates nothing.
struct Panel {
  std::vector<Button*> buttons;
  Panel() { buttons.reserve(64); }
  void collect(const Node& n) {
    if (!n.activeSelf()) return;
    if (Button* b = n.getComponent<Button>(); b && usable(*b)) buttons.push_back(b);
    for (int i = 0; i < n.childCount(); ++i) collect(*n.child(i));
  }
  bool keyboardReachable() const {
    for (const Button* b : buttons)
      if (b->focusable || b->cancel) return true;
    return false;
  }
  int focusableCount() const {
    int n = 0;
    for (const Button* b : buttons) n += b->focusable ? 1 : 0;
    return n;
  }
  Button* firstFocusable() const {
    for (Button* b : buttons)
      if (b->focusable) return b;
    return nullptr;
  }
  bool holds(const Button* target) const {
    for (const Button* b : buttons)
      if (b == target) return b->focusable;
    return false;
  }
};

// The top panel: of the canvases (by sort order, later ones above), the last child that has a
// button the keyboard can reach. A toast or a HUD without such buttons is passed over.
Panel& topPanel(Scene& scene) {
  static Panel best, probe;
  // The canvases in creation order, found again only when a component has been added (a level
  // holds thousands of components and a shown focus asks for the top panel every frame).
  static std::vector<Ref<Canvas>> canvases = [] {
    std::vector<Ref<Canvas>> v;
    v.reserve(16);
    return v;
  }();
  static uint64_t stamp = 0;
  static const bool tracked = [] {
    auto rehome = [](void* p) { ProcessState::moveBuffer(static_cast<Panel*>(p)->buttons); };
    ProcessState::track(best, rehome);
    ProcessState::track(probe, rehome);
    ProcessState::track(canvases, ProcessState::rehomeContainer<std::vector<Ref<Canvas>>>);
    ProcessState::track(stamp);
    ProcessState::track(g_focus);
    ProcessState::track(g_focusShown);
    return true;
  }();
  (void)tracked;
  if (scene.componentStamp() != stamp) {
    stamp = scene.componentStamp();
    canvases.clear();
    for (Component* c : scene.allComponents())
      if (auto* canvas = dynamic_cast<Canvas*>(c)) canvases.emplace_back(canvas);
  }
  best.buttons.clear();
  int bestOrder = INT_MIN;
  for (const Ref<Canvas>& ref : canvases) {
    Canvas* canvas = ref.get();
    if (!canvas || !canvas->isActiveAndEnabled() || canvas->sortOrder < bestOrder) continue;
    const Node& root = *canvas->node();
    for (int i = root.childCount() - 1; i >= 0; --i) {
      probe.buttons.clear();
      probe.collect(*root.child(i));
      if (!probe.keyboardReachable()) continue;
      best.buttons.swap(probe.buttons);
      bestOrder = canvas->sortOrder;
      break;
    }
  }
  return best;
}

struct Centre {
  float x = 0.0f, y = 0.0f;
};

Centre centreOf(const Button& b, int w, int h) {
  ScreenRect r = UiLayout::rectOf(*b.node(), w, h);
  return {r.x + r.w * 0.5f, r.y + r.h * 0.5f};
}

// The nearest focusable button in the direction (dx, dy) (screen axes, y down); a button off the
// axis counts for more than one along it. nullptr when none lies that way.
Button* neighbour(const Panel& panel, const Button& from, int dx, int dy, int w, int h) {
  const Centre a = centreOf(from, w, h);
  Button* best = nullptr;
  float bestScore = 0.0f;
  for (Button* b : panel.buttons) {
    if (b == &from || !b->focusable) continue;
    const Centre c = centreOf(*b, w, h);
    const float along = (c.x - a.x) * static_cast<float>(dx) + (c.y - a.y) * static_cast<float>(dy);
    const float across = std::fabs((c.x - a.x) * static_cast<float>(dy) - (c.y - a.y) * static_cast<float>(dx));
    if (along <= 1.0f) continue;
    const float score = along + 2.0f * across;
    if (!best || score < bestScore) {
      best = b;
      bestScore = score;
    }
  }
  return best;
}

}  // namespace

Button* UiInput::focusedButton() {
  Button* b = g_focusShown ? g_focus.get() : nullptr;
  return b && usable(*b) ? b : nullptr;
}

bool UiInput::keys(uint32_t keys, int screenWidth, int screenHeight) {
  Scene* scene = SceneManager::activeScene();
  return scene ? UiInput::keys(*scene, keys, screenWidth, screenHeight) : (keys & kKeyBack) != 0;
}

bool UiInput::keys(Scene& scene, uint32_t keys, int screenWidth, int screenHeight) {
  if (!keys && !g_focusShown) return false;
  Panel& panel = topPanel(scene);
  // A shown focus stays on the top panel: a new panel takes it to its first button.
  if (g_focusShown && !panel.holds(g_focus.get())) {
    g_focus = panel.firstFocusable();
    if (!g_focus) g_focusShown = false;
  }
  if (!keys) return false;
  if (keys & kKeyBack) {
    for (Button* b : panel.buttons)
      if (b->cancel) {
        b->click();
        return false;
      }
    return true;
  }
  const int dx = (keys & kKeyRight ? 1 : 0) - (keys & kKeyLeft ? 1 : 0);
  const int dy = (keys & kKeyDown ? 1 : 0) - (keys & kKeyUp ? 1 : 0);
  if (dx != 0 || dy != 0) {
    Button* current = focusedButton();
    if (!current) {
      g_focus = panel.firstFocusable();
      g_focusShown = static_cast<bool>(g_focus);
    } else if (Button* next = neighbour(panel, *current, dx, dy, screenWidth, screenHeight)) {
      g_focus = next;
    }
    return false;
  }
  Button* only = panel.focusableCount() == 1 ? panel.firstFocusable() : nullptr;
  if (keys & kKeySubmit) {
    if (Button* current = focusedButton()) {
      current->click();
    } else if (only) {
      only->click();
    } else {
      g_focus = panel.firstFocusable();
      g_focusShown = static_cast<bool>(g_focus);
    }
    return false;
  }
  if ((keys & kKeyTap) && only) only->click();
  return false;
}

void UiInput::hideFocus() { g_focusShown = false; }

}  // namespace eng
