#include <gtest/gtest.h>

#include <string>

#include "diagnostics/FPSDisplay.h"
#include "eng/Engine.h"
#include "eng/Scene.h"
#include "eng/Ui.h"
#include "support/TestEngine.h"

namespace {

TEST(FPSDisplayTest, TextForSmoothedFrameTimes) {
  struct Case {
    float dt;
    const char* text;
  } cases[] = {{0.016667f, "16.7 ms (60 fps)"}, {0.0016f, "1.6 ms (625 fps)"}, {0.1f, "100.0 ms (10 fps)"},
               {0.0f, "0.0 ms (-- fps)"}};
  std::array<char, 64> buf{};
  for (auto c : cases) EXPECT_STREQ(FPSDisplay::format(c.dt, buf), c.text) << c.dt;
  // With a time scale of 0 the average shrinks towards the smallest float: the rate then has 45
  // digits and the line must still end whole.
  std::string tiny = FPSDisplay::format(1.4e-45f, buf);
  EXPECT_EQ(tiny.rfind("0.0 ms (7", 0), 0u) << tiny;
  EXPECT_EQ(tiny.substr(tiny.size() - 5), " fps)") << tiny;
}

TEST(FPSDisplayTest, MovingAverageAndLabelFollowTheScreen) {
  struct Screen {
    int w, h;
    float rectH;
    int font;
  } screens[] = {{1920, 1080, 21.0f, 108}, {1280, 720, 14.0f, 72}};
  for (auto s : screens) {
    test::TempDir data;
    eng::EngineConfig cfg;
    cfg.assetRoot = RUNNER_TEST_ASSETS;
    cfg.dataDir = data.path();
    cfg.screenWidth = s.w;
    cfg.screenHeight = s.h;
    cfg.logFile = false;
    eng::Engine e(cfg);
    e.startFirstScene("Empty");
    auto* fps = e.scene()->createNode("fps")->addComponent<FPSDisplay>();
    e.frame(0.016);
    EXPECT_NEAR(fps->deltaTime, 0.0016f, 1e-7f);  // one frame of 16 ms from 0
    ASSERT_EQ(eng::Gui::labels().size(), 1u);
    const eng::GuiLabel& l = eng::Gui::labels()[0];
    EXPECT_EQ(l.text, "1.6 ms (625 fps)");
    EXPECT_EQ(l.rect.h, s.rectH);
    EXPECT_EQ(l.rect.w, static_cast<float>(s.w));
    EXPECT_EQ(l.style.fontSize, s.font);
    // Slow motion: every sample is a tenth of the real frame time.
    eng::Time::setTimeScale(0.1f);
    for (int i = 0; i < 200; ++i) e.frame(0.016);
    EXPECT_NEAR(fps->deltaTime, 0.0016f, 1e-5f);
  }
}

}  // namespace
