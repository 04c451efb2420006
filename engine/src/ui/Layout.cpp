/*
 * Turns nodes into pixel rectangles and finds the button under a point. place() computes one node
 * from its parent's rectangle and its pixels per reference unit. rectOf() reaches it by recursing
 * up through the parents, HitSearch by walking down from the scene's roots, so drawing positions
 * and hit tests rest on the same arithmetic. Pivots, anchors and reference positions count y
 * upwards while screen rectangles count it downwards, hence the repeated 1 - y.
 */
#include "eng/Ui.h"

#include "eng/Engine.h"
#include "eng/Scene.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace eng {

Vec3 uiLocalPosition(const Node& node, bool upright) {
  Vec3 p = node.localPosition();
  if (!upright) return p;
  const UIRect* r = node.getComponent<UIRect>();
  // Only x is compared with kKeep, so setting it replaces x and y together; z stays the node's
  // own.
  if (r && r->uprightPosition.x != UIRect::kKeep) {
    p.x = r->uprightPosition.x;
    p.y = r->uprightPosition.y;
  }
  return p;
}

Vec3 uiLocalScale(const Node& node, bool upright) {
  Vec3 s = node.localScale();
  if (!upright) return s;
  const UIRect* r = node.getComponent<UIRect>();
  if (r && r->uprightScale != UIRect::kKeep) s = {r->uprightScale, r->uprightScale, s.z};
  return s;
}

// Example: a 2000x1000 screen and a 1000x1000 reference give ratios 2 and 1. With expand the
// result is 1, the smaller; otherwise matchHeight 0 gives 2, 1 gives 1, and 0.5 gives 2^0.5, about
// 1.41.
float Canvas::scaleFor(int screenWidth, int screenHeight) const {
  const Vec2 ref = isUpright(screenWidth, screenHeight) && uprightResolution.x > 0.0f && uprightResolution.y > 0.0f
                       ? uprightResolution
                       : referenceResolution;
  // Zero or negative sizes would reach a division or a logarithm below, so they fall back to scale
  // 1.
  if (screenWidth <= 0 || screenHeight <= 0 || ref.x <= 0.0f || ref.y <= 0.0f) return 1.0f;
  if (expand)
    return std::min(static_cast<float>(screenWidth) / ref.x, static_cast<float>(screenHeight) / ref.y);
  // Blend in log space so that a width ratio of 2 and a height ratio of 0.5 average to 1.
  float logW = std::log2(static_cast<float>(screenWidth) / ref.x);
  float logH = std::log2(static_cast<float>(screenHeight) / ref.y);
  float m = std::clamp(matchHeight, 0.0f, 1.0f);
  return std::exp2(logW + (logH - logW) * m);
}

namespace {

/// A laid out node: its pixel rectangle and the pixels per reference unit of its content.
struct Placed {
  ScreenRect rect;
  float unitX = 1.0f;
  float unitY = 1.0f;
};

// Scales a rectangle while its pivot point stays where it is. Example: x 0, w 100, pivotX 0.5 and
// sx 2 give px 50, x -50, w 200. A negative scale mirrors: sx -1 first gives x 100, w -100, which
// the checks below turn into x 0, w 100, so a size never leaves here negative.
ScreenRect scaledAbout(ScreenRect r, float pivotX, float pivotY, float sx, float sy) {
  float px = r.x + pivotX * r.w;
  float py = r.y + (1.0f - pivotY) * r.h;
  ScreenRect out{px - (px - r.x) * sx, py - (py - r.y) * sy, r.w * sx, r.h * sy};
  if (out.w < 0.0f) { out.x += out.w; out.w = -out.w; }
  if (out.h < 0.0f) { out.y += out.h; out.h = -out.h; }
  return out;
}

Placed place(const Node& node, const Placed& parent, int screenWidth, int screenHeight) {
  // A canvas ignores its parent and its own position and scale: it covers the screen and starts a
  // new unit scale for everything below it.
  if (const Canvas* canvas = node.getComponent<Canvas>()) {
    float s = canvas->scaleFor(screenWidth, screenHeight);
    return {{0.0f, 0.0f, static_cast<float>(screenWidth), static_cast<float>(screenHeight)}, s, s};
  }
  const bool upright = isUpright(screenWidth, screenHeight);
  const Vec3 lp = uiLocalPosition(node, upright);
  const Vec3 ls = uiLocalScale(node, upright);
  const ScreenRect& P = parent.rect;
  const UIRect* r = node.getComponent<UIRect>();
  Placed out;
  // The node's own scale goes into the units of its content and size, but its offset below uses
  // the parent's units, since the position is given in the parent's space.
  out.unitX = parent.unitX * ls.x;
  out.unitY = parent.unitY * ls.y;
  float dx = lp.x * parent.unitX;
  float dy = -lp.y * parent.unitY;  // reference y points up, screen y down
  if (!r || r->stretch) {
    // A plain node or a stretched rectangle fills its parent; a stretched rectangle's size is nominal.
    ScreenRect base{P.x + dx, P.y + dy, P.w, P.h};
    float pvx = r ? r->pivotFor(upright).x : 0.5f;
    float pvy = r ? r->pivotFor(upright).y : 0.5f;
    out.rect = scaledAbout(base, pvx, pvy, ls.x, ls.y);
    return out;
  }
  // Example: parent 1000x500 at the origin, anchor (1, 0), pivot (1, 0), size 100x50, unit 2, no
  // offset. The anchor lies at (1000, 500), the size becomes 200x100, and the rectangle starts at
  // (800, 400), filling the bottom right corner.
  const Vec2 anchor = r->anchorFor(upright), pivot = r->pivotFor(upright), size = r->sizeFor(upright);
  float anchorX = P.x + anchor.x * P.w;
  float anchorY = P.y + (1.0f - anchor.y) * P.h;
  float pivotX = anchorX + dx;
  float pivotY = anchorY + dy;
  float w = size.x * out.unitX;
  float h = size.y * out.unitY;
  ScreenRect rect{pivotX - pivot.x * w, pivotY - (1.0f - pivot.y) * h, w, h};
  if (rect.w < 0.0f) { rect.x += rect.w; rect.w = -rect.w; }
  if (rect.h < 0.0f) { rect.y += rect.h; rect.h = -rect.h; }
  out.rect = rect;
  return out;
}

Placed screenPlacement(int screenWidth, int screenHeight) {
  return {{0.0f, 0.0f, static_cast<float>(screenWidth), static_cast<float>(screenHeight)}, 1.0f, 1.0f};
}

Placed placementOf(const Node& node, int screenWidth, int screenHeight) {
  // The recursion can stop at a canvas because place() does not read the parent there.
  Placed parent = node.parent() && !node.getComponent<Canvas>() ? placementOf(*node.parent(), screenWidth, screenHeight)
                                                                : screenPlacement(screenWidth, screenHeight);
  return place(node, parent, screenWidth, screenHeight);
}

ScreenRect intersect(const ScreenRect& a, const ScreenRect& b) {
  float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  // Rectangles that do not overlap give a zero size instead of a negative one.
  return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

struct HitSearch {
  float x = 0.0f, y = 0.0f;
  int screenWidth = 0, screenHeight = 0;
  const Node* top = nullptr;
  int topOrder = INT_MIN;

  // Visits a node before its children, and children in order. An inactive node or a disabled
  // canvas removes its whole subtree from the search.
  void visit(const Node& node, const Placed& parent, const ScreenRect& clip, bool clipped, int order) {
    if (!node.activeSelf()) return;
    Placed me = place(node, parent, screenWidth, screenHeight);
    if (const Canvas* canvas = node.getComponent<Canvas>()) {
      if (!canvas->enabled()) return;
      order = canvas->sortOrder;
      // A nested canvas drops the clipping inherited from above as well as the order.
      clipped = false;
    }
    bool inside = me.rect.contains(x, y) && (!clipped || clip.contains(x, y));
    // With >=, the later of two nodes of equal order wins, so a child beats its parent and a later
    // sibling an earlier one.
    if (inside && order >= topOrder && takesPointer(node)) {
      top = &node;
      topOrder = order;
    }
    ScreenRect childClip = clip;
    bool childClipped = clipped;
    // The node's clip binds its descendants only; the node itself was tested against the inherited
    // one.
    if (const UIRect* r = node.getComponent<UIRect>(); r && r->clip) {
      childClip = clipped ? intersect(clip, me.rect) : me.rect;
      childClipped = true;
    }
    for (int i = 0; i < node.childCount(); ++i) visit(*node.child(i), me, childClip, childClipped, order);
  }

  // An image that is a raycast target counts even without a button, so it covers the buttons
  // beneath it.
  static bool takesPointer(const Node& node) {
    if (const Button* b = node.getComponent<Button>(); b && b->enabled() && b->interactable) return true;
    const Image* image = node.getComponent<Image>();
    return image && image->enabled() && image->raycastTarget;
  }
};

}  // namespace

ScreenRect UiLayout::rectOf(const Node& node, int screenWidth, int screenHeight) {
  return placementOf(node, screenWidth, screenHeight).rect;
}

Button* UiLayout::hitTest(float x, float y, int screenWidth, int screenHeight) {
  Scene* scene = SceneManager::activeScene();
  return scene ? hitTest(*scene, x, y, screenWidth, screenHeight) : nullptr;
}

Button* UiLayout::hitTest(const Scene& scene, float x, float y, int screenWidth, int screenHeight) {
  HitSearch search;
  search.x = x;
  search.y = y;
  search.screenWidth = screenWidth;
  search.screenHeight = screenHeight;
  Placed screen = screenPlacement(screenWidth, screenHeight);
  for (int i = 0; i < scene.rootCount(); ++i) search.visit(*scene.root(i), screen, screen.rect, false, 0);
  if (!search.top) return nullptr;
  // The pointer goes to the nearest button at or above what it touched, stopping at the canvas.
  for (const Node* n = search.top; n; n = n->parent()) {
    // The first enabled button ends the climb even when it is not interactable: the touch is then
    // swallowed, not passed to a button further up. A disabled one is skipped.
    if (Button* b = n->getComponent<Button>(); b && b->enabled()) return b->interactable ? b : nullptr;
    if (n->getComponent<Canvas>()) break;
  }
  return nullptr;
}

}  // namespace eng
