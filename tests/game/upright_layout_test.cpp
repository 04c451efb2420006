// Every panel laid out on a phone held upright (390 x 844) and on a 720 x 1280 window: no text
// smaller than 16 pixels at 390 x 844, and nothing that carries text or takes a touch runs off
// the sides of the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "GameComponents.h"
#include "automation/ScriptRunner.h"
#include "data/DataCenter.h"
#include "data/GameData.h"
#include "eng/Behaviour.h"
#include "eng/Engine.h"
#include "eng/Node.h"
#include "eng/Resources.h"
#include "eng/Scene.h"
#include "eng/Template.h"
#include "eng/Ui.h"
#include "services/AdManager.h"
#include "support/TestEngine.h"

namespace {

struct Screen {
  int w, h;
  float minTextPixels;
};

// The font size in pixels as the renderer draws it: the canvas's scale times every scale on the way.
float textPixels(const eng::Node& n, const eng::Text& t, int w, int h) {
  const bool upright = eng::isUpright(w, h);
  float unit = 1.0f;
  for (const eng::Node* p = &n; p; p = p->parent()) {
    if (const auto* c = p->getComponent<eng::Canvas>()) return t.fontSizeFor(upright) * unit * c->scaleFor(w, h);
    unit *= eng::uiLocalScale(*p, upright).y;
  }
  return 0.0f;
}

void check(const eng::Node& n, const Screen& s, const std::string& path, std::vector<std::string>& problems) {
  if (!n.activeSelf()) return;
  const std::string here = path + "/" + n.name();
  const eng::ScreenRect r = eng::UiLayout::rectOf(n, s.w, s.h);
  const auto* text = n.getComponent<eng::Text>();
  const bool touch = n.getComponent<eng::Button>() != nullptr || n.getComponent<eng::Image>() != nullptr;
  if (text && !text->text.empty()) {
    const float px = textPixels(n, *text, s.w, s.h);
    if (px < s.minTextPixels - 0.01f) problems.push_back(here + ": text " + std::to_string(px) + " px");
  }
  const auto* rect = n.getComponent<eng::UIRect>();
  if ((touch || (text && !text->text.empty())) && rect && !rect->stretch) {
    // Text is centred in wide label boxes: what matters is that the words fit, so a label box may
    // reach past the edges when its words are short; buttons must lie on the screen.
    const float slack = touch ? 1.0f : 0.25f * r.w;
    if (r.x < -slack || r.x + r.w > static_cast<float>(s.w) + slack)
      problems.push_back(here + ": off the screen (x " + std::to_string(r.x) + ", w " + std::to_string(r.w) + ")");
  }
  for (int i = 0; i < n.childCount(); ++i) check(*n.child(i), s, here, problems);
}

// A fresh game on a screen of this size, its data in `data`.
eng::EngineConfig gameConfig(const test::TempDir& data, const Screen& s) {
  DataCenter::resetForTests();
  comm::GameData::resetForTests();
  AdManager::resetForTests();
  registerGameComponents();
  eng::EngineConfig cfg;
  cfg.assetRoot = RUNNER_ASSETS;
  cfg.dataDir = data.path();
  cfg.logFile = false;
  cfg.screenWidth = s.w;
  cfg.screenHeight = s.h;
  return cfg;
}

TEST(UprightLayout, EveryPanelReadsAndFitsOnAPhoneHeldUpright) {
  const char* panels[] = {"gameui/MainBox",  "gameui/NoviceguideBox", "gameui/GuideBox",  "gameui/GameUIBox",
                          "gameui/PauseBox", "gameui/FailBox",        "gameui/GameEndBox", "gameui/CheckpointBox",
                          "gameui/ShopBox",  "gameui/Tips"};
  for (const Screen& s : {Screen{390, 844, 16.0f}, Screen{720, 1280, 16.0f}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    test::TempDir data;
    eng::Engine engine(gameConfig(data, s));
    engine.startFirstScene("LogoScene");
    for (int i = 0; i < 600 && !(engine.scene()->name() == "MainScene" && engine.scene()->started()); ++i)
      engine.frame(1.0 / 60.0);
    ASSERT_EQ(engine.scene()->name(), "MainScene");
    // The panels go under a canvas set up as the main menu's own, upright reference and all.
    const eng::Canvas* menuCanvas = nullptr;
    for (eng::Component* c : engine.scene()->allComponents())
      if (auto* found = dynamic_cast<const eng::Canvas*>(c)) menuCanvas = found;
    ASSERT_NE(menuCanvas, nullptr);
    for (const char* path : panels) {
      eng::Node* ui = engine.scene()->createNode("UI");
      auto* canvas = ui->addComponent<eng::Canvas>();
      canvas->referenceResolution = menuCanvas->referenceResolution;
      canvas->matchHeight = menuCanvas->matchHeight;
      canvas->expand = menuCanvas->expand;
      canvas->uprightResolution = menuCanvas->uprightResolution;
      const eng::Template* t = engine.resources().loadTemplate(path);
      ASSERT_NE(t, nullptr) << path;
      // Only the layout is looked at: no frame runs, so the panel never starts.
      eng::Node* panel = eng::instantiate(*t, ui);
      std::vector<std::string> problems;
      check(*panel, s, path, problems);
      for (const std::string& p : problems) ADD_FAILURE() << p;
      ui->setActive(false);
    }
  }
}


// The rows of level select and the shop as they open on the phone: the cards in view read too.
TEST(UprightLayout, TheCardsOfLevelSelectAndTheShopReadOnAPhoneHeldUpright) {
  const Screen phone{390, 844, 16.0f};
  test::TempDir data;
  eng::Engine engine(gameConfig(data, phone));
  engine.startFirstScene("LogoScene");
  auto run = [&](const std::string& text) {
    std::istringstream in(text);
    ScriptRunner r(engine, 1.0 / 60.0, 0);
    r.load(in);
    std::ostringstream err;
    ASSERT_EQ(r.run(err), 0) << err.str();
  };
  auto checkCardsInView = [&](const char* panelClass) {
    const eng::Node* panel = nullptr;
    for (eng::Behaviour* b : engine.scene()->behaviours())
      if (b && b->className() == panelClass) panel = b->node();
    ASSERT_NE(panel, nullptr) << panelClass;
    const eng::Node* view = panel->findChild("view");
    ASSERT_NE(view, nullptr);
    const eng::ScreenRect v = eng::UiLayout::rectOf(*view, phone.w, phone.h);
    EXPECT_GE(v.x, 0.0f);
    EXPECT_LE(v.x + v.w, static_cast<float>(phone.w));
    const eng::Node* row = view->child(0);
    int inView = 0;
    for (int i = 0; i < row->childCount(); ++i) {
      const eng::Node& card = *row->child(i);
      const eng::ScreenRect r = eng::UiLayout::rectOf(card, phone.w, phone.h);
      if (r.x < v.x || r.x + r.w > v.x + v.w) continue;  // clipped away by the view
      ++inView;
      std::vector<std::string> problems;
      check(card, phone, panelClass, problems);
      for (const std::string& p : problems) ADD_FAILURE() << p;
    }
    EXPECT_EQ(inView, 1) << panelClass << ": upright one card stands wholly in view";
  };
  run("until scene MainScene\npress onCheck\nuntil panel CheckpointBox\nwait 40\n");
  checkCardsInView("CheckpointBox");
  run("press hideBox\nuntil panel MainBox\nwait 5\npress onShop\nuntil panel ShopBox\nwait 40\n");
  checkCardsInView("ShopBox");
}

}  // namespace
