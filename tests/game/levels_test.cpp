// The shipped levels: sources compile to the committed maps, every level and table passes the
// level checker, every stored plan reaches the finish flag; and the format, checker and plans
// refuse what the game cannot play.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "data/DataCenter.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Math.h"
#include "eng/Scene.h"
#include "eng/Template.h"
#include "levels/LevelCheck.h"
#include "levels/LevelPlan.h"
#include "levels/LevelRun.h"
#include "levels/LevelSource.h"
#include "levels/Solver.h"
#include "support/CommaLocale.h"
#include "support/FlowAssets.h"
#include "support/TestEngine.h"

namespace fs = std::filesystem;

namespace {

std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<fs::path> levelSources() {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(fs::path(RUNNER_ASSETS) / "levels"))
    if (e.path().extension() == ".lvl") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

bool anyContains(const std::vector<std::string>& lines, const std::string& needle) {
  for (const std::string& l : lines)
    if (l.find(needle) != std::string::npos) return true;
  return false;
}

// Builds a compiled source into a scene so that the layout rules can look at it.
std::vector<std::string> layoutProblems(const std::string& source) {
  ensureGameComponents();
  test::TestEngine te(RUNNER_ASSETS);
  LevelSource level = parseLevel(source, "case.lvl");
  eng::Template t("map/case", std::make_unique<nlohmann::json>(nlohmann::json::parse(compileLevel(level))));
  eng::Scene scene("case");
  eng::Node* map = t.instantiate(scene, nullptr);
  auto problems = LevelCheck::checkMapLayout(*map, "case");
  scene.destroyAll();
  return problems;
}

}  // namespace

TEST(LevelsShipped, CompiledMapsMatchTheirSources) {
  auto sources = levelSources();
  ASSERT_GE(sources.size(), 12u);
  for (const fs::path& src : sources) {
    LevelSource level = parseLevel(readAll(src), src.filename().string());
    fs::path map = fs::path(RUNNER_ASSETS) / "map" / (level.name + ".json");
    EXPECT_EQ(readAll(map), compileLevel(level)) << map << " is out of date with " << src << ": run levelc";
  }
}

// A player's comma locale must not change a level: the sources compile to the very same maps.
TEST(LevelsShipped, CompileTheSameInACommaLocale) {
  test::CommaLocale comma;
  if (!comma.active()) GTEST_SKIP() << comma.why();
  for (const fs::path& src : levelSources()) {
    LevelSource level = parseLevel(readAll(src), src.filename().string());
    fs::path map = fs::path(RUNNER_ASSETS) / "map" / (level.name + ".json");
    EXPECT_EQ(readAll(map), compileLevel(level)) << src;
  }
}

TEST(LevelsShipped, LevelCheckIsClean) {
  auto problems = LevelCheck::checkAll(RUNNER_ASSETS);
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  EXPECT_TRUE(problems.empty()) << all;
}

// Every stored plan still wins, and plays out step for step as when it was stored: the hash of
// the runner's state after every fixed step of the replay is the one stored with the plan. A
// change to the simulation that should leave runs alone must keep every hash; one meant to change
// how runs play out stores the new hashes with `levelcheck --plans`.
TEST(LevelsShipped, EveryStoredPlanReachesTheFinishStepForStepAsStored) {
  auto sources = levelSources();
  int replayed = 0;
  for (const fs::path& src : sources) {
    LevelSource level = parseLevel(readAll(src), src.filename().string());
    fs::path file = fs::path(RUNNER_ASSETS) / "plans" / (level.name + ".json");
    ASSERT_TRUE(fs::exists(file)) << "no stored plan for " << level.name << ": run solver --write";
    LevelPlans plans = LevelPlans::load(file);
    ASSERT_NE(plans.route(-1), nullptr) << file << " has no plan from the level start";
    int relivePoints = 0;
    for (const LevelElement& e : level.elements) relivePoints += e.kind == "relive" ? 1 : 0;
    for (int k = 0; k < relivePoints; ++k)
      EXPECT_NE(plans.route(k), nullptr) << file << " has no plan from relive point " << k << ": run solver --write";
    for (const RoutePlan& r : plans.routes) {
      const std::string from = level.name + " from " + (r.relive < 0 ? std::string("the start") : "relive point " + std::to_string(r.relive));
      RunOutcome o = playRoute(RUNNER_ASSETS, plans.level, r.relive, r.presses, r.frames + 120);
      EXPECT_EQ(o.state, LevelRun::State::Finished) << from << ": ended at run frame " << o.frames << ", x " << o.x;
      EXPECT_GT(r.steps, 0) << from << ": no step hash stored; run levelcheck --plans";
      EXPECT_EQ(o.steps, r.steps) << from << ": the replay took another number of fixed steps";
      EXPECT_EQ(o.stepHash, r.stepHash) << from << ": the runner's state differs at some fixed step of the replay";
      ++replayed;
    }
  }
  EXPECT_GE(replayed, 12);
}

// A stored plan that a change of the game broke near its end is solved again from its own
// touches before the loss: fewer runs than a search from nothing (both measure and centre the
// plan they find alike), and the plan found wins.
TEST(LevelSolver, AStoredPlanBrokenLateIsSolvedOnFromItsEarlierTouches) {
  LevelPlans plans = LevelPlans::load(fs::path(RUNNER_ASSETS) / "plans" / "level1.json");
  const RoutePlan* start = plans.route(-1);
  ASSERT_NE(start, nullptr);
  ASSERT_GE(start->presses.size(), 4u);
  std::vector<Press> broken = start->presses;
  broken.back().frame += 45;  // the last touch comes too late
  ASSERT_NE(playRoute(RUNNER_ASSETS, 1, -1, broken, start->frames + 120).state, LevelRun::State::Finished);
  SolverOptions o;
  o.assets = RUNNER_ASSETS;
  o.level = 1;
  o.seed = broken;
  o.searchFromSeed = true;
  SolveReport seeded = solveRoute(o);
  ASSERT_TRUE(seeded.solved) << seeded.failure;
  EXPECT_EQ(playRoute(RUNNER_ASSETS, 1, -1, seeded.plan.presses, seeded.plan.frames + 120).state, LevelRun::State::Finished);
  o.seed.clear();
  SolveReport fresh = solveRoute(o);
  ASSERT_TRUE(fresh.solved) << fresh.failure;
  EXPECT_LT(seeded.rollouts, fresh.rollouts) << "seeded " << seeded.rollouts << ", fresh " << fresh.rollouts;
}

// The physics world's activity window changes no run: every stored plan played with it off (a
// collider moved far from every body moved in the broadphase at every step) gives the runner the
// same state at every fixed step as with it on, as stored.
TEST(LevelsShipped, EveryStoredPlanPlaysTheSameWithTheActivityWindowOff) {
  int replayed = 0;
  for (const fs::path& src : levelSources()) {
    LevelSource level = parseLevel(readAll(src), src.filename().string());
    LevelPlans plans = LevelPlans::load(fs::path(RUNNER_ASSETS) / "plans" / (level.name + ".json"));
    for (const RoutePlan& r : plans.routes) {
      const std::string from = level.name + " from " + (r.relive < 0 ? std::string("the start") : "relive point " + std::to_string(r.relive));
      RunOutcome off = playRoute(RUNNER_ASSETS, plans.level, r.relive, r.presses, r.frames + 120, 0, false);
      EXPECT_EQ(off.state, LevelRun::State::Finished) << from;
      EXPECT_EQ(off.steps, r.steps) << from;
      EXPECT_EQ(off.stepHash, r.stepHash) << from << ": with the window off the runner's state differs at some fixed step";
      ++replayed;
    }
  }
  EXPECT_GE(replayed, 12);
}

// The step hash sees a one-frame shift of one touch, and nothing else moves it.
TEST(LevelRunHash, SameInputSameHashAndATouchOneFrameLaterChangesIt) {
  const std::vector<Press> plan = {{60, 1}, {140, 12}};
  RunOutcome a = playRoute(RUNNER_ASSETS, 1, -1, plan, 240);
  RunOutcome b = playRoute(RUNNER_ASSETS, 1, -1, plan, 240);
  RunOutcome c = playRoute(RUNNER_ASSETS, 1, -1, {{61, 1}, {140, 12}}, 240);
  EXPECT_GT(a.steps, 100);
  EXPECT_EQ(a.steps, b.steps);
  EXPECT_EQ(a.stepHash, b.stepHash);
  EXPECT_NE(a.stepHash, c.stepHash);
}

TEST(LevelSource, CompilesGroupsMarkersAndTags) {
  LevelSource level = parseLevel(
      "name demo\n"
      "floor 0 0 60        # cut into pieces of at most 25\n"
      "spikes 10 0 2\n"
      "mover 20 0 4 path 0,0 0,2,3\n"
      "rotator 30 1 6 startm 24 angles 0,30 20,30 -20,30\n"
      "ball 40 6 release 32\n"
      "seesaw 45 0 8\n"
      "coins 5 0.8 3 dx 2\n"
      "hint 8 0 2\n"
      "relive 0 0\nrelive 30 0\nrelive 50 0\n"
      "finish 58 0\n",
      "demo.lvl");
  nlohmann::json map = nlohmann::json::parse(compileLevel(level));
  auto group = [&](const std::string& name) -> const nlohmann::json& {
    for (const auto& c : map["children"])
      if (c["name"] == name) return c;
    throw std::runtime_error("no group " + name);
  };
  int floors = 0;
  for (const auto& n : group("Normal")["children"]) {
    std::string name = n["name"];
    if (name.rfind("Normal_floor", 0) == 0) {
      ++floors;
      EXPECT_LE(n["components"][0]["size"][0].get<double>(), 25.0);
    }
    if (name.rfind("Normal_mover", 0) == 0) {
      ASSERT_EQ(n["children"][0]["name"], "point");
      const auto& w1 = n["children"][0]["children"][1];
      double sx = w1["scale"][0].get<double>();
      EXPECT_NEAR(std::sqrt(3.0 * sx * sx), 3.0, 1e-3) << "way-point speed is the length of its scale";
    }
    if (name.rfind("Normal_turn", 0) == 0) {
      EXPECT_EQ(n["children"][0]["children"][1]["name"], "20_30");
      EXPECT_EQ(n["children"][1]["name"], "startm");
    }
    if (name.rfind("Seesaw", 0) == 0) EXPECT_EQ(n["children"][0]["name"], "Normal");
  }
  EXPECT_EQ(floors, 3);
  bool ball = false;
  for (const auto& n : group("Block")["children"])
    if (n["name"].get<std::string>().rfind("BlockBall", 0) == 0) {
      ball = true;
      EXPECT_EQ(n["children"][0]["name"], "start");
      EXPECT_DOUBLE_EQ(n["children"][0]["position"][0].get<double>(), -8.0);
    }
  EXPECT_TRUE(ball);
  EXPECT_EQ(group("Relivepos")["children"].size(), 3u);
  bool hint = false, finish = false;
  for (const auto& n : group("Items")["children"]) {
    hint |= n["name"] == "Novice2";
    finish |= n["name"] == "Finish";
  }
  EXPECT_TRUE(hint);
  EXPECT_TRUE(finish);
  EXPECT_EQ(compileLevel(level), compileLevel(level)) << "the same source gives the same text";
}

// The game turns a plank from its start angle read back between 0 and 360, straight towards each
// angle's number: the first leg must be as long as the source says, whatever turn the start is in.
TEST(LevelSource, ARotatorsFirstLegTurnsAsFarAsTheSourceSays) {
  struct Case {
    const char* line;
    float firstLeg;  // degrees
    const char* firstName;
  };
  const Case cases[] = {
      {"rotator 10 0 7 pivot 1 angle -70 startm 4 angles 0,140", 70.0f, "360_140"},  // a drawbridge
      {"rotator 10 0 7 angles 0,20 12,20 -12,20", 0.0f, "0_20"},                     // a swinging bridge
      {"rotator 10 0 7 angle 30 angles -30,60", 60.0f, "-30_60"},
      {"rotator 10 0 7 angle -90 angles -180,45", 90.0f, "180_45"},
      {"rotator 10 2.6 4 block pivot 0.5 angles 0,60 180,60 360,60", 0.0f, "0_60"},  // a turning bar
  };
  for (const Case& c : cases) {
    LevelSource level = parseLevel(std::string(c.line) + "\nfloor -5 0 30\nrelive 0 0\nrelive 5 0\nrelive 8 0\nfinish 20 0\n", "turn.lvl");
    nlohmann::json map = nlohmann::json::parse(compileLevel(level));
    const nlohmann::json* turn = nullptr;
    for (const auto& group : map["children"])
      for (const auto& n : group["children"]) {
        const std::string name = n["name"];
        if (name.find("_turn") != std::string::npos || name.rfind("Block_bar", 0) == 0) turn = &n;
      }
    ASSERT_NE(turn, nullptr) << c.line;
    float start = turn->contains("euler") ? (*turn)["euler"][2].get<float>() : 0.0f;
    std::string first = (*turn)["children"][0]["children"][0]["name"];
    EXPECT_EQ(first, c.firstName) << c.line;
    float target = std::stof(first.substr(0, first.find('_')));
    EXPECT_NEAR(std::fabs(target - eng::normalizeDegrees(start)), c.firstLeg, 1e-3f) << c.line;
  }
}

TEST(LevelSource, BadLinesNameFileLineAndUse) {
  struct Case {
    const char* text;
    const char* expect;
  };
  const Case cases[] = {
      {"floor 0 0\n", "case.lvl:1: too few numbers"},
      {"\nwall 0 0 3\n", "case.lvl:2: unknown element 'wall'"},
      {"mover 0 0 4 path 0,0\n", "at least two way-points"},
      {"rotator 0 0 4 angles 30\n", "is not Z,SPEED"},
      {"ball 0 5\n", "needs 'release X'"},
      {"hint 0 0 0\n", "one digit, 1 to 9"},
      {"floor 0 0 10 shiny\n", "unknown option 'shiny'"},
      {"ramp 0 0 10 75\n", "between -60 and 60"},
      // Numbers no level holds, and text that is not UTF-8, on the line they come from.
      {"floor 0 0 10\nfloor 0 0 1e30\n", "case.lvl:2: LENGTH must be above 0 and below 10000 (is 1e+30)"},
      {"floor 0 0 -5\n", "case.lvl:1: LENGTH must be above 0 and below 10000 (is -5)"},
      {"floor 1e30 0 10\n", "case.lvl:1: X must be within +-100000"},
      {"block 0 0 2 0\n", "case.lvl:1: HEIGHT must be above 0"},
      {"spikes 0 0 -3\n", "case.lvl:1: COUNT must be above 0"},
      {"coins 0 0 5000\n", "case.lvl:1: the coin count must be a whole number from 1 to 100"},
      {"coins 0 0 3 dx 1e20\n", "case.lvl:1: 'dx' must be within +-10000"},
      {"floor 0 0 10 thick 0\n", "case.lvl:1: 'thick' must be above 0"},
      {"mover 0 0 4 path 0,0 1e30,0\n", "case.lvl:1: '1e30,0' must be within +-100000"},
      {"mover 0 0 4 speed 0 path 0,0 1,0\n", "case.lvl:1: 'speed' must be above 0"},
      {"mover 0 0 4 path 0,0 1,0,-2\n", "case.lvl:1: '1,0,-2' must be above 0"},
      {"kill -1e30\n", "case.lvl:1: the kill floor's y must be within +-100000"},
      {"note fine\nnote bad \xff\xfe\n", "case.lvl:2: the line is not valid UTF-8"},
      {"name lev\xc3\n", "case.lvl:1: the line is not valid UTF-8"},
      {"name ../../tmp/x\n", "case.lvl:1: a name is up to 64 letters, digits, '_' or '-'"},
  };
  for (const Case& c : cases) {
    try {
      parseLevel(c.text, "case.lvl");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const eng::DataError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << e.what();
    }
  }
  // Counts are bounded: way-points per element, elements per level.
  std::string points = "mover 0 0 4 path";
  for (int i = 0; i < 65; ++i) points += " " + std::to_string(i) + ",0";
  EXPECT_THROW(parseLevel(points + "\n", "case.lvl"), eng::DataError);
  std::string many;
  for (int i = 0; i < 10001; ++i) many += "relive " + std::to_string(i % 100) + " 0\n";
  try {
    parseLevel(many, "case.lvl");
    ADD_FAILURE() << "10001 elements accepted";
  } catch (const eng::DataError& e) {
    EXPECT_EQ(std::string(e.what()), "case.lvl:10001: too many elements: a level holds at most 10000");
  }
  // The edges of the ranges still compile.
  EXPECT_NO_THROW(compileLevel(parseLevel("floor -100000 0 9999\ncoins 0 0 100 dx -10000\nnote caf\xc3\xa9\n", "case.lvl")));
}

// Maps the game refuses are problems for levelcheck too, and it never crashes on them; a valid
// level far larger than the shipped ones is a warning.
TEST(LevelCheckRules, HostileMapsAreProblemsAndHugeLevelsWarnings) {
  test::FlowAssets flow;
  const std::string map = readAll(flow.root() / "map/finish.json");
  auto write = [&](const char* name, const std::string& text) { std::ofstream(flow.root() / "map" / name) << text; };
  std::string deep = "0";
  for (int i = 0; i < 10000; ++i) deep = "[" + deep + "]";
  auto with = [&](const std::string& from, const std::string& to) {
    std::string t = map;
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  write("dieSecond.json", with("[5,0.8,0]", "[1e999,0.8,0]"));  // level 2
  write("dieFirst.json", with("\"name\":\"map\"", "\"deep\":" + deep + ",\"name\":\"map\""));  // level 3
  std::string coins;
  for (int i = 0; i < 2500; ++i) coins += R"(,{"template":"prefabs/coin","name":"Coin)" + std::to_string(i) + R"(","position":[5,1,0]})";
  write("finish.json", with(R"("position":[5,0.8,0]})", R"("position":[5,0.8,0]})" + coins));  // levels 1, 4 to 7
  std::vector<std::string> warnings;
  const std::vector<std::string> problems = LevelCheck::checkAll(flow.root(), &warnings);
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  EXPECT_TRUE(anyContains(problems, "level 2 (map/dieSecond): map/dieSecond.json: malformed JSON")) << all;
  EXPECT_TRUE(anyContains(problems, "level 3 (map/dieFirst): map/dieFirst.json: malformed JSON (nested deeper than 100 levels)")) << all;
  ASSERT_FALSE(warnings.empty()) << all;
  EXPECT_EQ(warnings[0].rfind("level 1 (map/finish): ", 0), 0u) << warnings[0];
  EXPECT_NE(warnings[0].find("objects, far above the shipped levels"), std::string::npos) << warnings[0];
  EXPECT_FALSE(anyContains(problems, "objects, far above")) << all;  // a warning, not a problem
  // The shipped levels are far below it.
  warnings.clear();
  LevelCheck::checkAll(RUNNER_ASSETS, &warnings);
  EXPECT_TRUE(warnings.empty()) << warnings.front();
}

TEST(LevelCheckRules, KillFloorRelivePointsAndFinish) {
  const std::string good =
      "floor -10 0 30\nfloor 24 0 30\nrelive 0 0\nrelive 10 0\nrelive 30 0\nfinish 50 0\n";
  EXPECT_TRUE(layoutProblems(good).empty());
  // The compiler always lays a kill floor; a level without one is made by hand here.
  ensureGameComponents();
  test::TestEngine te(RUNNER_ASSETS);
  nlohmann::json noKill = nlohmann::json::parse(compileLevel(parseLevel(good, "g.lvl")));
  for (auto& g : noKill["children"])
    if (g["name"] == "Block") g["children"] = nlohmann::json::array();
  eng::Template t("map/nokill", std::make_unique<nlohmann::json>(noKill));
  eng::Scene scene("nokill");
  auto problems = LevelCheck::checkMapLayout(*t.instantiate(scene, nullptr), "nokill");
  scene.destroyAll();
  EXPECT_TRUE(anyContains(problems, "gap from x 20 to ")) << (problems.empty() ? "" : problems[0]);
  for (const std::string& p : problems) EXPECT_EQ(p.find(".000"), std::string::npos) << p;  // positions as written
  EXPECT_TRUE(anyContains(layoutProblems("floor -10 0 80\nrelive 0 0\nrelive 10 0\nfinish 50 0\n"), "three to five relive points"));
  EXPECT_TRUE(anyContains(layoutProblems("floor -10 0 80\nrelive 0 0\nrelive 10 0\nrelive 20 0\n"), "\"Finish\""));
}

// The game's assets with level 1 replaced by `map` (everything else linked to the real assets).
class OneMapAssets {
 public:
  explicit OneMapAssets(const nlohmann::json& map) {
    root_ = dir_.path() / "assets";
    fs::create_directories(root_ / "Data");
    fs::create_directories(root_ / "map");
    for (const auto& e : fs::directory_iterator(RUNNER_ASSETS))
      if (e.path().filename() != "Data" && e.path().filename() != "map") fs::create_directory_symlink(e.path(), root_ / e.path().filename());
    for (const auto& e : fs::directory_iterator(fs::path(RUNNER_ASSETS) / "Data"))
      if (e.path().filename() != "TollgateData.json") fs::create_symlink(e.path(), root_ / "Data" / e.path().filename());
    std::ofstream(root_ / "Data/TollgateData.json") << R"({"ROW":[{"id":1,"scenename":"ramps","level":1}]})";
    std::ofstream(root_ / "map/ramps.json") << map.dump();
  }
  const fs::path& root() const { return root_; }

 private:
  test::TempDir dir_;
  fs::path root_;
};

// A rising ramp entered from a floor is crossed by the runner itself at every fixed-step phase:
// the compiler's join lets it roll on at its running speed, and a ramp whose low end stands on
// the floor (its end a low wall) is a foot that stops the runner, which the checker names.
TEST(LevelCheckRules, TheRunnerCrossesEveryRampFootAtItsRunningSpeed) {
  ensureGameComponents();
  for (float angle : {12.0f, 18.0f, 25.0f}) {
    SCOPED_TRACE(angle);
    const float rise = 10.0f * std::tan(angle * eng::kDegToRad);
    char source[512];
    std::snprintf(source, sizeof source,
                  "floor -10 0 30\nramp 20 0 10 %g\nfloor 30 %.3f 40\nrelive 0 0\nrelive 34 %.3f\nrelive 50 %.3f\nfinish 60 %.3f\n",
                  angle, rise, rise, rise, rise);
    nlohmann::json compiled = nlohmann::json::parse(compileLevel(parseLevel(source, "ramps.lvl")));
    {
      test::TestEngine te(RUNNER_ASSETS);
      eng::Template t("map/ramps", std::make_unique<nlohmann::json>(compiled));
      eng::Scene scene("ramps");
      const auto feet = LevelCheck::rampFeet(*t.instantiate(scene, nullptr));
      scene.destroyAll();
      ASSERT_EQ(feet.size(), 1u) << "one foot, at the end of the first floor";
      EXPECT_NEAR(feet[0].x, 19.4f, 0.2f);
      EXPECT_NEAR(feet[0].floorTop, 0.0f, 1e-3f);
    }
    OneMapAssets joined(compiled);
    auto problems = LevelCheck::checkRampFeet(joined.root(), 1, "ramps");
    EXPECT_TRUE(problems.empty()) << problems.front();

    // The same slope standing on a floor that runs on under it, its low end not buried.
    nlohmann::json standing = nlohmann::json::parse(
        compileLevel(parseLevel(std::string(source).replace(0, 14, "floor -10 0 40"), "ramps.lvl")));
    const float a = angle * eng::kDegToRad;
    for (auto& g : standing["children"]) {
      if (g["name"] != "Normal") continue;
      for (auto& n : g["children"]) {
        if (n["name"].get<std::string>().find("ramp") == std::string::npos) continue;
        const float length = n["components"][0]["size"][0].get<float>();
        n["position"] = {20.0f + std::cos(a) * length * 0.5f - std::sin(a) * 0.5f, std::sin(a) * length * 0.5f + std::cos(a) * 0.5f, 0.0f};
      }
    }
    OneMapAssets stands(standing);
    problems = LevelCheck::checkRampFeet(stands.root(), 1, "ramps");
    ASSERT_FALSE(problems.empty()) << "the end of a slope standing on the floor is a wall";
    EXPECT_EQ(problems[0].rfind("ramps: the ramp foot at x 19.", 0), 0u) << problems[0];
    EXPECT_NE(problems[0].find("does not get across it"), std::string::npos) << problems[0];
  }
}

TEST(LevelCheckRules, TablesNameTheBrokenRow) {
  test::TempDir dir;
  fs::path a = dir.path();
  fs::create_directories(a / "Data");
  fs::create_directories(a / "map");
  fs::create_directories(a / "roles");
  fs::create_directories(a / "music");
  std::ofstream(a / "map/level1.json") << "{\"name\":\"level1\"}";
  std::ofstream(a / "roles/r1.json") << "{\"name\":\"r1\"}";
  std::ofstream(a / "Data/TollgateData.json")
      << R"({"ROW":[{"id":1,"scenename":"level1","level":1},{"id":3,"scenename":"level3","level":3}]})";
  std::ofstream(a / "Data/RoleData.json")
      << R"({"ROW":[{"roleid":"r1","name":"Red","icon":"roles/r1","anim":"roles/r1","particle":"roles/r1","trail":"roles/r1"}]})";
  std::ofstream(a / "Data/ShopData.json") << R"({"ROW":[{"id":1,"roleid":"r9","price":10}]})";
  std::ofstream(a / "Data/MusicData.json") << R"({"ROW":[{"id":"m1","res":"nothere","scene":"","type":0}]})";
  std::ofstream(a / "Data/LanguageData.json") << R"({"ROW":[{"key":1,"value":"Level {0}","details":""}]})";
  std::ofstream(a / "Data/CountData.json") << R"({"ROW":[{"id":1,"eventID":"[e1]","only":0}]})";
  std::ofstream(a / "Data/DTimesData.json") << R"({"ROW":[{"id":1,"dnum":0,"times":"[2,3]","probability":[1]}]})";
  // A panel naming a picture and a controller that do not exist, and a prefab that does.
  fs::create_directories(a / "gameui");
  std::ofstream(a / "gameui/Box.json")
      << R"({"name":"Box","components":[{"type":"Animator","controller":"anim/nothere"}],)"
         R"("children":[{"name":"icon","components":[{"type":"Image","picture":"icons/nothere"}]},)"
         R"({"name":"item","template":"roles/r1"}]})";
  auto problems = LevelCheck::checkTables(a);
  std::string all;
  for (const std::string& p : problems) all += p + "\n";
  EXPECT_TRUE(anyContains(problems, "Data/TollgateData: row 2: column \"level\": the levels must run 1..N without gaps: level 2 is missing")) << all;
  EXPECT_TRUE(anyContains(problems, "Data/TollgateData: row 2: column \"scenename\": the resource map/level3 does not exist")) << all;
  EXPECT_TRUE(anyContains(problems, "Data/ShopData: row 1: column \"roleid\": \"r9\" is not a roleid of Data/RoleData")) << all;
  EXPECT_TRUE(anyContains(problems, "Data/DTimesData: row 1: column \"probability\": expected as many elements as \"times\"")) << all;
  EXPECT_TRUE(anyContains(problems, "CountData.ROW[0].eventID: text begins with")) << all;
  EXPECT_TRUE(anyContains(problems, "Data/MusicData: row 1: column \"res\": the resource music/nothere does not exist")) << all;
  EXPECT_TRUE(anyContains(problems, "Data/RoleData: row 1: column \"icon\": the resource roles/r1 does not exist")) << all;
  EXPECT_TRUE(anyContains(problems, "Data/LanguageData: column \"key\": no row holds 2 (a message the game shows)")) << all;
  EXPECT_TRUE(anyContains(problems, "Data/LanguageData: column \"key\": no row holds 4 (a message the game shows)")) << all;
  EXPECT_FALSE(anyContains(problems, "no row holds 1 ")) << all;
  EXPECT_TRUE(anyContains(problems, "gameui/Box.json: picture: the resource icons/nothere does not exist")) << all;
  EXPECT_TRUE(anyContains(problems, "gameui/Box.json: controller: the resource anim/nothere does not exist")) << all;
  EXPECT_FALSE(anyContains(problems, "gameui/Box.json: template")) << all;
}

TEST(LevelPlans, SaveLoadRoundTripAndRefuseBadPresses) {
  test::TempDir dir;
  LevelPlans p;
  p.level = 3;
  p.map = "level3";
  p.coinsTotal = 9;
  p.routes.push_back({-1, {{10, 1}, {40, 30}}, 600, 7, 5, 0xfedcba9876543210ull, 512});
  p.routes.push_back({2, {}, 120, 1, 0});
  p.save(dir.path() / "level3.json");
  LevelPlans q = LevelPlans::load(dir.path() / "level3.json");
  EXPECT_EQ(q.level, 3);
  ASSERT_NE(q.route(-1), nullptr);
  EXPECT_EQ(q.route(-1)->presses, p.routes[0].presses);
  EXPECT_EQ(q.route(-1)->stepHash, 0xfedcba9876543210ull);
  EXPECT_EQ(q.route(-1)->steps, 512);
  EXPECT_EQ(q.route(2)->frames, 120);
  EXPECT_EQ(q.route(2)->steps, 0);
  EXPECT_EQ(q.route(1), nullptr);
  for (const char* bad : {R"({"level":1,"map":"level1","routes":[{"relive":-1,"presses":[[5,0]]}]})",
                          R"({"level":1,"map":"level1","routes":[{"relive":-1,"hash":"12ab","presses":[]}]})",
                          R"({"level":1,"map":"level1","routes":[{"relive":-1,"hash":"-00000000000001f","presses":[]}]})",
                          R"({"level":1,"map":"level1","routes":[{"relive":-1,"hash":7,"presses":[]}]})"}) {
    std::ofstream(dir.path() / "bad.json", std::ios::trunc) << bad;
    EXPECT_THROW(LevelPlans::load(dir.path() / "bad.json"), eng::DataError) << bad;
  }
  EXPECT_THROW(LevelPlans::load(dir.path() / "missing.json"), eng::DataError);
}

// levelcheck --plans stores the hashes a replay gives and leaves a file alone when they hold.
TEST(LevelPlans, RederivingHashesStoresTheReplaysAndKeepsTheRest) {
  test::TempDir dir;
  fs::copy(RUNNER_ASSETS, dir.path(), fs::copy_options::recursive);
  for (const auto& e : fs::directory_iterator(dir.path() / "plans"))
    if (e.path().filename() != "level1.json") fs::remove(e.path());
  LevelPlans before = LevelPlans::load(dir.path() / "plans" / "level1.json");
  for (RoutePlan& r : before.routes) r.stepHash = 0, r.steps = 0;
  before.routes.resize(2);
  before.save(dir.path() / "plans" / "level1.json");
  LevelCheck::PlanHashes h = LevelCheck::rederivePlanHashes(dir.path());
  EXPECT_EQ(h.routes, 2);
  EXPECT_EQ(h.changed.size(), 2u);
  EXPECT_TRUE(h.problems.empty()) << h.problems.front();
  LevelPlans after = LevelPlans::load(dir.path() / "plans" / "level1.json");
  LevelPlans shipped = LevelPlans::load(fs::path(RUNNER_ASSETS) / "plans" / "level1.json");
  ASSERT_EQ(after.routes.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(after.routes[i].presses, shipped.routes[i].presses);
    EXPECT_EQ(after.routes[i].stepHash, shipped.routes[i].stepHash);
    EXPECT_EQ(after.routes[i].steps, shipped.routes[i].steps);
  }
  EXPECT_TRUE(LevelCheck::rederivePlanHashes(dir.path()).changed.empty());
}
