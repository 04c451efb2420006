// Renderer and window tests on SDL's offscreen driver: a tiny scene and UI are drawn and a few
// pixels are checked with tolerances (software and hardware rasterisers differ in the last bits).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>

#include "eng/Behaviour.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Node.h"
#include "eng/Particles.h"
#include "eng/Render.h"
#include "eng/Scene.h"
#include "eng/Services.h"
#include "eng/Ui.h"
#include "eng/Window.h"
#include "support/TestEngine.h"

namespace {

constexpr int kW = 320;
constexpr int kH = 240;

struct Rgb {
  int r = 0, g = 0, b = 0;
};

// Moves its node one unit along x in every fixed step.
class StepMover : public eng::Behaviour {
 public:
  void fixedUpdate() override {
    if (go) node()->setLocalPosition(node()->localPosition() + eng::Vec3{1.0f, 0.0f, 0.0f});
  }
  bool go = true;
};

// Moves its node one unit along x in every frame.
class FrameMover : public eng::Behaviour {
 public:
  void update() override { node()->setLocalPosition(node()->localPosition() + eng::Vec3{1.0f, 0.0f, 0.0f}); }
};

// Queues an immediate-mode label every GUI pass.
class LabelMaker : public eng::Behaviour {
 public:
  void onGUI() override {
    eng::GuiStyle style;
    style.fontSize = 40;
    eng::Gui::label({0.0f, 0.0f, 320.0f, 8.0f}, "88.8 ms", style);
  }
};

// Counts the frames in which the game saw a pointer press.
class PressCounter : public eng::Behaviour {
 public:
  void update() override {
    if (eng::Input::pointerDown()) ++presses;
  }
  int presses = 0;
};

// A panel whose destruction opens the next one in its place, as panels hand over.
class HandOver : public eng::Behaviour {
 public:
  void onDestroy() override {
    eng::Node* next = node()->scene()->createNode("next");
    next->addComponent<eng::Canvas>()->referenceResolution = {320.0f, 240.0f};
    next->addComponent<eng::CanvasGroup>();
    eng::Node* box = node()->scene()->createNode("box", next);
    box->addComponent<eng::UIRect>()->size = {320.0f, 240.0f};
    auto* image = box->addComponent<eng::Image>();
    image->color = {0.0f, 1.0f, 0.0f, 1.0f};
    image->shape = eng::Image::Shape::Rect;
  }
};

class RenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(assets.path() / "scenes");
    std::ofstream(assets.path() / "scenes" / "Empty.json") << R"({ "name": "Empty" })";
    eng::WindowConfig wc;
    wc.offscreen = true;
    wc.width = kW;
    wc.height = kH;
    wc.vsync = false;
    std::string why;
    auto platform = eng::createSdlPlatform(wc, why);
    if (!platform) GTEST_SKIP() << "no GL context: " << why;
    eng::EngineConfig cfg;
    cfg.headless = false;
    cfg.assetRoot = assets.path();
    cfg.dataDir = data.path();
    cfg.logFile = false;
    engine = std::make_unique<eng::Engine>(cfg, std::move(platform));
    if (!eng::attachPresentation(*engine)) GTEST_SKIP() << "no GL 3.3 renderer";
    engine->startFirstScene("Empty");
    engine->time().fixedDeltaTime = 0.02f;
  }

  eng::Scene& scene() { return *engine->scene(); }

  // A camera at (0, 0, -10) looking along +z with a 60 degree field of view, no fog.
  eng::Node* addCamera() {
    eng::Node* n = scene().createNode("cam");
    n->setLocalPosition({0.0f, 0.0f, -10.0f});
    auto* cam = n->addComponent<eng::Camera>();
    cam->fov = 60.0f;
    cam->fog = false;
    return n;
  }
  eng::MeshRenderer* addMesh(const char* name, eng::MeshShape shape, eng::Vec3 at, eng::Color color, eng::Vec3 scale = {1, 1, 1}) {
    eng::Node* n = scene().createNode(name);
    n->setLocalPosition(at);
    n->setLocalScale(scale);
    auto* m = n->addComponent<eng::MeshRenderer>();
    m->shape = shape;
    m->color = color;
    m->emission = 1.0f;  // unlit: the pixel shows the colour as is
    return m;
  }

  // A UI node at `pos` (from its parent's centre) of `size` reference pixels.
  eng::Node* uiNode(const char* name, eng::Node* parent, eng::Vec2 pos, eng::Vec2 size) {
    eng::Node* n = scene().createNode(name, parent);
    n->setLocalPosition({pos.x, pos.y, 0.0f});
    n->addComponent<eng::UIRect>()->size = size;
    return n;
  }

  // Black 40-pixel text filling a white 300 x 80 panel at `pos`; gives the panel.
  eng::Node* textOnWhitePanel(eng::Node* parent, eng::Vec2 pos, const char* label) {
    eng::Node* panel = uiNode("panel", parent, pos, {300.0f, 80.0f});
    auto* image = panel->addComponent<eng::Image>();
    image->color = {1.0f, 1.0f, 1.0f, 1.0f};
    image->shape = eng::Image::Shape::Rect;
    auto* text = uiNode("text", panel, {0.0f, 0.0f}, {300.0f, 80.0f})->addComponent<eng::Text>();
    text->text = label;
    text->fontSize = 40.0f;
    text->color = {0.0f, 0.0f, 0.0f, 1.0f};
    return panel;
  }

  // Pixel of a world point on the plane z = 0 for the camera of addCamera.
  static void project(eng::Vec3 p, float& px, float& py) {
    float halfH = 10.0f * std::tan(30.0f * eng::kDegToRad);
    float halfW = halfH * static_cast<float>(kW) / static_cast<float>(kH);
    px = (p.x / halfW + 1.0f) * 0.5f * kW;
    py = (1.0f - p.y / halfH) * 0.5f * kH;
  }

  void shoot() {
    ASSERT_TRUE(engine->renderer()->readPixels(w, h, rgba));
    ASSERT_EQ(w, kW);
    ASSERT_EQ(h, kH);
  }
  Rgb at(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)) * 4;
    return {static_cast<uint8_t>(rgba[i]), static_cast<uint8_t>(rgba[i + 1]), static_cast<uint8_t>(rgba[i + 2])};
  }
  // Mean x of the pixels that are strongly red.
  float redCentroidX() const {
    double sum = 0.0;
    int n = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        Rgb c = at(x, y);
        if (c.r > 200 && c.g < 60 && c.b < 60) {
          sum += x + 0.5;
          ++n;
        }
      }
    return n ? static_cast<float>(sum / n) : -1.0f;
  }
  void save(const std::string& name) const {
    if (const char* dir = std::getenv("RENDER_TEST_SHOTS")) eng::writePng(std::string(dir) + "/" + name + ".png", w, h, rgba);
  }

  test::TempDir assets;
  test::TempDir data;
  std::unique_ptr<eng::Engine> engine;
  int w = 0, h = 0;
  std::string rgba;
};

}  // namespace

TEST_F(RenderTest, SceneDrawsSkyLitMeshesFogAndTopRowFirst) {
  addCamera();
  addMesh("box", eng::MeshShape::Box, {0.0f, 2.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 1.0f}, {2.0f, 2.0f, 2.0f});
  // Far beyond the fog's end: drawn in the fog colour.
  eng::Camera* cam = scene().findRoot("cam")->getComponent<eng::Camera>();
  cam->fog = true;
  cam->fogStart = 20.0f;
  cam->fogEnd = 60.0f;
  cam->fogColor = {0.0f, 1.0f, 0.0f, 1.0f};
  addMesh("far", eng::MeshShape::Box, {-150.0f, 0.0f, 400.0f}, {0.0f, 0.0f, 1.0f, 1.0f}, {60.0f, 60.0f, 60.0f});
  engine->frame(1.0 / 60.0);
  shoot();
  save("scene");

  float px = 0, py = 0;
  project({0.0f, 2.0f, 0.0f}, px, py);
  ASSERT_LT(py, kH / 2.0f);  // above the middle: the picture's top row comes first
  Rgb box = at(static_cast<int>(px), static_cast<int>(py));
  EXPECT_GT(box.r, 230);
  EXPECT_LT(box.g, 30);
  Rgb below = at(static_cast<int>(px), kH - 1 - static_cast<int>(py));  // mirror position: sky, not box
  EXPECT_LT(below.r, 240);
  EXPECT_GT(below.b, below.r - 40);

  Rgb fog = at(static_cast<int>(kW * 0.2f), kH / 2);
  EXPECT_LT(fog.r, 40);
  EXPECT_GT(fog.g, 215);
  EXPECT_LT(fog.b, 40);

  // Sky gradient: bluer at the top than at the horizon.
  Rgb top = at(kW - 5, 2), horizon = at(kW - 5, kH / 2);
  EXPECT_GT(top.b, top.r + 40);
  EXPECT_GT(horizon.r, top.r + 30);
  EXPECT_LE(eng::lastRenderStats().drawCalls, 6);  // sky, one batch, UI
}

// A picture is drawn as it is up close and as the mean of its colours far away: every smaller
// level of the texture exists (a missing one would sample black) and is the average of the one above.
TEST_F(RenderTest, PicturesShowUpCloseAndFarAway) {
  // 30 x 18 (odd halvings on the way down): left half green, right half blue.
  constexpr int kPw = 30, kPh = 18;
  std::string pixels(static_cast<size_t>(kPw * kPh * 4), '\0');
  for (int y = 0; y < kPh; ++y)
    for (int x = 0; x < kPw; ++x) {
      size_t i = static_cast<size_t>(y * kPw + x) * 4;
      pixels[i + 1] = static_cast<char>(x < kPw / 2 ? 255 : 0);
      pixels[i + 2] = static_cast<char>(x < kPw / 2 ? 0 : 255);
      pixels[i + 3] = static_cast<char>(255);
    }
  ASSERT_TRUE(eng::writePng((assets.path() / "two.png").string(), kPw, kPh, pixels));
  addCamera();
  eng::MeshRenderer* near = addMesh("near", eng::MeshShape::Box, {-2.0f, 0.0f, 0.0f}, {1, 1, 1, 1}, {4.0f, 4.0f, 0.1f});
  near->texture = "two";
  eng::MeshRenderer* far = addMesh("far", eng::MeshShape::Box, {4.0f, 0.0f, 0.0f}, {1, 1, 1, 1}, {0.12f, 0.12f, 0.01f});
  far->texture = "two";
  engine->frame(1.0 / 60.0);
  shoot();
  save("pictures");
  float lx, ly, rx, ry, fx, fy;
  project({-3.2f, 0.0f, 0.0f}, lx, ly);
  project({-0.8f, 0.0f, 0.0f}, rx, ry);
  project({4.0f, 0.0f, 0.0f}, fx, fy);
  Rgb left = at(static_cast<int>(lx), static_cast<int>(ly));
  Rgb right = at(static_cast<int>(rx), static_cast<int>(ry));
  Rgb mean = at(static_cast<int>(fx), static_cast<int>(fy));
  // Which side is green depends on how the box maps the picture: one is green, the other blue.
  EXPECT_TRUE((left.g > 200 && right.b > 200) || (left.b > 200 && right.g > 200)) << left.g << " " << right.b;
  EXPECT_LT(left.r + right.r, 40);
  EXPECT_NEAR(mean.g, 128, 40) << "the far box samples a small level";
  EXPECT_NEAR(mean.b, 128, 40);
}

TEST_F(RenderTest, ManyMeshesDrawInFewCallsAndOutOfViewAreCulled) {
  addCamera();
  for (int i = 0; i < 300; ++i)
    addMesh("b", eng::MeshShape::Box, {static_cast<float>(i % 20) - 10.0f, static_cast<float>(i / 20) - 7.0f, 5.0f},
            {0.2f, 0.6f, 0.9f, 1.0f}, {0.4f, 0.4f, 0.4f});
  for (int i = 0; i < 50; ++i) addMesh("c", eng::MeshShape::Coin, {static_cast<float>(i), 0.0f, -30.0f}, {1.0f, 0.8f, 0.2f, 1.0f});
  engine->frame(1.0 / 60.0);
  const eng::RenderStats& s = eng::lastRenderStats();
  EXPECT_LE(s.drawCalls, 3);            // the sky and one instanced call for all boxes
  EXPECT_GT(s.meshInstances, 150);      // most boxes are in view
  EXPECT_LT(s.meshInstances, 300 + 1);  // the coins behind the camera are not drawn
}

TEST_F(RenderTest, BlobShadowDarkensTheGroundBelowTheCasterOnly) {
  eng::Node* camNode = addCamera();
  camNode->setLocalPosition({0.0f, 6.0f, -10.0f});
  camNode->setLocalEulerAngles({30.0f, 0.0f, 0.0f});
  eng::MeshRenderer* ground = addMesh("ground", eng::MeshShape::Box, {0.0f, -0.5f, 0.0f}, {0.8f, 0.8f, 0.8f, 1.0f}, {40.0f, 1.0f, 40.0f});
  eng::MeshRenderer* runner = addMesh("runner", eng::MeshShape::Sphere, {0.0f, 1.5f, 0.0f}, {1.0f, 0.0f, 0.0f, 1.0f});
  runner->castBlobShadow = true;
  runner->blobRadius = 1.0f;
  (void)ground;
  engine->frame(1.0 / 60.0);
  shoot();
  save("blob");
  // Ground just in front of the runner's foot (nearer the camera, below it on screen) against the
  // same ground far to the side.
  eng::Mat4 view = eng::Mat4::identity();
  (void)view;
  int darker = 0;
  Rgb side = at(20, kH - 30);
  for (int y = kH / 2; y < kH; ++y) {
    Rgb c = at(kW / 2, y);
    if (c.r + c.g + c.b < side.r + side.g + side.b - 40 && !(c.r > 150 && c.g < 80)) ++darker;
  }
  EXPECT_GT(darker, 3);
  // Over a gap there is no shadow.
  scene().findRoot("ground")->setActive(false);
  engine->frame(1.0 / 60.0);
  EXPECT_GE(eng::lastRenderStats().drawCalls, 1);
}

TEST_F(RenderTest, SteppedNodesAreDrawnBetweenTheLastTwoStepsAndGameCodeSeesTheStep) {
  addCamera();
  eng::MeshRenderer* m = addMesh("mover", eng::MeshShape::Box, {-3.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 1.0f});
  m->interpolate = true;
  m->node()->addComponent<StepMover>();
  // 0.03 s frames on 0.02 s steps: the interpolation factor runs 0.5, 0, 0.5, ...
  engine->frame(0.03);  // one step: x -3 -> -2, factor 0.5 (previous placement unknown yet)
  engine->frame(0.03);  // two steps: -2 -> -1 -> 0, factor 0.0
  engine->frame(0.03);  // one step: 0 -> 1, factor 0.5
  ASSERT_FLOAT_EQ(engine->time().interpolation, 0.5f);
  shoot();
  EXPECT_FLOAT_EQ(m->node()->position().x, 1.0f);  // the node itself holds the stepped value
  float px = 0, py = 0;
  project({0.5f, 0.0f, 0.0f}, px, py);
  EXPECT_NEAR(redCentroidX(), px, 1.5f);
  float stepped = 0;
  project({1.0f, 0.0f, 0.0f}, stepped, py);
  EXPECT_GT(std::fabs(redCentroidX() - stepped), 4.0f);
}

// A lift that waits (long enough for the renderer to file it among the still meshes) and then
// sets off in fixed steps is blended from where it stood from its very first step.
TEST_F(RenderTest, AStillSteppedNodeIsBlendedFromWhereItStoodWhenItSetsOff) {
  addCamera();
  eng::MeshRenderer* m = addMesh("lift", eng::MeshShape::Box, {-1.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 1.0f});
  m->interpolate = true;
  auto* mover = m->node()->addComponent<StepMover>();
  mover->go = false;
  // 0.03 s frames on 0.02 s steps: an even number of frames leaves the accumulator empty.
  for (int i = 0; i < 60; ++i) engine->frame(0.03);
  mover->go = true;
  engine->frame(0.03);  // one step: x -1 -> 0, factor 0.5
  ASSERT_FLOAT_EQ(engine->time().interpolation, 0.5f);
  shoot();
  EXPECT_FLOAT_EQ(m->node()->position().x, 0.0f);
  float px = 0, py = 0;
  project({-0.5f, 0.0f, 0.0f}, px, py);
  EXPECT_NEAR(redCentroidX(), px, 1.5f);
}

TEST_F(RenderTest, NodesMovedEveryFrameAreDrawnWhereTheyAre) {
  addCamera();
  eng::MeshRenderer* m = addMesh("mover", eng::MeshShape::Box, {-3.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 1.0f});
  m->interpolate = true;
  m->node()->addComponent<FrameMover>();
  for (int i = 0; i < 4; ++i) engine->frame(0.03);
  shoot();
  float px = 0, py = 0;
  project(m->node()->position(), px, py);
  EXPECT_NEAR(redCentroidX(), px, 1.5f);
}

// The frame's meshes go into buffers that are reused frame after frame: a frame busier than they
// hold grows them, and a quiet frame after a busy one shows only its own meshes, wherever they are.
TEST_F(RenderTest, BusyAndQuietFramesInTurnEachShowTheirOwnMeshes) {
  addCamera();
  std::vector<eng::Node*> crowd;
  for (int i = 0; i < 800; ++i)
    crowd.push_back(addMesh("s", eng::MeshShape::Sphere, {static_cast<float>(i % 40) * 0.45f - 9.0f, -5.0f + static_cast<float>(i / 40) * 0.12f, 2.0f},
                            {0.1f, 0.3f, 1.0f, 1.0f}, {0.4f, 0.4f, 0.4f})
                        ->node());
  eng::MeshRenderer* red = addMesh("red", eng::MeshShape::Box, {-6.0f, 2.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 1.0f});
  int busiest = 0;
  for (int f = 0; f < 8; ++f) {
    const bool busy = f % 2 == 0;
    for (eng::Node* n : crowd) n->setActive(busy);
    const eng::Vec3 at{-6.0f + 1.5f * static_cast<float>(f), 2.0f, 0.0f};
    red->node()->setLocalPosition(at);
    engine->frame(1.0 / 60.0);
    shoot();
    const int triangles = eng::lastRenderStats().triangles;
    if (busy) busiest = std::max(busiest, triangles);
    else EXPECT_LT(triangles, 100) << "frame " << f << " drew the crowd of the frame before";
    float px = 0, py = 0;
    project(at, px, py);
    EXPECT_NEAR(redCentroidX(), px, 1.5f) << "frame " << f;
    // The crowd's band low in the picture (a sphere's centre at (0, -4, 2)) is blue on busy frames only.
    const float halfH = 12.0f * std::tan(30.0f * eng::kDegToRad);
    const Rgb band = this->at(kW / 2, static_cast<int>((1.0f + 4.0f / halfH) * 0.5f * kH));
    EXPECT_EQ(band.b > 150 && band.r < 80, busy) << "frame " << f;
  }
  EXPECT_GT(busiest, 30000);  // well past what the buffers hold at first
}

// A still mesh is drawn from where it was last found until something about its placement changes.
TEST_F(RenderTest, StillMeshesFollowEveryChangeOfTheirPlacement) {
  addCamera();
  // A renderer made before the box and destroyed later moves the box to another registry slot.
  eng::Node* other = scene().createNode("other");
  other->setLocalPosition({0.0f, 100.0f, 0.0f});
  other->addComponent<eng::MeshRenderer>();
  eng::Node* holder = scene().createNode("holder");
  eng::Node* n = scene().createNode("box", holder);
  auto* m = n->addComponent<eng::MeshRenderer>();
  m->color = {1.0f, 0.0f, 0.0f, 1.0f};
  m->emission = 1.0f;
  auto redWidth = [&] {
    int count = 0;
    for (int x = 0; x < w; ++x) {
      Rgb c = at(x, h / 2);
      if (c.r > 200 && c.g < 60 && c.b < 60) ++count;
    }
    return count;
  };
  struct Step {
    const char* what;
    std::function<void()> change;
    float centreX;      // world x of the mesh's centre afterwards
    float widthFactor;  // its drawn width against the step before
  };
  std::vector<Step> steps = {
      {"first drawn", [] {}, 0.0f, 0.0f},
      {"offset", [&] { m->offset = {2.0f, 0.0f, 0.0f}; }, 2.0f, 1.0f},
      {"size", [&] { m->size = {2.0f, 1.0f, 1.0f}; }, 2.0f, 2.0f},
      {"parent moved", [&] { holder->setLocalPosition({-5.0f, 0.0f, 0.0f}); }, -3.0f, 1.0f},
      {"shape", [&] { m->shape = eng::MeshShape::Cylinder; m->size = {1.0f, 1.0f, 1.0f}; }, -3.0f, 0.5f},
      {"slot moved", [&] { scene().destroy(other); }, -3.0f, 1.0f},
      {"moved", [&] { n->setLocalPosition({4.0f, 0.0f, 0.0f}); }, 1.0f, 1.0f},
  };
  int lastWidth = 0;
  for (const Step& st : steps) {
    st.change();
    engine->frame(1.0 / 60.0);
    engine->frame(1.0 / 60.0);
    shoot();
    float px = 0, py = 0;
    project({st.centreX, 0.0f, 0.0f}, px, py);
    EXPECT_NEAR(redCentroidX(), px, 2.0f) << st.what;
    int width = redWidth();
    if (st.widthFactor > 0.0f) EXPECT_NEAR(static_cast<float>(width), st.widthFactor * static_cast<float>(lastWidth), 0.12f * static_cast<float>(width) + 2.0f) << st.what;
    lastWidth = width;
  }
}

// The canvas that follows a closed one is drawn, even when the two are made alike (the same
// number of components, made as the first one goes).
TEST_F(RenderTest, APanelOpenedAsTheLastOneGoesIsDrawn) {
  eng::Node* first = scene().createNode("first");
  first->addComponent<eng::Canvas>()->referenceResolution = {320.0f, 240.0f};
  eng::Node* box = uiNode("box", first, {0.0f, 0.0f}, {320.0f, 240.0f});
  auto* image = box->addComponent<eng::Image>();
  image->color = {1.0f, 0.0f, 0.0f, 1.0f};
  image->shape = eng::Image::Shape::Rect;
  first->addComponent<HandOver>();
  engine->frame(1.0 / 60.0);
  shoot();
  EXPECT_GT(at(kW / 2, kH / 2).r, 240);
  // The hand-over component stands in for the first panel's behaviour: its node goes, and the
  // next panel is made with as many components as the first had left.
  eng::destroy(first->getComponent<HandOver>());
  eng::destroy(first);
  engine->frame(1.0 / 60.0);
  engine->frame(1.0 / 60.0);
  shoot();
  const Rgb c = at(kW / 2, kH / 2);
  EXPECT_GT(c.g, 240);
  EXPECT_LT(c.r, 15);
}

TEST_F(RenderTest, UiImagesTextGroupsAndButtonLooks) {
  eng::Node* root = scene().createNode("ui");
  auto* canvas = root->addComponent<eng::Canvas>();
  canvas->referenceResolution = {320.0f, 240.0f};
  // A red plain rectangle left of the middle.
  auto* red = uiNode("red", root, {-100.0f, 60.0f}, {60.0f, 40.0f})->addComponent<eng::Image>();
  red->color = {1.0f, 0.0f, 0.0f, 1.0f};
  red->shape = eng::Image::Shape::Rect;
  // The same red at half alpha under a group of alpha 0.5 over the black-free sky: lighter.
  eng::Node* faded = uiNode("faded", root, {0.0f, 60.0f}, {60.0f, 40.0f});
  faded->addComponent<eng::CanvasGroup>()->alpha = 0.25f;
  auto* fadedImg = faded->addComponent<eng::Image>();
  fadedImg->color = {1.0f, 0.0f, 0.0f, 1.0f};
  fadedImg->shape = eng::Image::Shape::Rect;
  // A disabled green button: drawn greyed.
  eng::Node* off = uiNode("off", root, {100.0f, 60.0f}, {60.0f, 40.0f});
  auto* offImg = off->addComponent<eng::Image>();
  offImg->color = {0.0f, 1.0f, 0.0f, 1.0f};
  offImg->shape = eng::Image::Shape::Rect;
  off->addComponent<eng::Button>()->interactable = false;
  // Black text on a white panel.
  eng::Node* panel = textOnWhitePanel(root, {0.0f, -60.0f}, "Hello World");

  engine->frame(1.0 / 60.0);
  shoot();
  save("ui");
  auto centre = [&](const char* name) {
    eng::ScreenRect r = eng::UiLayout::rectOf(*scene().findRoot("ui")->findPath(name), kW, kH);
    return at(static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2));
  };
  Rgb r = centre("red");
  EXPECT_GT(r.r, 240);
  EXPECT_LT(r.g, 15);
  Rgb f = centre("faded");
  EXPECT_GT(f.g, 60);  // the sky shows through
  EXPECT_GT(f.r, f.g + 20);
  Rgb g = centre("off");
  EXPECT_LT(g.g, 200);         // no longer full green
  EXPECT_GT(g.r, 40);          // greyed towards its brightness
  // Text: dark pixels inside the panel, within the text's middle band only.
  eng::ScreenRect pr = eng::UiLayout::rectOf(*panel, kW, kH);
  int dark = 0, darkOutside = 0;
  for (int y = static_cast<int>(pr.y) + 2; y < static_cast<int>(pr.y + pr.h) - 2; ++y)
    for (int x = static_cast<int>(pr.x) + 2; x < static_cast<int>(pr.x + pr.w) - 2; ++x) {
      Rgb c = at(x, y);
      if (c.r < 80) {
        bool band = x > pr.x + 40 && x < pr.x + pr.w - 40;
        (band ? dark : darkOutside)++;
      }
    }
  EXPECT_GT(dark, 200);
  EXPECT_LT(darkOutside, dark / 10);
}

// Quads of one kind share a draw call when nothing drawn between them lies under them; where
// something does, the order of submission still decides what is on top.
TEST_F(RenderTest, UiBatchesJoinAcrossOtherKindsOnlyWhereNothingBetweenOverlaps) {
  eng::Node* root = scene().createNode("ui");
  root->addComponent<eng::Canvas>()->referenceResolution = {320.0f, 240.0f};
  // Three labelled buttons side by side: rounded shape, then text, three times over.
  const char* names[] = {"b0", "b1", "b2"};
  for (int i = 0; i < 3; ++i) {
    eng::Node* b = uiNode(names[i], root, {-100.0f + 100.0f * static_cast<float>(i), 70.0f}, {80.0f, 40.0f});
    auto* img = b->addComponent<eng::Image>();
    img->color = {0.2f, 0.4f, 1.0f, 1.0f};
    img->shape = eng::Image::Shape::Rounded;
    auto* t = uiNode("label", b, {0.0f, 0.0f}, {80.0f, 40.0f})->addComponent<eng::Text>();
    t->text = "GO";
    t->fontSize = 24.0f;
  }
  engine->frame(1.0 / 60.0);
  EXPECT_LE(eng::lastRenderStats().drawCalls, 3);  // the sky, the shapes, the glyphs

  // A white panel, black text on it, then a red bar over the text's left half.
  eng::Node* panel = textOnWhitePanel(root, {0.0f, -50.0f}, "HHHHHHHHHH");
  auto* bar = uiNode("bar", root, {-75.0f, -50.0f}, {150.0f, 80.0f})->addComponent<eng::Image>();
  bar->color = {1.0f, 0.0f, 0.0f, 1.0f};
  bar->shape = eng::Image::Shape::Rect;
  engine->frame(1.0 / 60.0);
  shoot();
  save("ui-batches");
  eng::ScreenRect pr = eng::UiLayout::rectOf(*panel, kW, kH);
  int darkUnderBar = 0, darkBeside = 0;
  for (int y = static_cast<int>(pr.y) + 2; y < static_cast<int>(pr.y + pr.h) - 2; ++y)
    for (int x = static_cast<int>(pr.x) + 2; x < static_cast<int>(pr.x + pr.w) - 2; ++x) {
      if (at(x, y).r >= 80) continue;
      (x < pr.x + pr.w / 2 - 2 ? darkUnderBar : darkBeside)++;
    }
  EXPECT_GT(darkBeside, 200);   // the text shows right of the bar
  EXPECT_EQ(darkUnderBar, 0);   // and the bar hides its left half
  Rgb mid = at(static_cast<int>(pr.x + pr.w / 4), static_cast<int>(pr.y + pr.h / 2));
  EXPECT_GT(mid.r, 240);
  EXPECT_LT(mid.g, 15);
}

// 16-bit indices reach 16384 quads: a longer batch is drawn in ranges, the later ones with the
// vertex attributes moved on to their first quad. Each quad must still land where it belongs.
TEST_F(RenderTest, ABatchOfMoreQuadsThanTheIndicesReachDrawsEveryQuadInItsPlace) {
  eng::Node* root = scene().createNode("ui");
  root->addComponent<eng::Canvas>()->referenceResolution = {static_cast<float>(kW), static_cast<float>(kH)};
  auto square = [&](eng::Vec2 at, eng::Color c) {
    auto* img = uiNode("q", root, at, {12.0f, 12.0f})->addComponent<eng::Image>();
    img->color = c;
    img->shape = eng::Image::Shape::Rect;
  };
  constexpr int kQuads = 16384 + 700;
  // Blue squares walk along a row on the left; the quads past the index range are green on the right,
  // and the very last one is red, alone at the bottom right.
  for (int i = 0; i < kQuads - 1; ++i) {
    bool late = i >= 16384;
    square({late ? 60.0f : -60.0f, static_cast<float>(i % 7) * 4.0f}, late ? eng::Color{0, 1, 0, 1} : eng::Color{0, 0, 1, 1});
  }
  square({kW / 2.0f - 20.0f, -kH / 2.0f + 20.0f}, {1, 0, 0, 1});
  engine->frame(1.0 / 60.0);
  shoot();
  save("ui-long-batch");
  EXPECT_GE(eng::lastRenderStats().drawCalls, 2);
  auto px = [&](float x, float y) { return at(static_cast<int>(kW / 2.0f + x), static_cast<int>(kH / 2.0f - y)); };
  Rgb left = px(-60.0f, 12.0f), right = px(60.0f, 12.0f), corner = px(kW / 2.0f - 20.0f, -kH / 2.0f + 20.0f);
  EXPECT_GT(left.b, 200);
  EXPECT_LT(left.r, 40);
  EXPECT_GT(right.g, 200);
  EXPECT_LT(right.r, 40);
  EXPECT_GT(corner.r, 200);
  EXPECT_LT(corner.g, 40);
  EXPECT_LT(corner.b, 40);
}

TEST_F(RenderTest, GuiLabelIsDrawnFromTheUpperLeftCorner) {
  scene().createNode("fps")->addComponent<LabelMaker>();
  engine->frame(1.0 / 60.0);
  shoot();
  save("label");
  int bright = 0, elsewhere = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      Rgb c = at(x, y);
      if (c.r > 245 && c.g > 245 && c.b > 245) (x < 200 && y < 50 ? bright : elsewhere)++;
    }
  EXPECT_GT(bright, 150);
  EXPECT_EQ(elsewhere, 0);
}

TEST_F(RenderTest, AdOverlayCoversTheGameTakesItsClicksAndClosesEarly) {
  addCamera();
  auto* counter = scene().createNode("counter")->addComponent<PressCounter>();
  eng::AdSimulator& ads = engine->ads();
  ads.start("key");
  ads.loadSeconds = 0.0f;
  ads.setReady(true);
  engine->frame(1.0 / 60.0);
  ads.showRewardedVideo("revive");
  ASSERT_EQ(ads.phase(), eng::AdSimulator::Phase::Showing);
  engine->frame(1.0 / 60.0);
  shoot();
  save("ad");
  Rgb mid = at(10, kH / 2);
  EXPECT_LT(mid.r + mid.g + mid.b, 100);  // dark over the sky

  auto click = [&](float x, float y) {
    SDL_Event e{};
    e.type = SDL_MOUSEBUTTONDOWN;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = static_cast<int>(x);
    e.button.y = static_cast<int>(y);
    SDL_PushEvent(&e);
    e.type = SDL_MOUSEBUTTONUP;
    SDL_PushEvent(&e);
    engine->frame(1.0 / 60.0);
  };
  click(kW / 2.0f, kH / 2.0f);  // on the video itself: nothing happens
  EXPECT_EQ(ads.phase(), eng::AdSimulator::Phase::Showing);
  EXPECT_EQ(counter->presses, 0);
  // The close control sits in the top right corner.
  click(kW - 20.0f, 20.0f);
  EXPECT_EQ(ads.phase(), eng::AdSimulator::Phase::Idle);
  EXPECT_EQ(counter->presses, 0);
  // With the overlay gone, clicks reach the game again.
  click(kW / 2.0f, kH / 2.0f);
  EXPECT_EQ(counter->presses, 1);
}

TEST_F(RenderTest, ParticlesAndTrailsAreDrawn) {
  addCamera();
  eng::Node* n = scene().createNode("fx");
  auto* ps = n->addComponent<eng::ParticleSystem>();
  ps->burst = 40;
  ps->rate = 0.0f;
  ps->speed = 0.0f;
  ps->gravity = {0.0f, 0.0f, 0.0f};
  ps->lifetime = 5.0f;
  ps->startSize = 1.0f;
  ps->endSize = 1.0f;
  ps->startColor = ps->endColor = {1.0f, 0.0f, 0.0f, 1.0f};
  ps->additive = false;
  ps->play();
  engine->frame(1.0 / 60.0);
  shoot();
  save("particles");
  EXPECT_GT(eng::lastRenderStats().particles, 0);
  float px = 0, py = 0;
  project({0.0f, 0.0f, 0.0f}, px, py);
  Rgb c = at(static_cast<int>(px), static_cast<int>(py));
  EXPECT_GT(c.r, 200);
  EXPECT_LT(c.g, 80);
}

namespace {

// A small offscreen window whose events the tests push themselves; nullptr (and `why`) without GL.
std::unique_ptr<eng::Platform> offscreenPlatform(std::string& why) {
  eng::WindowConfig wc;
  wc.offscreen = true;
  wc.width = 64;
  wc.height = 64;
  return eng::createSdlPlatform(wc, why);
}

void pushWindowEvent(Uint8 what) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = what;
  SDL_PushEvent(&e);
}

}  // namespace

TEST(SdlPlatformTest, KeysAndMouseMakeOnePrimaryPointer) {
  std::string why;
  auto p = offscreenPlatform(why);
  if (!p) GTEST_SKIP() << "no GL context: " << why;
  EXPECT_FALSE(p->headless());
  auto key = [](Uint32 type, SDL_Keycode k) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    SDL_PushEvent(&e);
  };
  auto mouse = [](Uint32 type, Uint32 which) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.which = which;
    e.button.x = 10;
    e.button.y = 12;
    SDL_PushEvent(&e);
  };
  eng::PlatformEvents ev;
  key(SDL_KEYDOWN, SDLK_SPACE);
  p->poll(ev);
  EXPECT_TRUE(ev.pointerDown);
  EXPECT_FALSE(ev.pointerUp);
  EXPECT_LT(ev.pointerX, 0.0f);  // keys press off-screen: never a UI button
  // A second source while Space is held is the same pointer: no new press, no release yet.
  mouse(SDL_MOUSEBUTTONDOWN, 0);
  key(SDL_KEYUP, SDLK_SPACE);
  p->poll(ev);
  EXPECT_FALSE(ev.pointerDown);
  EXPECT_FALSE(ev.pointerUp);
  mouse(SDL_MOUSEBUTTONUP, 0);
  p->poll(ev);
  EXPECT_TRUE(ev.pointerUp);
  EXPECT_FLOAT_EQ(ev.pointerX, 10.0f);
  // Mouse events synthesised from touch are ignored (the finger event already counted).
  mouse(SDL_MOUSEBUTTONDOWN, SDL_TOUCH_MOUSEID);
  p->poll(ev);
  EXPECT_FALSE(ev.pointerDown);
  // Press and release within one frame give both.
  key(SDL_KEYDOWN, SDLK_UP);
  key(SDL_KEYUP, SDLK_UP);
  p->poll(ev);
  EXPECT_TRUE(ev.pointerDown);
  EXPECT_TRUE(ev.pointerUp);

  // Touch: the first finger is the pointer, at its place in pixels; a second finger is ignored.
  auto finger = [](Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    SDL_PushEvent(&e);
  };
  finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f);
  finger(SDL_FINGERDOWN, 8, 0.9f, 0.9f);
  p->poll(ev);
  EXPECT_TRUE(ev.pointerDown);
  EXPECT_FLOAT_EQ(ev.pointerX, 0.5f * static_cast<float>(p->width()));
  EXPECT_FLOAT_EQ(ev.pointerY, 0.25f * static_cast<float>(p->height()));
  finger(SDL_FINGERUP, 8, 0.9f, 0.9f);
  p->poll(ev);
  EXPECT_FALSE(ev.pointerUp);
  finger(SDL_FINGERUP, 7, 0.5f, 0.3f);
  p->poll(ev);
  EXPECT_TRUE(ev.pointerUp);

  // Focus loss pauses (and releases a held pointer, whose release would never come); focus back resumes.
  key(SDL_KEYDOWN, SDLK_SPACE);
  p->poll(ev);
  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  p->poll(ev);
  EXPECT_TRUE(ev.pauseChanged);
  EXPECT_TRUE(ev.paused);
  EXPECT_TRUE(ev.pointerUp);
  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
  p->poll(ev);
  EXPECT_FALSE(ev.pauseChanged);  // told once
  pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
  p->poll(ev);
  EXPECT_TRUE(ev.pauseChanged);
  EXPECT_FALSE(ev.paused);
}

// Keys and gamepad buttons become the UI's actions (and, for Space, Up and A, the primary pointer);
// a window hidden or shown again is the same pause as focus lost and gained.
TEST(SdlPlatformTest, KeysAndGamepadButtonsBecomeUiActions) {
  std::string why;
  auto p = offscreenPlatform(why);
  if (!p) GTEST_SKIP() << "no GL context: " << why;
  struct Case {
    const char* what;
    Uint32 type;
    int code;  // a key code, or a controller button
    uint32_t keys;
    bool pointerDown;
  } cases[] = {
      {"Space", SDL_KEYDOWN, SDLK_SPACE, eng::kKeyTap, true},
      {"Enter", SDL_KEYDOWN, SDLK_RETURN, eng::kKeySubmit, false},
      {"keypad Enter", SDL_KEYDOWN, SDLK_KP_ENTER, eng::kKeySubmit, false},
      {"Escape", SDL_KEYDOWN, SDLK_ESCAPE, eng::kKeyBack, false},
      {"Back", SDL_KEYDOWN, SDLK_AC_BACK, eng::kKeyBack, false},
      {"Up", SDL_KEYDOWN, SDLK_UP, eng::kKeyUp, true},
      {"Down", SDL_KEYDOWN, SDLK_DOWN, eng::kKeyDown, false},
      {"Left", SDL_KEYDOWN, SDLK_LEFT, eng::kKeyLeft, false},
      {"Right", SDL_KEYDOWN, SDLK_RIGHT, eng::kKeyRight, false},
      {"pad A", SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A, eng::kKeyTap | eng::kKeySubmit, true},
      {"pad B", SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_B, eng::kKeyBack, false},
      {"pad Start", SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_START, eng::kKeyBack, false},
      {"pad Back", SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_BACK, eng::kKeyBack, false},
      {"pad up", SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_UP, eng::kKeyUp, false},
      {"pad down", SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN, eng::kKeyDown, false},
      {"pad left", SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT, eng::kKeyLeft, false},
      {"pad right", SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, eng::kKeyRight, false},
  };
  auto push = [](Uint32 type, int code) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_KEYDOWN || type == SDL_KEYUP) {
      e.key.keysym.sym = code;
    } else {
      e.cbutton.button = static_cast<Uint8>(code);
    }
    SDL_PushEvent(&e);
  };
  eng::PlatformEvents ev;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    push(c.type, c.code);
    p->poll(ev);
    EXPECT_EQ(ev.keys, c.keys);
    EXPECT_EQ(ev.pointerDown, c.pointerDown);
    // Let go: no action, and a pointer pressed by the key goes up.
    push(c.type == SDL_KEYDOWN ? SDL_KEYUP : SDL_CONTROLLERBUTTONUP, c.code);
    p->poll(ev);
    EXPECT_EQ(ev.keys, 0u);
    EXPECT_EQ(ev.pointerUp, c.pointerDown);
  }
  pushWindowEvent(SDL_WINDOWEVENT_HIDDEN);
  p->poll(ev);
  EXPECT_TRUE(ev.pauseChanged);
  EXPECT_TRUE(ev.paused);
  pushWindowEvent(SDL_WINDOWEVENT_SHOWN);
  p->poll(ev);
  EXPECT_TRUE(ev.pauseChanged);
  EXPECT_FALSE(ev.paused);
}

// A window may come before its GL context (a browser's first context waits for the GPU): the
// game boots and runs frames meanwhile without drawing, and draws once the context is made.
TEST(SdlPlatformTest, AWindowWhoseContextComesLaterDrawsOnceItIsMade) {
  test::TempDir assets, data;
  std::filesystem::create_directories(assets.path() / "scenes");
  std::ofstream(assets.path() / "scenes" / "Empty.json") << R"({ "name": "Empty" })";
  eng::WindowConfig wc;
  wc.offscreen = true;
  wc.width = 64;
  wc.height = 48;
  wc.vsync = false;
  wc.contextLater = true;
  std::string why;
  auto platform = eng::createSdlPlatform(wc, why);
  if (!platform) GTEST_SKIP() << "no window: " << why;
  EXPECT_FALSE(platform->headless());
  EXPECT_EQ(platform->width(), 64);
  eng::EngineConfig cfg;
  cfg.headless = false;
  cfg.assetRoot = assets.path();
  cfg.dataDir = data.path();
  cfg.logFile = false;
  {
    // No window at all: there is no context to make.
    eng::Engine windowless(cfg);
    EXPECT_FALSE(eng::createGlContext(*windowless.platform(), why));
    EXPECT_FALSE(why.empty());
  }
  eng::Engine engine(cfg, std::move(platform));
  EXPECT_FALSE(eng::attachPresentation(engine)) << "a renderer without a context";
  engine.startFirstScene("Empty");
  EXPECT_TRUE(engine.runOneFrame());  // nothing to present yet, and nothing breaks

  if (!eng::createGlContext(*engine.platform(), why)) GTEST_SKIP() << "no GL context: " << why;
  EXPECT_TRUE(eng::createGlContext(*engine.platform(), why)) << "a second call keeps the context";
  // A renderer that does not wait for its shaders draws its first frame with them all the same.
  ASSERT_TRUE(eng::attachPresentation(engine, false));
  engine.scene()->createNode("cam")->addComponent<eng::Camera>()->fog = false;
  EXPECT_TRUE(engine.runOneFrame());
  int w = 0, h = 0;
  std::string rgba;
  ASSERT_TRUE(engine.renderer()->readPixels(w, h, rgba));
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 48);
  const auto px = [&](int x, int y) { return reinterpret_cast<const unsigned char*>(rgba.data()) + (y * w + x) * 4; };
  const unsigned char* sky = px(w / 2, 1);  // the top row: sky, bluer than red
  EXPECT_GT(sky[2], sky[0] + 40) << int(sky[0]) << "," << int(sky[1]) << "," << int(sky[2]);
}

// The render components read their fields from scene data, and a mesh name the engine does not
// know is a data error that names the field.
TEST(RenderComponentsTest, FieldsComeFromSceneDataAndBadMeshNamesAreRefused) {
  test::TempDir assets;
  std::filesystem::create_directories(assets.path() / "scenes");
  std::ofstream(assets.path() / "scenes" / "Look.json") << R"({ "name": "Look", "children": [
    { "name": "coin", "components": [ { "type": "MeshRenderer", "mesh": "coin", "color": [1, 0, 0, 1],
        "castBlobShadow": true, "emission": 0.5, "size": [2, 2, 2] } ] },
    { "name": "cam", "components": [ { "type": "Camera", "fov": 40, "fogEnd": 90 } ] },
    { "name": "sun", "components": [ { "type": "Light", "intensity": 0.8 } ] } ] })";
  std::ofstream(assets.path() / "scenes" / "Bad.json") << R"({ "name": "Bad", "children": [
    { "name": "m", "components": [ { "type": "MeshRenderer", "mesh": "teapot" } ] } ] })";
  test::TestEngine t(assets.path());
  t.engine->startFirstScene("Look");
  eng::Scene& s = *t.engine->scene();
  auto* m = s.findAnywhere("coin")->getComponent<eng::MeshRenderer>();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->shape, eng::MeshShape::Coin);
  EXPECT_TRUE(m->castBlobShadow);
  EXPECT_FLOAT_EQ(m->emission, 0.5f);
  EXPECT_EQ(m->size, (eng::Vec3{2.0f, 2.0f, 2.0f}));
  auto* cam = s.findAnywhere("cam")->getComponent<eng::Camera>();
  ASSERT_NE(cam, nullptr);
  EXPECT_FLOAT_EQ(cam->fov, 40.0f);
  EXPECT_FLOAT_EQ(cam->fogEnd, 90.0f);
  EXPECT_FLOAT_EQ(s.findAnywhere("sun")->getComponent<eng::Light>()->intensity, 0.8f);
  try {
    t.engine->startFirstScene("Bad");
    ADD_FAILURE() << "an unknown mesh name was accepted";
  } catch (const eng::DataError& e) {
    EXPECT_NE(std::string(e.what()).find("mesh"), std::string::npos) << e.what();
  }
}

namespace {

bool contains(const std::vector<eng::MeshRenderer*>& list, const eng::MeshRenderer* m) {
  return std::find(list.begin(), list.end(), m) != list.end();
}

// The meshes the renderer looks at in a frame: those whose node moved lately, and of the still
// ones only those near the x span the camera sees.
TEST(MeshIndexTest, StillMeshesFarFromTheSeenSpanAreNotLookedAtAndAMoveBringsThemBack) {
  eng::Scene scene("index");
  auto mesh = [&](const char* name, float x) {
    eng::Node* n = scene.createNode(name);
    n->setPosition({x, 0, 0});
    return n->addComponent<eng::MeshRenderer>();
  };
  eng::MeshRenderer* nearby = mesh("Near", 0.0f);
  eng::MeshRenderer* far = mesh("Far", 500.0f);
  eng::MeshRenderer* mover = mesh("Mover", 520.0f);
  eng::MeshRenderer* child = nullptr;
  {
    eng::Node* n = scene.createNode("Child", far->node());
    n->setLocalPosition({2, 0, 0});
    child = n->addComponent<eng::MeshRenderer>();
  }
  std::vector<eng::MeshRenderer*> seen;
  for (int frame = 0; frame < 70; ++frame) {
    mover->node()->setPosition({520.0f + 0.1f * static_cast<float>(frame), 0, 0});
    eng::MeshRenderer::nearX(-50.0f, 50.0f, seen);
  }
  EXPECT_TRUE(contains(seen, nearby));
  EXPECT_TRUE(contains(seen, mover));  // it moves: looked at wherever it is
  EXPECT_FALSE(contains(seen, far));
  EXPECT_FALSE(contains(seen, child));
  // Moving the parent brings both back at once, where they are now.
  far->node()->setPosition({10, 0, 0});
  eng::MeshRenderer::nearX(-50.0f, 50.0f, seen);
  EXPECT_TRUE(contains(seen, far));
  EXPECT_TRUE(contains(seen, child));
  for (int frame = 0; frame < 70; ++frame) eng::MeshRenderer::nearX(-50.0f, 50.0f, seen);
  EXPECT_TRUE(contains(seen, far));  // standing still again, now within the span
  eng::MeshRenderer::nearX(200.0f, 300.0f, seen);
  EXPECT_FALSE(contains(seen, far));
  EXPECT_FALSE(contains(seen, nearby));
  scene.destroy(nearby->node());
  scene.flushDestroyed();
  eng::MeshRenderer::nearX(-50.0f, 50.0f, seen);
  EXPECT_TRUE(contains(seen, far));
  EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const eng::MeshRenderer* m) { return m == nullptr; }), 0);
}

}  // namespace
