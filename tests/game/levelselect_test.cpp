// Level select and the shop inside the running game: the looks of the items, where the row
// stands, how it scrolls, and prices the bank cannot pay.
#include <gtest/gtest.h>

#include <fstream>
#include <utility>
#include <sstream>

#include "GameComponents.h"
#include "automation/ScriptRunner.h"
#include "data/DataCenter.h"
#include "data/GameData.h"
#include "eng/Engine.h"
#include "eng/Ui.h"
#include "feedback/VibratorManage.h"
#include "data/TollgateData.h"
#include "eng/Scene.h"
#include "data/ShopData.h"
#include "data/UserInfo.h"
#include "panels/CheckpointBox.h"
#include "panels/ShopBox.h"
#include "panels/SysTips.h"
#include "services/AdManager.h"
#include "support/FlowAssets.h"
#include "support/TestEngine.h"

namespace {

struct LevelSelectTest : ::testing::Test {
  void SetUp() override { reset(); }
  void TearDown() override {
    script.reset();
    engine.reset();
    reset();
  }
  static void reset() {
    DataCenter::resetForTests();
    comm::GameData::resetForTests();
    AdManager::resetForTests();
    utils::VibratorManage::resetForTests();
  }
  /// Boots with `reached` levels unlocked and opens level select on a `width` x `height` screen.
  void open(int reached, int width = 1280, int height = 720) {
    registerGameComponents();
    std::ofstream(data.path() / "sdk_runer_userinfo")
        << R"({"gold":0,"skinlist":["r1"],"skin":"r1","_leve":)" << reached << "}";
    eng::EngineConfig cfg;
    cfg.assetRoot = assets.root();
    cfg.dataDir = data.path();
    cfg.logFile = false;
    cfg.screenWidth = width;
    cfg.screenHeight = height;
    engine = std::make_unique<eng::Engine>(cfg);
    engine->startFirstScene("LogoScene");
    script = std::make_unique<ScriptRunner>(*engine, 1.0 / 60.0, 0);
    run("until scene MainScene\npress onCheck\nuntil panel CheckpointBox\nwait 30\n");
  }
  void run(const std::string& text) {
    std::istringstream in(text);
    ScriptRunner r(*engine, 1.0 / 60.0, 0);
    r.load(in);
    std::ostringstream err;
    ASSERT_EQ(r.run(err), 0) << err.str();
  }
  /// One letter per item: L locked, U unlocked, S selected.
  static std::string looks() {
    std::string out;
    for (auto& ref : CheckpointBox::Instance()->itemlist) {
      CheckpointItem* item = ref.get();
      out += item->btn_lock->activeSelf() ? 'L' : item->img_select->activeSelf() ? 'S' : item->btn_unlock->activeSelf() ? 'U' : '?';
    }
    return out;
  }
  static float rowX() { return CheckpointBox::Instance()->item_data->node()->localPosition().x; }
  /// Where the view holding the row stands, in slots of the row (0 at its place in the panel).
  static float viewSlots() {
    eng::Node* view = CheckpointBox::Instance()->item_data->node()->parent();
    return view->localPosition().x / (416.0f * view->localScale().x);
  }

  static eng::ScreenRect viewRect() {
    return eng::UiLayout::rectOf(*CheckpointBox::Instance()->item_data->node()->parent(), eng::Screen::width(),
                                 eng::Screen::height());
  }
  /// Where the card of row index `i` stands on the screen (pixels, its left edge).
  static float cardScreenX(int i) {
    return eng::UiLayout::rectOf(*CheckpointBox::Instance()->itemlist[i]->node(), eng::Screen::width(),
                                 eng::Screen::height()).x;
  }
  /// The card of row index `i` lies wholly inside the view.
  static bool inView(int i) {
    const eng::ScreenRect v = viewRect();
    const eng::ScreenRect c = eng::UiLayout::rectOf(*CheckpointBox::Instance()->itemlist[i]->node(), eng::Screen::width(),
                                                    eng::Screen::height());
    return c.x >= v.x - 0.5f && c.x + c.w <= v.x + v.w + 0.5f;
  }

  /// How visible the arrow bound to `op` is: faded where the row cannot go on that way.
  static float arrowAlpha(const std::string& op) {
    float alpha = -1.0f;  // no such arrow
    auto visit = [&](auto&& self, eng::Node* n) -> void {
      if (auto* b = n->getComponent<eng::Button>())
        for (const auto& bind : b->onClick)
          if (bind.operation == op) {
            const auto* g = n->getComponent<eng::CanvasGroup>();
            alpha = g ? g->alpha : 1.0f;
          }
      for (int i = 0; i < n->childCount(); ++i) self(self, n->child(i));
    };
    visit(visit, CheckpointBox::Instance()->node());
    return alpha;
  }
  /// The arrow is there and faded.
  static bool faded(const std::string& op) {
    const float a = arrowAlpha(op);
    return a > 0.0f && a < 0.5f;
  }

  test::FlowAssets assets;
  test::TempDir data;
  std::unique_ptr<eng::Engine> engine;
  std::unique_ptr<ScriptRunner> script;
};

TEST_F(LevelSelectTest, TheRowOpensWithTheCurrentLevelInViewAndArrowsGlideOneCardFromWhereItIsHeading) {
  open(7);  // boot makes the reached level current: index 6
  ASSERT_NE(CheckpointBox::Instance(), nullptr);
  EXPECT_EQ(looks(), "UUUUUUS");
  // The opening state: the row shifted by the selected index, the current level in view.
  EXPECT_FLOAT_EQ(rowX(), -416.0f * 7.0f);
  EXPECT_EQ(CheckpointBox::Instance()->item_data->size.x, 416.0f * 7.0f);
  EXPECT_TRUE(inView(6));
  EXPECT_TRUE(faded("onNext"));  // nowhere further to go: faded, still clickable
  EXPECT_FLOAT_EQ(arrowAlpha("onPrev"), 1.0f);
  run("press onNext\nwait 60\n");
  EXPECT_FLOAT_EQ(rowX(), -416.0f * 7.0f) << "no press scrolls past the last card";
  // Two quick presses go two cards, the second from where the first was heading.
  run("press onPrev\nwait 1\npress onPrev\nwait 60\n");
  EXPECT_FLOAT_EQ(rowX(), -416.0f * 5.0f);
  EXPECT_FLOAT_EQ(arrowAlpha("onNext"), 1.0f);
  EXPECT_FLOAT_EQ(viewSlots(), 0.0f);
}

TEST_F(LevelSelectTest, TheFirstArrowPressScrollsTheRowWithoutLayingItOutAgain) {
  open(3);
  EXPECT_EQ(looks(), "UUSLLLL");
  EXPECT_FLOAT_EQ(rowX(), 0.0f);
  // At the row's start the view stands half a slot left, so the first levels are in the middle.
  EXPECT_FLOAT_EQ(viewSlots(), -0.5f);
  EXPECT_TRUE(faded("onPrev"));
  run("press onPrev\nwait 30\n");
  EXPECT_FLOAT_EQ(rowX(), 0.0f);
  // Frame by frame the cards move steadily one way: where a card stands on the screen never
  // jumps, though the row and the view both move.
  float lastScreen = cardScreenX(0);
  for (int i = 0; i < 60; ++i) {
    run(i == 0 ? "press onNext\nwait 1\n" : "wait 1\n");
    const float now = cardScreenX(0);
    EXPECT_LE(now, lastScreen + 0.01f) << "frame " << i;
    EXPECT_LT(lastScreen - now, 40.0f) << "frame " << i << ": a jump";
    lastScreen = now;
  }
  EXPECT_FLOAT_EQ(rowX(), -416.0f);
  EXPECT_FLOAT_EQ(viewSlots(), 0.0f);
  EXPECT_FLOAT_EQ(arrowAlpha("onPrev"), 1.0f);
}

TEST_F(LevelSelectTest, ADragScrollsASwipeCarriesOnAndBothStopAtTheEnds) {
  open(3);
  const eng::ScreenRect view = viewRect();
  const float cx = view.x + view.w * 0.5f, cy = view.y + view.h * 0.5f;
  auto drag = [&](float dx, int frames) {
    run("drag " + std::to_string(cx) + " " + std::to_string(cy) + " " + std::to_string(dx) + " 0 " +
        std::to_string(frames) + "\nwait " + std::to_string(frames + 1) + "\n");
  };
  // Towards the start, where the row already is: it does not move.
  drag(200.0f, 10);
  run("wait 60\n");
  EXPECT_FLOAT_EQ(rowX(), 0.0f);
  // A slow drag moves the row with the pointer and leaves it nearly where it was let go.
  drag(-100.0f, 40);
  const float held = rowX();
  EXPECT_LT(held, -50.0f);
  run("wait 90\n");
  const float settled = rowX();
  EXPECT_LE(settled, held);
  EXPECT_GT(settled, held - 100.0f);
  // A swipe carries on after the release and slows to a stop...
  drag(-120.0f, 4);
  const float released = rowX();
  run("wait 10\n");
  const float later = rowX();
  EXPECT_LT(later, released - 20.0f) << "the swipe carried on";
  run("wait 120\n");
  const float stopped = rowX();
  run("wait 30\n");
  EXPECT_FLOAT_EQ(rowX(), stopped) << "and stopped";
  // ...and a hard one stops at the row's end.
  for (int i = 0; i < 4; ++i) drag(-500.0f, 3);
  run("wait 180\n");
  EXPECT_FLOAT_EQ(rowX(), CheckpointBox::Instance()->lowestX());
  EXPECT_TRUE(inView(6)) << "the last level stays in view";
  EXPECT_TRUE(faded("onNext"));
  EXPECT_FALSE(CheckpointBox::Instance()->closing()) << "a swipe plays no level";
}

TEST_F(LevelSelectTest, ASwipeThatStartsOnACardDoesNotPlayIt) {
  open(3);
  eng::Scene& scene = *engine->scene();
  const int w = eng::Screen::width(), h = eng::Screen::height();
  auto centreOf = [&](int i) {
    eng::ScreenRect r = eng::UiLayout::rectOf(*CheckpointBox::Instance()->itemlist[i]->node(), w, h);
    return std::pair<float, float>{r.x + r.w * 0.5f, r.y + r.h * 0.5f};
  };
  // The press lands on the first played card in view (the UI sees it as a window would send it)
  // and the finger swipes left over it.
  int card = -1;
  for (int i = 0; i < 3 && card < 0; ++i)
    if (viewRect().contains(centreOf(i).first, centreOf(i).second)) card = i;
  ASSERT_GE(card, 0);
  auto [x, y] = centreOf(card);
  eng::UiInput::pointer(scene, true, false, x, y, w, h);
  ASSERT_NE(eng::UiInput::pressedButton(), nullptr);
  run("drag " + std::to_string(x) + " " + std::to_string(y) + " -60 0 6\nwait 7\n");
  EXPECT_LT(rowX(), -20.0f);
  // Let go over the very card the press began on: a tap would have played it.
  auto [x2, y2] = centreOf(card);
  eng::UiInput::pointer(scene, false, true, x2, y2, w, h);
  run("wait 2\n");
  EXPECT_FALSE(CheckpointBox::Instance()->closing());
  EXPECT_EQ(comm::GameData::selecTollData->level, 3);
}

TEST_F(LevelSelectTest, UprightTheCurrentLevelStandsInTheMiddleAndTheRowEndsOnTheLast) {
  struct Case {
    int reached;
    int w, h;
  };
  for (const Case& c : {Case{3, 390, 844}, Case{7, 390, 844}, Case{1, 720, 1280}}) {
    SCOPED_TRACE(std::to_string(c.reached) + " at " + std::to_string(c.w) + "x" + std::to_string(c.h));
    TearDown();
    open(c.reached, c.w, c.h);
    const int current = c.reached - 1;
    EXPECT_FLOAT_EQ(rowX(), -416.0f * static_cast<float>(current));
    EXPECT_TRUE(inView(current));
    const eng::ScreenRect v = viewRect();
    const float middle = cardScreenX(current) + eng::UiLayout::rectOf(*CheckpointBox::Instance()->itemlist[current]->node(),
                                                                      c.w, c.h).w * 0.5f;
    EXPECT_NEAR(middle, v.x + v.w * 0.5f, 1.0f);
    EXPECT_LE(v.x + v.w, static_cast<float>(c.w)) << "the view lies on the screen";
    run("press onNext\nwait 40\npress onNext\nwait 40\npress onNext\nwait 40\npress onNext\nwait 40\n"
        "press onNext\nwait 40\npress onNext\nwait 40\npress onNext\nwait 40\n");
    EXPECT_FLOAT_EQ(rowX(), -416.0f * 6.0f);
    EXPECT_TRUE(inView(6));
    EXPECT_TRUE(faded("onNext"));
  }
}

TEST_F(LevelSelectTest, ALockedCardShakesAndNamesTheLevelToFinishButChoosesNothing) {
  open(3);
  TollgateData* before = comm::GameData::selecTollData;
  run("press onLockedClick 5\nwait 2\n");
  CheckpointItem* item = CheckpointBox::Instance()->itemlist[4].get();
  EXPECT_GT(item->shakeSeconds, 0.0f);
  EXPECT_NE(item->btn_lock->localPosition().x, 0.0f) << "the card shakes";
  EXPECT_EQ(comm::GameData::selecTollData, before);
  EXPECT_FALSE(CheckpointBox::Instance()->closing());
  std::string toast;
  for (eng::Behaviour* b : engine->scene()->behaviours())
    if (auto* t = dynamic_cast<SysTips*>(b)) toast = t->txt_info->text;
  EXPECT_EQ(toast, "Finish level 4 first");
  run("wait 40\n");
  EXPECT_FLOAT_EQ(item->btn_lock->localPosition().x, 0.0f) << "and ends where it stood";
}

// The shop opened from the same menu: a price the bank cannot pay looks dimmed and still answers.
TEST_F(LevelSelectTest, ShopPricesTheBankCannotPayLookDimmedAndStillAnswer) {
  open(1);
  run("press hideBox\nuntil panel MainBox\nwait 2\npress onShop\nuntil panel ShopBox\nwait 2\n");
  ShopBox* shop = ShopBox::Instance();
  ASSERT_NE(shop, nullptr);
  auto buyButton = [](ShopItem* item) { return item->btn_buy->getComponent<eng::Button>(); };
  userData::UserInfo* user = comm::GameData::Userinfo();
  ASSERT_GE(shop->itemlist.size(), 2u);
  ShopItem* second = shop->itemlist[1].get();
  const int price = second->shopInfo->price;
  for (int gold : {0, price - 1, price}) {
    SCOPED_TRACE(gold);
    user->gold = gold;
    shop->setStatus();
    ASSERT_TRUE(second->btn_buy->activeSelf());
    EXPECT_EQ(buyButton(second)->dimmed, gold < price);
    EXPECT_TRUE(buyButton(second)->interactable);
  }
  EXPECT_FALSE(buyButton(shop->itemlist[0].get())->dimmed) << "the worn skin is not for sale";
  user->gold = 0;
  shop->setStatus();
  run("press onBuy 2\nwait 2\n");
  bool toast = false;
  for (eng::Behaviour* b : engine->scene()->behaviours()) toast = toast || dynamic_cast<SysTips*>(b) != nullptr;
  EXPECT_TRUE(toast) << "the dimmed price still explains itself";
}

}  // namespace
