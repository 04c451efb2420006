// Level select inside the running game: the looks of the items and where the row stands.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "GameComponents.h"
#include "automation/ScriptRunner.h"
#include "data/DataCenter.h"
#include "data/GameData.h"
#include "eng/Engine.h"
#include "eng/Ui.h"
#include "feedback/VibratorManage.h"
#include "panels/CheckpointBox.h"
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
  /// Boots with `reached` levels unlocked and opens level select.
  void open(int reached) {
    registerGameComponents();
    std::ofstream(data.path() / "sdk_runer_userinfo")
        << R"({"gold":0,"skinlist":["r1"],"skin":"r1","_leve":)" << reached << "}";
    eng::EngineConfig cfg;
    cfg.assetRoot = assets.root();
    cfg.dataDir = data.path();
    cfg.logFile = false;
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

TEST_F(LevelSelectTest, CurrentLevelFourOrLaterShiftsTheRow) {
  open(7);  // boot makes the reached level current: index 6
  ASSERT_NE(CheckpointBox::Instance(), nullptr);
  EXPECT_EQ(looks(), "UUUUUUS");
  EXPECT_FLOAT_EQ(rowX(), -416.0f * 7.0f);
  EXPECT_EQ(CheckpointBox::Instance()->item_data->size.x, 416.0f * 7.0f);
  // The arrows move the row one item at a time and stop at its ends: here the last level is
  // already first in view.
  EXPECT_TRUE(faded("onNext"));  // nowhere further to go: faded, still clickable
  EXPECT_FLOAT_EQ(arrowAlpha("onPrev"), 1.0f);
  run("press onNext\nwait 1\n");
  EXPECT_FLOAT_EQ(rowX(), -416.0f * 7.0f);
  run("press onPrev\nwait 1\npress onPrev\nwait 1\n");
  EXPECT_FLOAT_EQ(rowX(), -416.0f * 5.0f);
  EXPECT_FLOAT_EQ(arrowAlpha("onNext"), 1.0f);
  EXPECT_FLOAT_EQ(viewSlots(), 0.0f);  // the current level first, in the slot before the row's start
}

TEST_F(LevelSelectTest, EarlyLevelsKeepTheRowAtItsStart) {
  open(3);
  EXPECT_EQ(looks(), "UUSLLLL");
  EXPECT_FLOAT_EQ(rowX(), 0.0f);
  // The slot before the row's start is empty: the view moves half a slot so the first three
  // levels stand in the middle, and goes back as soon as the row moves.
  EXPECT_FLOAT_EQ(viewSlots(), -0.5f);
  EXPECT_TRUE(faded("onPrev"));
  EXPECT_FLOAT_EQ(arrowAlpha("onNext"), 1.0f);
  run("press onPrev\nwait 1\n");
  EXPECT_FLOAT_EQ(rowX(), 0.0f);
  EXPECT_FLOAT_EQ(viewSlots(), -0.5f);
  run("press onNext\nwait 1\n");
  EXPECT_FLOAT_EQ(rowX(), -416.0f);
  EXPECT_FLOAT_EQ(viewSlots(), 0.0f);
  EXPECT_FLOAT_EQ(arrowAlpha("onPrev"), 1.0f);
}

}  // namespace
