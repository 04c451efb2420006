#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "eng/Behaviour.h"
#include "eng/Node.h"
#include "eng/Reflect.h"
#include "eng/Scene.h"
#include "eng/Ui.h"

namespace {

class UiProbe : public eng::Behaviour {
 public:
  int starts = 0;
  void onStart() { ++starts; }
};

void expectRect(eng::ScreenRect r, float x, float y, float w, float h) {
  EXPECT_NEAR(r.x, x, 1e-3f);
  EXPECT_NEAR(r.y, y, 1e-3f);
  EXPECT_NEAR(r.w, w, 1e-3f);
  EXPECT_NEAR(r.h, h, 1e-3f);
}

struct UiTest : ::testing::Test {
  void SetUp() override {
    eng::ComponentRegistry::instance().add<UiProbe>("UiProbe").op("onStart", &UiProbe::onStart);
    eng::UiInput::reset();
  }
  eng::Node* canvas(const char* name = "Canvas", int sortOrder = 0) {
    eng::Node* n = scene.createNode(name);
    auto* c = n->addComponent<eng::Canvas>();
    c->referenceResolution = {720.0f, 1280.0f};
    c->matchHeight = 0.5f;
    c->sortOrder = sortOrder;
    return n;
  }
  eng::Node* rect(const char* name, eng::Node* parent, eng::Vec2 size, eng::Vec2 anchor = {0.5f, 0.5f},
                  eng::Vec2 pivot = {0.5f, 0.5f}, eng::Vec3 position = {}) {
    eng::Node* n = scene.createNode(name, parent);
    auto* r = n->addComponent<eng::UIRect>();
    r->size = size;
    r->anchor = anchor;
    r->pivot = pivot;
    n->setLocalPosition(position);
    return n;
  }
  eng::Button* button(const char* name, eng::Node* parent, eng::Vec2 size = {200.0f, 200.0f}) {
    eng::Node* n = rect(name, parent, size);
    auto* b = n->addComponent<eng::Button>();
    b->onClick.push_back({eng::Ref<eng::Node>(handler->node()), "onStart"});
    return b;
  }
  void SetUpHandler() { handler = scene.createNode("Handler")->addComponent<UiProbe>(); }

  eng::Scene scene{"ui"};
  UiProbe* handler = nullptr;
};

TEST_F(UiTest, CanvasScaleBlendsWidthAndHeightMatchOrExpands) {
  struct Case {
    eng::Vec2 reference;
    float match;
    int w, h;
    float scale;
    bool expand = false;
  };
  const Case cases[] = {
      {{720, 1280}, 0.5f, 720, 1280, 1.0f},    {{720, 1280}, 0.0f, 1280, 720, 1280.0f / 720.0f},
      {{720, 1280}, 1.0f, 1280, 720, 0.5625f}, {{720, 1280}, 0.5f, 1280, 720, 1.0f},
      {{720, 1280}, 0.5f, 1440, 2560, 2.0f},   {{720, 1280}, 0.5f, 360, 1280, 0.70710678f},
      {{1280, 720}, 0.0f, 720, 1280, 0.5625f}, {{1280, 720}, 1.0f, 1280, 720, 1.0f},
      // Expanding: the reference rectangle always fits, a wide phone gains room at the sides.
      {{1280, 720}, 0.0f, 2400, 1080, 1.5f, true}, {{1280, 720}, 1.0f, 720, 1280, 0.5625f, true},
      {{1280, 720}, 0.0f, 1280, 720, 1.0f, true},
  };
  for (const Case& c : cases) {
    eng::Canvas canvas;
    canvas.referenceResolution = c.reference;
    canvas.matchHeight = c.match;
    canvas.expand = c.expand;
    EXPECT_NEAR(canvas.scaleFor(c.w, c.h), c.scale, 1e-5f) << c.w << "x" << c.h << " match " << c.match;
  }
}

TEST_F(UiTest, RectanglesFollowAnchorsPivotsNestingAndCanvasScale) {
  eng::Node* root = canvas();
  eng::Node* centred = rect("Centred", root, {100, 50}, {0.5f, 0.5f}, {0.5f, 0.5f}, {10, 20, 0});
  eng::Node* corner = rect("Corner", root, {100, 50}, {0, 1}, {0, 1}, {10, -20, 0});
  eng::Node* inner = rect("Inner", corner, {10, 10}, {1, 0}, {1, 0});
  eng::Node* fill = rect("Fill", corner, {1280, 720});  // the size of a stretched rectangle is nominal
  fill->getComponent<eng::UIRect>()->stretch = true;
  eng::Node* shifted = rect("Shifted", corner, {0, 0}, {0.5f, 0.5f}, {0.5f, 0.5f}, {5, 5, 0});
  shifted->getComponent<eng::UIRect>()->stretch = true;

  // 1440x2560 is twice the reference resolution.
  expectRect(eng::UiLayout::rectOf(*root, 1440, 2560), 0, 0, 1440, 2560);
  expectRect(eng::UiLayout::rectOf(*centred, 1440, 2560), 640, 1190, 200, 100);
  expectRect(eng::UiLayout::rectOf(*corner, 1440, 2560), 20, 40, 200, 100);
  expectRect(eng::UiLayout::rectOf(*inner, 1440, 2560), 200, 120, 20, 20);
  expectRect(eng::UiLayout::rectOf(*fill, 1440, 2560), 20, 40, 200, 100);
  expectRect(eng::UiLayout::rectOf(*shifted, 1440, 2560), 30, 30, 200, 100);
  // Landscape: the canvas covers the screen and the blended scale is 1.
  expectRect(eng::UiLayout::rectOf(*root, 1280, 720), 0, 0, 1280, 720);
  expectRect(eng::UiLayout::rectOf(*centred, 1280, 720), 600, 315, 100, 50);

  // A scrolling row: items 416 apart inside content of size (416 n, 728), shifted left by four items.
  eng::Node* content = rect("Content", root, {416.0f * 6, 728}, {0, 0.5f}, {0, 0.5f}, {416.0f * -4, 0, 0});
  eng::Node* item2 = rect("Item2", content, {400, 700}, {0, 0.5f}, {0, 0.5f}, {416.0f * 2, 0, 0});
  expectRect(eng::UiLayout::rectOf(*content, 720, 1280), -1664, 276, 2496, 728);
  expectRect(eng::UiLayout::rectOf(*item2, 720, 1280), -832, 290, 400, 700);

  // Node scale (opening animations) scales the rectangle about its pivot and its children with it.
  centred->setLocalScale({0.5f, 0.5f, 1.0f});
  expectRect(eng::UiLayout::rectOf(*centred, 720, 1280), 345, 607.5f, 50, 25);
}

TEST_F(UiTest, HitTestFindsTopmostActiveInteractableButton) {
  SetUpHandler();
  eng::Node* root = canvas();
  eng::Button* a = button("A", root);
  eng::Button* b = button("B", root);
  const float cx = 360.0f, cy = 640.0f;
  EXPECT_EQ(eng::UiLayout::hitTest(scene, cx, cy, 720, 1280), b);  // drawn later, on top
  EXPECT_EQ(eng::UiLayout::hitTest(scene, cx + 150.0f, cy, 720, 1280), nullptr);
  b->node()->setActive(false);
  EXPECT_EQ(eng::UiLayout::hitTest(scene, cx, cy, 720, 1280), a);
  b->node()->setActive(true);
  b->interactable = false;  // a greyed button is passed over
  EXPECT_EQ(eng::UiLayout::hitTest(scene, cx, cy, 720, 1280), a);
  b->interactable = true;

  // Images let touches through unless they are raycast targets; an icon that is one hands the
  // touch to its button.
  eng::Node* icon = rect("Icon", b->node(), {50, 50});
  auto* iconImage = icon->addComponent<eng::Image>();
  eng::Node* cover = rect("Cover", root, {400, 400});
  cover->addComponent<eng::Image>();
  EXPECT_EQ(eng::UiLayout::hitTest(scene, cx, cy, 720, 1280), b);
  cover->setActive(false);
  iconImage->raycastTarget = true;
  EXPECT_EQ(eng::UiLayout::hitTest(scene, cx, cy, 720, 1280), b);
  b->interactable = false;  // ... and nothing when its button is greyed
  EXPECT_EQ(eng::UiLayout::hitTest(scene, cx, cy, 720, 1280), nullptr);
  b->interactable = true;

  // A panel's full-screen dimmed background that takes the pointer blocks what is behind it.
  eng::Node* panel = rect("Panel", root, {0, 0});
  panel->getComponent<eng::UIRect>()->stretch = true;
  panel->addComponent<eng::Image>()->raycastTarget = true;
  EXPECT_EQ(eng::UiLayout::hitTest(scene, cx, cy, 720, 1280), nullptr);
  EXPECT_EQ(eng::UiLayout::hitTest(scene, 10.0f, 10.0f, 720, 1280), nullptr);
  panel->setActive(false);

  // A clipping viewport hides a button that sits outside it.
  eng::Node* view = rect("View", root, {100, 100}, {0, 1}, {0, 1});
  view->getComponent<eng::UIRect>()->clip = true;
  eng::Button* outside = button("Outside", view, {100, 100});
  outside->node()->setLocalPosition({300.0f, 0.0f, 0.0f});  // centre at (350, 50), outside the view
  EXPECT_EQ(eng::UiLayout::hitTest(scene, 300.0f, 50.0f, 720, 1280), nullptr);
  outside->node()->setLocalPosition({0.0f, 0.0f, 0.0f});
  EXPECT_EQ(eng::UiLayout::hitTest(scene, 50.0f, 50.0f, 720, 1280), outside);

  // A canvas with a lower sort order is drawn below, whatever its place among the roots.
  eng::Node* under = canvas("Under", -1);
  button("UnderButton", under);
  EXPECT_EQ(eng::UiLayout::hitTest(scene, cx, cy, 720, 1280), b);
}

TEST_F(UiTest, ClickNeedsPressAndReleaseOnTheSameButton) {
  SetUpHandler();
  eng::Node* root = canvas();
  eng::Button* left = button("Left", root);
  left->node()->setLocalPosition({-200.0f, 0.0f, 0.0f});
  eng::Button* right = button("Right", root);
  right->node()->setLocalPosition({200.0f, 0.0f, 0.0f});
  const float leftX = 160.0f, rightX = 560.0f, y = 640.0f;

  eng::UiInput::pointer(scene, true, false, leftX, y, 720, 1280);
  EXPECT_TRUE(left->pressed);
  EXPECT_EQ(eng::UiInput::pressedButton(), left);
  eng::UiInput::pointer(scene, false, true, rightX, y, 720, 1280);
  EXPECT_FALSE(left->pressed);
  EXPECT_EQ(handler->starts, 0);

  eng::UiInput::pointer(scene, true, false, rightX, y, 720, 1280);
  eng::UiInput::pointer(scene, false, true, rightX, y, 720, 1280);
  EXPECT_EQ(handler->starts, 1);
  eng::UiInput::pointer(scene, true, true, leftX, y, 720, 1280);  // a tap inside one frame
  EXPECT_EQ(handler->starts, 2);

  // A button that turns off between press and release takes no click.
  eng::UiInput::pointer(scene, true, false, leftX, y, 720, 1280);
  left->interactable = false;
  eng::UiInput::pointer(scene, false, true, leftX, y, 720, 1280);
  EXPECT_EQ(handler->starts, 2);

  EXPECT_FALSE(left->click());
  left->interactable = true;
  left->node()->setActive(false);
  EXPECT_FALSE(left->click());
  EXPECT_TRUE(right->click());
  EXPECT_EQ(handler->starts, 3);
  EXPECT_EQ(right->bindingTarget(right->onClick[0]), handler);
  right->onClick.push_back({eng::Ref<eng::Node>(right->node()), "onStart"});  // no behaviour there has it
  EXPECT_TRUE(right->click());
  EXPECT_EQ(handler->starts, 4);
}

TEST(GuiTest, LabelsLastOneFrameAndReuseTheirBuffers) {
  eng::Gui::beginFrame();
  eng::GuiStyle style;
  style.fontSize = 20;
  const std::string longText(200, 'x');
  eng::Gui::label({10, 20, 300, 40}, longText, style);
  eng::Gui::label({10, 60, 300, 40}, "fps 60", style);
  ASSERT_EQ(eng::Gui::labels().size(), 2u);
  EXPECT_EQ(eng::Gui::labels()[1].text, "fps 60");
  EXPECT_EQ(eng::Gui::labels()[0].style.fontSize, 20);
  EXPECT_FLOAT_EQ(eng::Gui::labels()[1].rect.y, 60.0f);

  eng::Gui::beginFrame();
  EXPECT_TRUE(eng::Gui::labels().empty());
  eng::Gui::label({0, 0, 10, 10}, "a", style);
  eng::Gui::label({0, 0, 10, 10}, "b", style);
  ASSERT_EQ(eng::Gui::labels().size(), 2u);
  EXPECT_EQ(eng::Gui::labels()[0].text, "a");
  // Both buffers of the last frame come back, the long one among them.
  size_t biggest = std::max(eng::Gui::labels()[0].text.capacity(), eng::Gui::labels()[1].text.capacity());
  EXPECT_GE(biggest, longText.size());
  eng::Gui::beginFrame();
}

}  // namespace
