/*
 * Checks the rules a level map must keep, the life of the level script from start through revival
 * to destruction, and the twelve shipped maps. The rule tests build a valid map in code, break one
 * thing in it and compare the exact text that checkMap returns. The scene tests lay out a level's
 * objects, then run one frame, in which the script starts, loads its map and registers the moving
 * elements. DataCenter, GameData, AdManager and ElementManage keep static state that outlives a
 * test, so the scene fixture resets it before and after each one. The shipped maps are loaded from
 * the real assets, while the other tests use a small asset tree of their own.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "data/DataCenter.h"
#include "data/GameData.h"
#include "elements/BlockBallItem.h"
#include "elements/ElementManage.h"
#include "elements/MapRules.h"
#include "elements/PointMove.h"
#include "elements/RotationMove.h"
#include "eng/Animator.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Node.h"
#include "eng/Physics.h"
#include "eng/Resources.h"
#include "eng/Scene.h"
#include "eng/Services.h"
#include "eng/Template.h"
#include "feedback/AudioManage.h"
#include "levels/LevelCheck.h"
#include "scenes/GameScene.h"
#include "services/AdManager.h"
#include "support/TestEngine.h"

namespace {

constexpr const char* kAssets = RUNNER_TEST_ASSETS "/game/elements";

// --- map rules -------------------------------------------------------------------------------

struct MapRulesTest : ::testing::Test {
  // node() creates its nodes in the current scene, so one has to be running before a map can be
  // built.
  void SetUp() override { eng.engine->startFirstScene("Empty"); }
  eng::Node* node(const std::string& name, eng::Node* parent, eng::Vec3 pos = {}) {
    eng::Node* n = eng.engine->scene()->createNode(name, parent);
    n->setLocalPosition(pos);
    return n;
  }
  // A map that keeps every rule: a mover, a rotator, a ball, a seesaw, a coin, a flag, a hint.
  eng::Node* goodMap() {
    // Each case in the rules test breaks a fresh copy of this map, so it must yield no problems by
    // itself. Otherwise each case would report more than the one problem it expects.
    eng::Node* map = node("map", nullptr);
    eng::Node* block = node("Block", map);
    // The child "start" is what makes a node a ball, and a ball must have a RigidBody.
    eng::Node* ball = node("BlockBall", block);
    ball->addComponent<eng::RigidBody>();
    node("start", ball);
    eng::Node* normal = node("Normal", map);
    eng::Node* point = node("point", node("NormalLift", normal));
    node("a", point);
    node("b", point);
    // An angle node carries its data in its name as z and speed: here z is -10 and the speed is
    // 45.
    node("-10_45", node("rotation", node("NormalTurn", normal)));
    node("Normal", node("Seesaw1", normal))->addComponent<eng::RigidBody>();
    trigger(node("Coin1", map), "get");
    trigger(node("Finish", map), "finish");
    trigger(node("Novice4", map), nullptr);
    eng::Node* relive = node("Relivepos", map);
    // Relive points must increase in x, here 0 then 30. The order case moves p1 to -5 to break
    // this.
    node("p0", relive, {0.0f, 0.0f, 0.0f});
    node("p1", relive, {30.0f, 0.0f, 0.0f});
    return map;
  }
  // Makes a node a trigger volume, the only kind on which the Coin, Finish and Novice names are
  // checked. A null state leaves out the Animator; otherwise the node gets "idle" plus the named
  // state, so passing "spin" to a coin gives an Animator that still lacks "get".
  static void trigger(eng::Node* n, const char* state) {
    n->addComponent<eng::SphereCollider>()->isTrigger = true;
    if (state) {
      auto* a = n->addComponent<eng::Animator>();
      a->states.push_back(eng::AnimState{"idle", 1.0f, true, {}, {}});
      a->states.push_back(eng::AnimState{state, 0.5f, false, {}, {}});
    }
  }
  test::TestEngine eng{kAssets};
};

// Expects exactly one problem per broken map, so a case must break its rule without upsetting
// another.
TEST_F(MapRulesTest, EachBrokenRuleNamesTheMapTheNodeAndTheRule) {
  struct Case {
    const char* what;
    std::function<void(eng::Node& map)> breakIt;
    std::string problem;  // empty: the map stays valid
  };
  // The cases dereference the result unchecked, so the paths here must follow the names in
  // goodMap().
  auto find = [](eng::Node& map, const char* path) { return map.findPath(path); };
  // A destroyed node can still be found until a frame has run. That is why the way-point case also
  // moves "b" under another parent: the checker then sees a single way-point at once.
  const std::vector<Case> cases = {
      {"good", [](eng::Node&) {}, ""},
      {"one way-point",
       [&](eng::Node& m) { eng::destroy(find(m, "Normal/NormalLift/point/b")); find(m, "Normal/NormalLift/point/b")->setParent(find(m, "Block")); },
       "map/t: Normal/NormalLift/point: a way-point mover needs at least two way-points under \"point\""},
      {"angle name", [&](eng::Node& m) { find(m, "Normal/NormalTurn/rotation/-10_45")->setName("ten_45"); },
       "map/t: Normal/NormalTurn/rotation/ten_45: an angle node's name must be two numbers \"<z>_<speed>\""},
      {"angle without speed", [&](eng::Node& m) { find(m, "Normal/NormalTurn/rotation/-10_45")->setName("90"); },
       "map/t: Normal/NormalTurn/rotation/90: an angle node's name must be two numbers \"<z>_<speed>\""},
      {"no angle nodes", [&](eng::Node& m) { find(m, "Normal/NormalTurn/rotation/-10_45")->setParent(find(m, "Block/BlockBall/start")); },
       "map/t: Normal/NormalTurn/rotation: a rotator needs at least one angle node under \"rotation\""},
      {"ball without body",
       [&](eng::Node& m) {
         // Adds a second ball and leaves the valid one alone, so the missing body is the map's one
         // fault.
         eng::Node* b = find(m, "Block");
         eng::Node* ball = m.scene()->createNode("BlockBall2", b);
         m.scene()->createNode("start", ball);
       },
       "map/t: Block/BlockBall2: a ball (a node with a child \"start\") needs a RigidBody"},
      {"seesaw without board", [&](eng::Node& m) { find(m, "Normal/Seesaw1/Normal")->setName("Board"); },
       "map/t: Normal/Seesaw1: a seesaw needs a board child \"Normal\""},
      {"board without body",
       [&](eng::Node& m) { m.scene()->createNode("Normal", m.scene()->createNode("MySeesaw", find(m, "Normal"))); },
       "map/t: Normal/MySeesaw/Normal: a seesaw board needs a RigidBody"},
      {"coin without get",
       [&](eng::Node& m) {
         // Placed two levels below the map root, which shows that triggers are checked deep in the
         // tree and reported with their full path.
         eng::Node* c = m.scene()->createNode("Coin7", find(m, "Normal/NormalLift"));
         trigger(c, "spin");
       },
       "map/t: Normal/NormalLift/Coin7: a \"Coin\" trigger needs an Animator with the state \"get\""},
      {"coin without animator", [&](eng::Node& m) { trigger(m.scene()->createNode("GoldCoin", &m), nullptr); },
       "map/t: GoldCoin: a \"Coin\" trigger needs an Animator with the state \"get\""},
      {"flag without finish", [&](eng::Node& m) { trigger(m.scene()->createNode("Finish2", &m), "get"); },
       "map/t: Finish2: a \"Finish\" trigger needs an Animator with the state \"finish\""},
      {"hint 0", [&](eng::Node& m) { trigger(m.scene()->createNode("Novice0", &m), nullptr); },
       "map/t: Novice0: a \"Novice\" trigger's name must end in a hint number 1..4"},
      {"hint beyond the panel", [&](eng::Node& m) { trigger(m.scene()->createNode("Novice5", &m), nullptr); },
       "map/t: Novice5: a \"Novice\" trigger's name must end in a hint number 1..4"},
      {"hint letter", [&](eng::Node& m) { trigger(m.scene()->createNode("NoviceA", &m), nullptr); },
       "map/t: NoviceA: a \"Novice\" trigger's name must end in a hint number 1..4"},
      // Tags decide in the runner's order, and only on trigger volumes.
      {"block coin", [&](eng::Node& m) { trigger(m.scene()->createNode("BlockCoin", &m), nullptr); }, ""},
      {"coin group", [&](eng::Node& m) { m.scene()->createNode("Coins", &m); }, ""},
      {"solid coin", [&](eng::Node& m) { m.scene()->createNode("CoinWall", &m)->addComponent<eng::BoxCollider>(); }, ""},
      {"no relive points", [&](eng::Node& m) { find(m, "Relivepos")->setName("Spawns"); },
       "map/t: (map root): the map needs a child \"Relivepos\" holding the relive points"},
      {"relive points out of order", [&](eng::Node& m) { find(m, "Relivepos/p1")->setLocalPosition({-5.0f, 0.0f, 0.0f}); },
       "map/t: Relivepos/p1: relive points must be in increasing x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eng::Node* map = goodMap();
    c.breakIt(*map);
    // The 4 is the number of hints the game can show, so Novice4 in the good map passes while
    // Novice0 and Novice5 are refused.
    std::vector<std::string> problems = checkMap(*map, "map/t", 4);
    if (c.problem.empty()) {
      EXPECT_TRUE(problems.empty()) << (problems.empty() ? "" : problems.front());
    } else {
      // An assertion rather than an expectation, because front() below needs an entry. The message
      // has its own guard, since it is also built when the list is empty.
      ASSERT_EQ(problems.size(), 1u) << (problems.empty() ? "" : problems.front());
      EXPECT_EQ(problems.front(), c.problem);
    }
    eng::destroy(map);
    // Destruction is carried out by the frame, so this clears the old map away before the next one
    // is built.
    eng.frames(1);
  }
}

// --- GameScene -------------------------------------------------------------------------------

struct GameSceneTest : ::testing::Test {
  // Statics are cleared first so that nothing carries over from an earlier test. The tables must
  // be loaded before level(), which looks its row up through DataCenter.
  void SetUp() override {
    DataCenter::resetForTests();
    comm::GameData::resetForTests();
    AdManager::resetForTests();
    ElementManage::destroy();
    eng.engine->startFirstScene("Empty");
    DataCenter::Init();
    comm::GameData::InitUserInfo();
  }
  void TearDown() override {
    // The engine goes first, while the statics its scene objects may use are still there. Left to
    // the member's destructor, it would be torn down after the resets below.
    eng.engine.reset();
    ElementManage::destroy();
    AdManager::resetForTests();
    DataCenter::resetForTests();
    comm::GameData::resetForTests();
  }
  eng::Scene& scene() { return *eng.engine->scene(); }
  // The level scene's objects as its scene file lays them out.
  GameScene* level(int levelNumber) {
    // The script takes its map from this selection when it starts, so it must be set before the
    // first frame.
    comm::GameData::selecTollData = DataCenter::dataCeneter->GetTollgateDataByLv(levelNumber);
    eng::Node* audio = scene().createNode("Audio");
    audio->addComponent<eng::AudioSource>();
    audio->addComponent<AudioManage>();
    ui = scene().createNode("UI");
    mapRoot = scene().createNode("Map");
    // Adding the component does not start it yet. The fields below can still be filled in, and a
    // bad map throws from the test's first frame, not from level().
    auto* g = scene().createNode("GameScene")->addComponent<GameScene>();
    g->uidata = ui;
    g->mapui = mapRoot;
    g->guidebox.path = "gameui/Intro";
    return g;
  }
  // A file that is missing reads as an empty string, so a search in it fails as a normal test
  // failure.
  std::string dataFile(const char* name) {
    std::ifstream in(eng.data.path() / name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  test::TestEngine eng{kAssets};
  // Both nodes belong to the scene and stay null until level() has run.
  eng::Node* ui = nullptr;
  eng::Node* mapRoot = nullptr;
};

TEST_F(GameSceneTest, StartResetsTheRunPlaysMusicOpensTheIntroAndRegistersTheMap) {
  // Values other than the expected ones are set first, so the zeros and the rate of 60 below can
  // come only from the start of the level.
  comm::GameData::addGold = 7;
  comm::GameData::failNum = 2;
  comm::GameData::goldRNum = 3;
  eng::Application::setTargetFrameRate(30);
  GameScene* g = level(1);
  eng.frames(1);
  EXPECT_EQ(GameScene::Instance(), g);
  EXPECT_FALSE(g->startGo);
  EXPECT_EQ(comm::GameData::addGold, 0);
  EXPECT_EQ(comm::GameData::failNum, 0);
  EXPECT_EQ(comm::GameData::goldRNum, 0);
  EXPECT_EQ(eng::Application::targetFrameRate(), 60);
  ASSERT_NE(AudioManage::musicPlaying(), nullptr);
  EXPECT_EQ(*AudioManage::musicPlaying(), "m4");
  EXPECT_NE(dataFile("analytics.jsonl").find("level_1"), std::string::npos);
  ASSERT_EQ(ui->childCount(), 1);
  // Named after the last part of the path that level() gives to guidebox.
  EXPECT_EQ(ui->child(0)->name(), "Intro");
  ASSERT_EQ(mapRoot->childCount(), 1);
  EXPECT_EQ(g->map(), mapRoot->child(0));
  ASSERT_TRUE(ElementManage::ballList);
  EXPECT_EQ(ElementManage::ballList->size(), 1u);
  EXPECT_EQ(ElementManage::pointList->size(), 1u);
  EXPECT_EQ(ElementManage::rotationList->size(), 1u);
  // The list exists but is empty, as this map has no seesaw.
  EXPECT_TRUE(ElementManage::seesawList->empty());
  ASSERT_NE(g->Reliveps(), nullptr);
  EXPECT_EQ(g->Reliveps()->name(), "Relivepos");
  EXPECT_EQ(g->Reliveps()->childCount(), 2);
}

TEST_F(GameSceneTest, RunStartWithoutARunnerOnlySetsTheRunFlag) {
  GameScene* g = level(1);
  eng.frames(1);
  g->startGame();
  EXPECT_TRUE(g->startGo);
  // The map's mover stays still here, whereas a revival sets it playing.
  EXPECT_FALSE((*ElementManage::pointList)[0]->isPlay);
}

TEST_F(GameSceneTest, RevivalRestartsTheRunAndResetsTheElementsKeepingTheMap) {
  GameScene* g = level(1);
  eng.frames(1);
  eng::Node* map = g->map();
  eng::Node* lift = map->findPath("Normal/Normal_lift");
  eng::Node* ball = map->findPath("Block/BlockBall");
  // Both elements are moved off their places in height alone: the ball from 6 down to 1, the lift
  // from 0 up to 1.5. Revival must undo exactly that.
  ball->setPosition({12.0f, 1.0f, 0.0f});  // fallen
  lift->setPosition({4.0f, 1.5f, 0.0f});
  comm::GameData::addGold = 4;
  g->startGo = false;
  g->reliveRole({10.0f, 1.0f, 0.0f});
  EXPECT_TRUE(g->startGo);
  EXPECT_EQ(ball->position(), (eng::Vec3{12.0f, 6.0f, 0.0f}));
  EXPECT_FALSE(ball->getComponent<eng::RigidBody>()->useGravity());
  EXPECT_EQ(lift->position(), (eng::Vec3{4.0f, 0.0f, 0.0f}));
  EXPECT_TRUE((*ElementManage::pointList)[0]->isPlay);
  EXPECT_EQ(g->map(), map);
  EXPECT_EQ(mapRoot->childCount(), 1);
  // Gold collected in the run survives a revival, while a fresh start of the level sets it to 0.
  EXPECT_EQ(comm::GameData::addGold, 4);
}

TEST_F(GameSceneTest, PauseReachesTheAdNetwork) {
  AdManager::initAD();
  level(1);
  eng.frames(1);
  eng.engine->setPaused(true);
  EXPECT_TRUE(eng.engine->ads().paused());
  eng.engine->setPaused(false);
  EXPECT_FALSE(eng.engine->ads().paused());
}

TEST_F(GameSceneTest, DestroyingTheLevelScriptReleasesTheElements) {
  GameScene* g = level(1);
  eng.frames(1);
  // Fetched before the script is destroyed, because g cannot be used afterwards. The map itself
  // stays, so the lift can still be asked for its mover component.
  eng::Node* lift = g->map()->findPath("Normal/Normal_lift");
  eng::destroy(g->node());
  eng.frames(1);
  EXPECT_EQ(GameScene::Instance(), nullptr);
  EXPECT_FALSE(ElementManage::pointList);
  EXPECT_EQ(lift->getComponent<PointMove>(), nullptr);
}

TEST_F(GameSceneTest, BrokenMapIsRefusedWithOneLineBeforeAnyElementIsRegistered) {
  level(2);
  try {
    eng.frames(1);
    FAIL() << "no error";
  } catch (const eng::DataError& e) {
    EXPECT_EQ(std::string(e.what()), "map/bad: Coin1: a \"Coin\" trigger needs an Animator with the state \"get\"");
  }
  // The list is still unset, which shows that the map is checked before anything is registered
  // from it.
  EXPECT_FALSE(ElementManage::ballList);
}

TEST_F(GameSceneTest, MissingMapIsADataError) {
  level(3);
  EXPECT_THROW(eng.frames(1), eng::DataError);
}

}  // namespace

namespace {

// --- the shipped maps --------------------------------------------------------------------------

// Counts what a map holds, by the registry's own rules.
struct Kinds {
  // Rotators with and without a "startm" child are counted apart, but the other kinds may overlap:
  // one node can add to several counters.
  int movers = 0, rotators = 0, rotatorsWithStart = 0, balls = 0, seesaws = 0, tops = 0, ramps = 0;
  void add(const eng::Node& map) {
    // Looks at the direct children of these two groups and skips a group the map does not have.
    for (const char* group : {"Block", "Normal"}) {
      const eng::Node* g = map.findChild(group);
      if (!g) continue;
      for (int i = 0; i < g->childCount(); ++i) {
        const eng::Node& c = *g->child(i);
        movers += c.findChild("point") ? 1 : 0;
        if (c.findChild("rotation")) (c.findChild("startm") ? rotatorsWithStart : rotators) += 1;
        balls += c.findChild("start") && c.getComponent<eng::RigidBody>() ? 1 : 0;
        seesaws += c.name().find("Seesaw") != std::string::npos ? 1 : 0;
        bool normal = c.name().find("Normal") != std::string::npos;
        tops += normal && c.name().find("Top") != std::string::npos ? 1 : 0;
        // A tilted rotator is left out, since its tilt is a start angle and not a slope.
        ramps += normal && !c.findChild("rotation") && c.localEulerAngles().z != 0.0f ? 1 : 0;
      }
    }
  }
};

int countNamed(const eng::Node& n, const std::string& name) {
  int c = n.name() == name ? 1 : 0;
  for (int i = 0; i < n.childCount(); ++i) c += countNamed(*n.child(i), name);
  return c;
}

// Matches part of a name and includes the node itself, so "Novice2" counts for "Novice", unlike in
// countNamed.
int countContaining(const eng::Node& n, const std::string& word) {
  int c = n.name().find(word) != std::string::npos ? 1 : 0;
  for (int i = 0; i < n.childCount(); ++i) c += countContaining(*n.child(i), word);
  return c;
}

TEST(ShippedMaps, EveryLevelMapKeepsTheRulesAndTogetherTheyHoldEveryElementKind) {
  test::TestEngine game{RUNNER_ASSETS};
  // A scene apart from the engine's own holds the maps, so they are inspected without any level
  // being run.
  eng::Scene scene("maps");
  Kinds kinds;
  for (int level = 1; level <= 12; ++level) {
    SCOPED_TRACE(level);
    std::string path = "map/level" + std::to_string(level);
    const eng::Template* t = game.engine->resources().loadTemplate(path);
    ASSERT_NE(t, nullptr);
    eng::Node* map = t->instantiate(scene, nullptr);
    std::vector<std::string> problems = checkMap(*map, path, LevelCheck::hintCount(RUNNER_ASSETS));
    // The message is evaluated only when the expectation fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    ASSERT_NE(map->findChild("Relivepos"), nullptr);
    EXPECT_GE(map->findChild("Relivepos")->childCount(), 3);
    EXPECT_LE(map->findChild("Relivepos")->childCount(), 5);
    EXPECT_EQ(countNamed(*map, "Finish"), 1);
    // Surfaces are boxes of moderate length.
    const eng::Node* normal = map->findChild("Normal");
    ASSERT_NE(normal, nullptr);
    for (int i = 0; i < normal->childCount(); ++i)
      if (auto* box = normal->child(i)->getComponent<eng::BoxCollider>()) EXPECT_LE(box->size.x, 25.0f) << normal->child(i)->name();
    kinds.add(*map);
    if (level <= 5) EXPECT_GE(countContaining(*map, "Novice"), 1);  // the teaching levels stop to explain
  }
  // The totals cover all twelve maps together: a single map may lack a kind, but the set must hold
  // each at least once.
  EXPECT_GE(kinds.movers, 1);
  EXPECT_GE(kinds.rotators, 1);
  EXPECT_GE(kinds.rotatorsWithStart, 1);
  EXPECT_GE(kinds.balls, 1);
  EXPECT_GE(kinds.seesaws, 1);
  EXPECT_GE(kinds.tops, 1);
  EXPECT_GE(kinds.ramps, 1);
  scene.destroyAll();
}

}  // namespace
