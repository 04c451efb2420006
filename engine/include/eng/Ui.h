#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "eng/Component.h"
#include "eng/Math.h"
#include "eng/Node.h"

namespace eng {

struct Picture;
class Scene;

/// Root of a UI tree: lays its children out on a reference resolution scaled to the screen
/// (the scale matches the screen's width or height by `matchHeight`: 0 width, 1 height). With
/// `expand` the whole reference rectangle fits the screen whatever its shape: the scale is the
/// smaller of the two ratios, and the layout gains room along the other side.
class Canvas : public Component {
 public:
  Vec2 referenceResolution{720.0f, 1280.0f};
  float matchHeight = 0.5f;
  bool expand = false;
  int sortOrder = 0;
  /// The reference an upright screen (taller than wide) lays out on instead, {0, 0} for none: a
  /// narrower one, so that a phone held upright gets larger text and controls. Nodes say where
  /// they stand there with the `upright...` fields of their UIRect and Text.
  Vec2 uprightResolution{0.0f, 0.0f};
  /// Reference units to pixels for a screen of this size.
  float scaleFor(int screenWidth, int screenHeight) const;
};

/// A layout rectangle. Its node's local position (x, y) is the offset of its pivot from the
/// anchor point inside the parent rectangle, in reference units; `size` is width and height.
class UIRect : public Component {
 public:
  Vec2 size{100.0f, 100.0f};
  Vec2 anchor{0.5f, 0.5f};  ///< point of the parent rectangle, 0..1 (0,0 bottom left)
  Vec2 pivot{0.5f, 0.5f};   ///< point of this rectangle placed at the anchor
  bool stretch = false;     ///< fill the parent rectangle (size is then only nominal)
  bool clip = false;        ///< children are drawn and hit only inside this rectangle
  void setSize(Vec2 s) { size = s; }

  /// On an upright screen (taller than wide) these replace size, anchor, pivot, the node's local
  /// x and y, and its scale, where they are given (`kKeep`, the default, keeps the landscape one).
  static constexpr float kKeep = -1.0e9f;
  Vec2 uprightSize{kKeep, kKeep};
  Vec2 uprightAnchor{kKeep, kKeep};
  Vec2 uprightPivot{kKeep, kKeep};
  Vec2 uprightPosition{kKeep, kKeep};
  float uprightScale = kKeep;
  /// What applies on a screen of this shape.
  Vec2 sizeFor(bool upright) const { return upright && uprightSize.x != kKeep ? uprightSize : size; }
  Vec2 anchorFor(bool upright) const { return upright && uprightAnchor.x != kKeep ? uprightAnchor : anchor; }
  Vec2 pivotFor(bool upright) const { return upright && uprightPivot.x != kKeep ? uprightPivot : pivot; }
};

/// The screen is upright (taller than wide): the layouts' `upright...` values apply.
inline bool isUpright(int screenWidth, int screenHeight) { return screenHeight > screenWidth; }
/// A node's local position and scale as laid out on a screen of this shape.
Vec3 uiLocalPosition(const Node& node, bool upright);
Vec3 uiLocalScale(const Node& node, bool upright);

/// Screen rectangle in pixels, origin at the top left.
struct ScreenRect {
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
  bool contains(float px, float py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

/// Text label.
class Text : public Component {
 public:
  std::string text;
  float fontSize = 32.0f;  ///< reference units
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  enum class Align { Left, Center, Right };
  Align align = Align::Center;
  bool bold = false;
  float uprightFontSize = 0.0f;  ///< on an upright screen, 0 keeps `fontSize`
  float fontSizeFor(bool upright) const { return upright && uprightFontSize > 0.0f ? uprightFontSize : fontSize; }
  void setText(std::string t) { text = std::move(t); }
};

/// Image: a picture (or a plain colour when none), tinted by `color`.
class Image : public Component {
 public:
  std::string picture;  ///< resource path; "" for a plain rectangle
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  enum class Shape { Rect, Rounded, Circle };
  Shape shape = Shape::Rounded;
  /// Takes the pointer (opt-in): buttons behind this image receive no clicks where it covers them
  /// (a panel's dimmed background), and a touch on it goes to the nearest button at or above it.
  bool raycastTarget = false;
  /// Sets the picture by resource path; an empty or missing path shows no picture.
  void setPicture(std::string path) { picture = std::move(path); }
};

/// Alpha of a UI subtree (animated by panel opening and closing states).
class CanvasGroup : public Component {
 public:
  float alpha = 1.0f;
};

/// A binding of a button to an operation: the behaviour on `target` that has `operation`.
struct ButtonBinding {
  Ref<Node> target;
  std::string operation;
};

/// A clickable control. A click is a press and a release on the same button; it calls every
/// binding in order. Disabled (not interactable) buttons take no clicks and look greyed.
class Button : public Component {
 public:
  bool interactable = true;
  std::vector<ButtonBinding> onClick;
  bool pressed = false;  ///< the pointer went down on it and is still down (the pressed look)
  /// Looks greyed but still takes clicks (a price the player cannot pay: the click explains why).
  bool dimmed = false;
  /// Arrow keys and the d-pad can move the focus onto it.
  bool focusable = true;
  /// Back (Escape, gamepad B) clicks it when its panel is the top one (a close or home control).
  bool cancel = false;
  /// A press on it is not a touch for the game (the HUD's pause button must not jump the runner).
  bool keepsPointer = false;

  /// Calls the bindings (only when active and interactable). Returns false when it did not fire.
  bool click();
  /// The behaviour that a binding reaches (first component of the target node with the operation).
  Component* bindingTarget(const ButtonBinding& binding) const;
};

/// Computes pixel rectangles of the UI of a scene and finds buttons under a point.
class UiLayout {
 public:
  /// Screen rectangle of a node carrying a UIRect (the canvas rectangle for a canvas root).
  static ScreenRect rectOf(const Node& node, int screenWidth, int screenHeight);
  /// Topmost active, interactable button whose rectangle holds the point (pixels, top-left origin),
  /// in the active scene. What is drawn last is on top (canvases by `sortOrder`, then depth-first
  /// child order); clip rectangles apply. A raycast-target image above the buttons takes the
  /// pointer instead: it hands it to the nearest button on its node or above, if that one is
  /// interactable, and otherwise nothing is hit.
  static Button* hitTest(float x, float y, int screenWidth, int screenHeight);
  static Button* hitTest(const Scene& scene, float x, float y, int screenWidth, int screenHeight);
};

/// Pointer presses on buttons. A click is a press and a release over the same button.
struct UiInput {
  /// Called by the frame loop with this frame's primary pointer (pixels, top-left origin): on
  /// `down` the button under the pointer is pressed; on `up` it is clicked when the pointer is still
  /// over it. Both may come in one frame (down first).
  static void pointer(bool down, bool up, float x, float y, int screenWidth, int screenHeight);
  static void pointer(Scene& scene, bool down, bool up, float x, float y, int screenWidth, int screenHeight);
  /// The button held down at the moment, or nullptr.
  static Button* pressedButton();
  /// Forgets a press in progress (scene change).
  static void reset();
  /// The press in progress becomes a drag: its release clicks nothing (a swipe over a card).
  static void cancelPress();

  /// Keyboard and gamepad actions of this frame (UiKey bits) on the top panel: the top child of a
  /// canvas that holds a focusable or cancel button. Arrows move a visible focus between its
  /// focusable buttons (the first press shows it on the first button); submit clicks the focused
  /// one, or the panel's only button, or shows the focus; tap clicks the panel's only button (a
  /// "tap to continue" panel); back clicks the panel's cancel button. Returns true when back was
  /// pressed and no cancel button took it. Called every frame: a shown focus follows a new panel.
  static bool keys(uint32_t keys, int screenWidth, int screenHeight);
  static bool keys(Scene& scene, uint32_t keys, int screenWidth, int screenHeight);
  /// The button that shows the focus, or nullptr (none shown, or a pointer was used since).
  static Button* focusedButton();
  /// Hides the focus (a touch or a click on the screen: pointer players do not need it).
  static void hideFocus();
};

/// The immediate-mode label drawn during the GUI pass (upper-left alignment).
struct GuiStyle {
  int fontSize = 14;  ///< pixels
  Color color{1.0f, 1.0f, 1.0f, 1.0f};
  bool alignUpperLeft = true;
};
struct GuiLabel {
  ScreenRect rect;
  GuiStyle style;
  std::string text;
};

class Gui {
 public:
  /// Queues a label for this frame's GUI pass (pixels, top-left origin).
  static void label(ScreenRect rect, const std::string& text, const GuiStyle& style);
  static void label(ScreenRect rect, std::string_view text, const GuiStyle& style);
  static void label(ScreenRect rect, const char* text, const GuiStyle& style);
  /// Labels of the current frame (the renderer draws them; tests read them).
  static const std::vector<GuiLabel>& labels();
  static void beginFrame();
};

}  // namespace eng
