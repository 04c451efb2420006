/*
 * Draws the 2D layers on top of the scene: the canvas tree, the immediate labels and the ad
 * overlay, all through the shared painter `ui_`. The canvas pass walks each node tree from parent
 * to child, handing down a copied UiState with unit scale, alpha, tint, grey, press scaling and
 * clip, so a change made at one node reaches its descendants but not its siblings. The painter's
 * clip is the exception: it is shared state, set before the children are drawn and put back
 * afterwards. Paint order is call order, so a node lies under its children and a lower sort order
 * under a higher one.
 */
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "eng/Engine.h"
#include "eng/Node.h"
#include "eng/Scene.h"
#include "eng/Services.h"
#include "eng/Ui.h"
#include "render/AdOverlay.h"
#include "render/GlRenderer.h"

namespace eng::render {
namespace {

// Pulls a colour four fifths of the way to its luminance and cuts alpha to 60%. Opaque red (1, 0,
// 0) has l = 0.3 and becomes (0.44, 0.24, 0.24) at alpha 0.6.
Color greyed(Color c) {
  float l = c.r * 0.3f + c.g * 0.59f + c.b * 0.11f;
  return {l + (c.r - l) * 0.2f, l + (c.g - l) * 0.2f, l + (c.b - l) * 0.2f, c.a * 0.6f};
}

ScreenRect scaledAbout(ScreenRect r, float cx, float cy, float s) {
  return {cx + (r.x - cx) * s, cy + (r.y - cy) * s, r.w * s, r.h * s};
}

// Rectangles that do not overlap give zero width or height, never a negative size.
ScreenRect intersect(const ScreenRect& a, const ScreenRect& b) {
  float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// Weighted luminance, so pure yellow (0.89) counts as light while pure green (0.59) does not.
bool isLight(Color c) { return c.r * 0.3f + c.g * 0.59f + c.b * 0.11f > 0.72f; }

}  // namespace

void GlRenderer::drawUi(Engine& engine) {
  Scene* scene = engine.scene();
  if (!scene) return;
  // Canvases are found again only when a component has been added.
  if (scene->componentStamp() != canvasStamp_) {
    canvasStamp_ = scene->componentStamp();
    canvasIds_.clear();
    for (Component* c : scene->allComponents())
      if (c && dynamic_cast<Canvas*>(c)) canvasIds_.push_back(c->id());
  }
  canvases_.clear();
  // Ids are resolved anew on every draw because a canvas may be gone although the stamp, which
  // follows additions, has not changed. Disabled canvases stay in the id list and are only left
  // out of this frame.
  for (ObjectId id : canvasIds_) {
    auto* c = dynamic_cast<Canvas*>(static_cast<Component*>(Object::resolve(id)));
    if (c && c->node() && c->isActiveAndEnabled()) canvases_.push_back(c);
  }
  // Stable insertion sort by sort order (few canvases; no allocation).
  for (size_t i = 1; i < canvases_.size(); ++i)
    for (size_t j = i; j > 0 && canvases_[j - 1]->sortOrder > canvases_[j]->sortOrder; --j)
      std::swap(canvases_[j - 1], canvases_[j]);
  for (const Canvas* c : canvases_) {
    UiState s;
    s.unit = c->scaleFor(width_, height_);
    drawUiNode(*c->node(), s);
  }
}

void GlRenderer::drawUiNode(const Node& node, const UiState& parent) {
  if (!node.activeSelf()) return;
  UiState s = parent;
  bool isCanvas = node.getComponent<Canvas>() != nullptr;
  const bool upright = isUpright(width_, height_);
  // Units multiply down the tree, using the y scale alone. A canvas keeps the unit it was given,
  // since drawUi has already put its scale there.
  if (!isCanvas) s.unit = parent.unit * uiLocalScale(node, upright).y;
  if (const CanvasGroup* g = node.getComponent<CanvasGroup>(); g && g->enabled()) s.alpha *= std::clamp(g->alpha, 0.0f, 1.0f);
  // Returning here drops the whole subtree, as children could only be fainter still.
  if (s.alpha <= 0.002f) return;

  ScreenRect rect = UiLayout::rectOf(node, width_, height_);
  if (s.pressScale != 1.0f) rect = scaledAbout(rect, s.pressX, s.pressY, s.pressScale);

  const Button* button = node.getComponent<Button>();
  if (button && !button->enabled()) button = nullptr;
  if (button) {
    if (!button->interactable || button->dimmed) s.grey = true;
    // A dimmed button that is still interactable looks grey yet also shows the press.
    if (button->interactable && button->pressed) {
      s.tint *= 0.86f;
      s.pressX = rect.x + rect.w * 0.5f;
      s.pressY = rect.y + rect.h * 0.5f;
      s.pressScale = 0.95f;
      // The inherited scaling above ran before this press was known, so the button's own rectangle
      // is shrunk here; the children get theirs from `s`. A 200 wide button at x = 100 becomes 190
      // wide at x = 105.
      rect = scaledAbout(rect, s.pressX, s.pressY, 0.95f);
    }
  }

  // Greying comes last, so its 0.6 multiplies an alpha that already holds the group fade.
  auto finish = [&](Color c) {
    c = {c.r * s.tint, c.g * s.tint, c.b * s.tint, c.a * s.alpha};
    return s.grey ? greyed(c) : c;
  };

  const bool wholeScreen = rect.w >= 0.9f * static_cast<float>(width_) && rect.h >= 0.9f * static_cast<float>(height_);
  if (button && !wholeScreen && button == UiInput::focusedButton()) {
    // The keyboard focus: a bright rim around the button, drawn behind it (not around a "tap
    // anywhere" panel, which is all button).
    const float pad = 7.0f * s.unit;
    ScreenRect ring{rect.x - pad, rect.y - pad, rect.w + 2.0f * pad, rect.h + 2.0f * pad};
    // The rim's corner grows by the padding to stay parallel to a rounded button's corner, capped
    // at half the shorter side.
    float radius = std::min(18.0f * s.unit + pad, 0.5f * std::min(ring.w, ring.h));
    ui_.shape(ring, {1.0f, 0.86f, 0.3f, 0.95f * s.alpha}, radius, 2.0f * s.unit);
  }
  if (const Image* img = node.getComponent<Image>(); img && img->enabled()) {
    Color c = finish(img->color);
    ScreenRect r = rect;
    float radius = 0.0f;
    if (img->shape == Image::Shape::Rounded) {
      radius = std::min(18.0f * s.unit, 0.5f * std::min(r.w, r.h));
    } else if (img->shape == Image::Shape::Circle) {
      // The largest centred circle: in a 100 by 60 rectangle d is 60 and the left edge moves in by
      // 20.
      float d = std::min(r.w, r.h);
      r = {r.x + (r.w - d) * 0.5f, r.y + (r.h - d) * 0.5f, d, d};
      radius = d * 0.5f;
    }
    const Picture* pic = pictureFor(*img, img->picture);
    GLuint tex = textureOf(pic);
    if (tex) {
      ui_.picture(r, tex, c, radius);
    } else {
      // The drop shadow is for untextured, mostly opaque buttons with rounded or circular shapes,
      // and must be drawn before the shape that covers it.
      if (button && c.a > 0.5f && img->shape != Image::Shape::Rect) {
        float off = 4.0f * s.unit;
        ui_.shape({r.x, r.y + off, r.w, r.h}, {0.0f, 0.0f, 0.0f, 0.22f * c.a}, radius, 10.0f * s.unit);
      }
      ui_.shape(r, c, radius, 1.0f);
    }
  }
  if (const Text* t = node.getComponent<Text>(); t && t->enabled() && !t->text.empty()) {
    Color c = finish(t->color);
    // The font size does not follow from the rectangle, so the press scale has to be applied to it
    // separately.
    float size = t->fontSizeFor(upright) * s.unit * s.pressScale;
    ui_.text(t->text, rect, size, c, t->align, UiPainter::VAlign::Middle, t->bold, true, isLight(t->color));
  }

  bool clipHere = false;
  if (const UIRect* r = node.getComponent<UIRect>(); r && r->clip) {
    // A nested clip can only narrow the one around it. It takes effect after this node's own image
    // and text, so it limits the children alone.
    s.clip = s.clipped ? intersect(s.clip, rect) : rect;
    s.clipped = true;
    clipHere = true;
  }
  if (clipHere) ui_.setClip(true, s.clip);
  for (int i = 0; i < node.childCount(); ++i) drawUiNode(*node.child(i), s);
  // Siblings drawn next rely on the parent's clip being back in force.
  if (clipHere) ui_.setClip(parent.clipped, parent.clip);
}

// Labels use their rectangle and font size as given, with no canvas unit. The one style flag picks
// both alignments: top left, or centred both ways.
void GlRenderer::drawGuiLabels() {
  for (const GuiLabel& l : Gui::labels()) {
    Text::Align h = Text::Align::Left;
    UiPainter::VAlign v = l.style.alignUpperLeft ? UiPainter::VAlign::Top : UiPainter::VAlign::Middle;
    if (!l.style.alignUpperLeft) h = Text::Align::Center;
    ui_.text(l.text, l.rect, static_cast<float>(l.style.fontSize), l.style.color, h, v, false, false,
             isLight(l.style.color));
  }
}

void GlRenderer::drawAdOverlay(Engine& engine) {
  if (!adOverlayShowing(engine)) return;
  AdSimulator& ads = engine.ads();
  AdOverlayLayout l = adOverlayLayout(width_, height_);
  const float u = l.unit;
  const float W = static_cast<float>(width_), H = static_cast<float>(height_);
  ui_.shape({0, 0, W, H}, {0.02f, 0.02f, 0.05f, 0.94f}, 0.0f, 1.0f);
  // A "screen" panel behind the caption, so the overlay reads as a video.
  float pw = std::min(W * 0.86f, 640.0f * u), ph = 330.0f * u;
  ui_.shape({(W - pw) * 0.5f, H * 0.5f - 185.0f * u, pw, ph}, {0.10f, 0.11f, 0.18f, 1.0f}, 24.0f * u, 1.0f);
  ui_.text("Video", l.title, 72.0f * u, {1.0f, 1.0f, 1.0f, 1.0f}, Text::Align::Center, UiPainter::VAlign::Middle, true,
           false, false);
  char digits[16];
  // Rounded up, so 4.2 seconds shows 5 and 0 appears only once no time is left.
  int secondsLeft = static_cast<int>(std::ceil(std::max(0.0f, ads.remainingSeconds())));
  std::snprintf(digits, sizeof digits, "%d", secondsLeft);
  ui_.text(digits, l.countdown, 96.0f * u, {1.0f, 0.84f, 0.3f, 1.0f}, Text::Align::Center, UiPainter::VAlign::Middle,
           true, false, false);
  // The floor keeps a zero video length from dividing by zero. With 7.5 of 30 seconds left, `done`
  // is 0.75.
  float total = std::max(ads.videoSeconds, 0.001f);
  float done = std::clamp(1.0f - ads.remainingSeconds() / total, 0.0f, 1.0f);
  ui_.shape(l.bar, {1.0f, 1.0f, 1.0f, 0.18f}, l.bar.h * 0.5f, 1.0f);
  if (done > 0.0f) ui_.shape({l.bar.x, l.bar.y, l.bar.w * done, l.bar.h}, {1.0f, 0.84f, 0.3f, 1.0f}, l.bar.h * 0.5f, 1.0f);
  // The close control: a light disc with a cross.
  const ScreenRect& c = l.close;
  ui_.shape(c, {1.0f, 1.0f, 1.0f, 0.9f}, c.w * 0.5f, 1.0f);
  ui_.text("\xC3\x97", {c.x, c.y - c.h * 0.04f, c.w, c.h}, c.h * 0.8f, {0.1f, 0.1f, 0.14f, 1.0f}, Text::Align::Center,
           UiPainter::VAlign::Middle, true, false, false);
}

}  // namespace eng::render
