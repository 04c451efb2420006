/*
 * Gathers rule violations in the game's tables, resource paths and level maps as lines of text,
 * and refreshes the step hashes stored with the level plans. The full pass is checkAll:
 * checkTables reads the files, then the maps named by the level table are instantiated in a
 * headless engine and measured, and levels with ramp feet are afterwards played by a LevelRun.
 * Problems are appended to a list instead of stopping the pass, and later steps skip input that an
 * earlier one has reported. Apart from this, rederivePlanHashes replays the stored plans through
 * playRoute.
 */
#include "levels/LevelCheck.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "data/DataCenter.h"
#include "data/TableRules.h"
#include "elements/MapRules.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Json.h"
#include "eng/Node.h"
#include "eng/Physics.h"
#include "eng/Resources.h"
#include "eng/Scene.h"
#include "eng/Template.h"
#include "levels/LevelPlan.h"
#include "levels/LevelRun.h"
#include "scenes/GameScene.h"

using nlohmann::json;

namespace {

// Tags are case-sensitive substrings of node names, so "Normal (3)" carries the tag "Normal".
bool has(const std::string& name, const char* tag) { return name.find(tag) != std::string::npos; }

// A world position as a designer writes it: "43", "43.5", "43.25".
std::string unitsOf(float x) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(x));
  // For a finite x the format leaves a decimal point, which stops the stripping of zeros: "100.00"
  // becomes "100." and then "100", not "1". A tiny negative such as -0.001 prints as "-0.00" and
  // ends as "0".
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

// Climbs from the node to the root and puts each parent's name in front, as in "Normal/Normal
// (2)". The root's own name is left out.
std::string pathOf(const eng::Node& n, const eng::Node& root) {
  if (&n == &root) return "(map root)";
  std::string path = n.name();
  for (const eng::Node* p = n.parent(); p && p != &root; p = p->parent()) path = p->name() + "/" + path;
  return path;
}

// The x range and the top of one collider's world bounds. A rotated collider counts with its
// bounding box, so the top of a slope is its highest point.
struct Span {
  float a = 0.0f, b = 0.0f, top = 0.0f;
};

// Walks the tree depth first and sorts the solid colliders by the name of their own node, not of
// the group above it. The first node tagged "Finish" wins. "Block" is tested before "Normal" and
// "Slope", so a name with both tags is a kill floor and does not count as ground.
void collect(const eng::Node& n, std::vector<Span>& surfaces, std::vector<Span>& kills, const eng::Node*& finish) {
  const std::string& name = n.name();
  if (has(name, "Finish") && !finish) finish = &n;
  std::vector<eng::Collider*> cols;
  n.getComponents(cols);
  for (eng::Collider* c : cols) {
    if (c->isTrigger) continue;
    eng::Bounds b = c->bounds();
    Span s{b.min().x, b.max().x, b.max().y};
    if (has(name, "Block")) kills.push_back(s);
    else if (has(name, "Normal") || has(name, "Slope")) surfaces.push_back(s);
  }
  for (int i = 0; i < n.childCount(); ++i) collect(*n.child(i), surfaces, kills, finish);
}

// Tells a missing file from a broken one in the message and returns nothing for both, so callers
// can skip the document without reporting it again.
std::optional<json> readJson(eng::Resources& res, const std::string& path, std::vector<std::string>& problems) {
  std::optional<std::string> text = res.loadText(path);
  if (!text) {
    problems.push_back(path + ": missing");
    return std::nullopt;
  }
  std::string error;
  std::optional<json> parsed = eng::parseJson(*text, error);
  if (!parsed) problems.push_back(path + ": not valid JSON (" + error + ")");
  return parsed;
}

// Two strings travel down the recursion: where grows into the full place for the message, such as
// "Data/ShopData.ROW[2].name", while column keeps the nearest object key. Array elements inherit
// the column of their array.
void checkTexts(const json& v, const std::string& where, const std::string& column, std::vector<std::string>& problems) {
  if (v.is_string()) {
    const std::string& s = v.get_ref<const std::string&>();
    // Cells of these two columns may hold an array written as text, such as "[1,2]". In other
    // columns a bracket at either end is a problem. The second test, for a quote next to a bracket
    // inside the text, applies to these two columns as well.
    bool arrayCell = column == "times" || column == "probability";
    if (!arrayCell && !s.empty() && (s.front() == '[' || s.back() == ']'))
      problems.push_back(where + ": text begins with \"[\" or ends with \"]\": the table unquoting would break it");
    else if (s.find("\"[") != std::string::npos || s.find("]\"") != std::string::npos)
      problems.push_back(where + ": text holds a quote next to a bracket: the table unquoting would break it");
  } else if (v.is_object()) {
    for (auto it = v.begin(); it != v.end(); ++it) checkTexts(it.value(), where + "." + it.key(), it.key(), problems);
  } else if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i) checkTexts(v[i], where + "[" + std::to_string(i) + "]", column, problems);
  }
}

// The result points into t, so it is valid only while t lives unchanged. Null covers a missing
// document, a document that is no object and a "ROW" that is no array.
const json* rows(const std::optional<json>& t) {
  if (!t || !t->is_object() || !t->contains("ROW") || !(*t)["ROW"].is_array()) return nullptr;
  return &(*t)["ROW"];
}

// Searches depth first: the node's own components, then the template it refers to, then its
// children. A result of 0 makes the caller go on with the next branch. Depth counts template hops
// and child levels together, and the cap of 8 ends the recursion when templates refer to each
// other in a circle.
int novicesIn(eng::Resources& res, const json& node, int depth) {
  if (depth > 8 || !node.is_object()) return 0;
  if (node.contains("components") && node["components"].is_array())
    for (const json& c : node["components"])
      if (c.value("type", "") == "NoviceManager" && c.contains("novice") && c["novice"].is_array())
        return static_cast<int>(c["novice"].size());
  if (node.contains("template") && node["template"].is_string()) {
    if (const eng::Template* t = res.loadTemplate(node["template"].get<std::string>()))
      if (int n = novicesIn(res, t->root(), depth + 1)) return n;
  }
  for (const char* list : {"children", "roots"})
    if (node.contains(list) && node[list].is_array())
      for (const json& c : node[list])
        if (int n = novicesIn(res, c, depth + 1)) return n;
  return 0;
}

// Every resource a template names: prefab and panel templates ("template"), shared animation
// controllers ("controller") and pictures ("picture"), at any depth of the file.
void checkResourcePaths(const json& j, eng::Resources& res, const std::string& file, std::vector<std::string>& problems) {
  if (j.is_object()) {
    for (const auto& [key, value] : j.items()) {
      // A reference counts when its value is a string; an object or array under the same key is
      // searched like other members. Pictures must resolve as .png, the other two as .json. An
      // empty path names no resource and is accepted.
      if (value.is_string() && (key == "template" || key == "controller" || key == "picture")) {
        const std::string path = value.get<std::string>();
        bool found = key == "picture" ? res.resolve(path, {".png"}).has_value() : res.resolve(path, {".json"}).has_value();
        if (!path.empty() && !found) problems.push_back(file + ": " + key + ": the resource " + path + " does not exist");
      } else {
        checkResourcePaths(value, res, file, problems);
      }
    }
  } else if (j.is_array()) {
    for (const json& v : j) checkResourcePaths(v, res, file, problems);
  }
}

}  // namespace

// Reads the scene's template data without instantiating it, so no engine has to exist.
int LevelCheck::hintCount(const std::filesystem::path& assets) {
  eng::Resources res(assets);
  const eng::Template* t = res.loadTemplate("scenes/GameScene");
  return t ? novicesIn(res, t->root(), 0) : 0;
}

// Wrong groups and relive points are noted and the pass goes on. A missing finish ends it, because
// the gaps cannot be measured without an end of the track.
std::vector<std::string> LevelCheck::checkMapLayout(const eng::Node& map, const std::string& label) {
  std::vector<std::string> problems;
  auto fail = [&](const eng::Node& n, const std::string& rule) { problems.push_back(label + ": " + pathOf(n, map) + ": " + rule); };
  for (const char* group : {"Block", "Normal", "Relivepos"})
    if (!map.findChild(group)) fail(map, std::string("the map needs a group \"") + group + "\"");
  if (const eng::Node* relive = map.findChild("Relivepos"); relive && (relive->childCount() < 3 || relive->childCount() > 5))
    fail(*relive, "a level has three to five relive points (has " + std::to_string(relive->childCount()) + ")");
  std::vector<Span> surfaces, kills;
  const eng::Node* finish = nullptr;
  collect(map, surfaces, kills, finish);
  if (!finish) {
    fail(map, "the map needs a \"Finish\" flag");
    return problems;
  }
  // The first relive point stands for the start of the track; without one the walk begins at x 0.
  float startX = 0.0f;
  if (const eng::Node* relive = map.findChild("Relivepos"); relive && relive->childCount() > 0) startX = relive->child(0)->position().x;
  float endX = finish->position().x;
  // Walk the track from the start: every stretch no surface covers is a gap, and something
  // deadly must lie under all of it, below the surfaces on either side.
  std::sort(surfaces.begin(), surfaces.end(), [](const Span& l, const Span& r) { return l.a < r.a; });
  // The right end of the ground reached so far. Take a start at 0, a finish at 25, and surfaces
  // from 0 to 10 (top 1) and 14 to 30 (top 0): the second surface opens a gap from 10 to 14 with
  // top 0, the lower of both sides, so a kill floor there must have its top below 0.
  float covered = startX;
  float lastTop = 0.0f;
  std::vector<Span> gaps;
  for (const Span& s : surfaces) {
    // A surface that ends within the covered stretch adds no ground. Taking its top would replace
    // the height of the edge at which the next gap begins.
    if (s.b <= covered) continue;
    if (s.a > covered && covered < endX) gaps.push_back({covered, std::min(s.a, endX), std::min(lastTop, s.top)});
    if (s.b > covered) {
      covered = s.b;
      lastTop = s.top;
    }
  }
  // The last surface may end before the flag, which leaves one more gap. With no surfaces at all,
  // the whole way from start to finish is that gap.
  if (covered < endX) gaps.push_back({covered, endX, lastTop});
  // Moves x from the gap's left end to the right end of a kill floor that covers it, until the gap
  // is closed or no floor moves it. The floors are unsorted, hence the repeated passes: for a gap
  // from 10 to 14 and floors from 12 to 16 and 9 to 12, the first pass reaches 12 and the second
  // 16. Each move raises x, so the loop ends.
  for (const Span& g : gaps) {
    float x = g.a;
    bool moved = true;
    while (x < g.b && moved) {
      moved = false;
      // The tolerance of 0.001 on the left end lets floors that adjoin with a rounding seam count
      // as one.
      for (const Span& k : kills)
        if (k.a <= x + 1e-3f && k.b > x && k.top < g.top) {
          x = k.b;
          moved = true;
        }
    }
    if (x < g.b)
      problems.push_back(label + ": gap from x " + unitsOf(g.a) + " to " + unitsOf(g.b) +
                         ": every gap needs a \"Block\" kill floor below it (uncovered from x " + unitsOf(x) + ")");
  }
  return problems;
}

// Works in three passes: the tables as stored, the resource names in the other JSON files, and the
// game's rules on the unquoted tables. The first pass needs the texts before unquoting changes
// them.
std::vector<std::string> LevelCheck::checkTables(const std::filesystem::path& assets) {
  std::vector<std::string> problems;
  eng::Resources res(assets);
  for (const char* table : {"TollgateData", "RoleData", "ShopData", "MusicData", "LanguageData", "CountData", "DTimesData"}) {
    std::string path = std::string("Data/") + table;
    std::optional<json> t = readJson(res, path, problems);
    if (!t) continue;
    if (!rows(t)) {
      problems.push_back(path + ": needs one member \"ROW\" holding an array of rows");
      continue;
    }
    checkTexts(*t, path, "", problems);
  }
  // Scenes, panels, prefabs, skins, effects and controllers: every resource they name exists.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(assets, ec); !ec && it != std::filesystem::recursive_directory_iterator();
       it.increment(ec)) {
    const std::filesystem::path rel = it->path().lexically_relative(assets);
    const std::string top = rel.begin() == rel.end() ? "" : rel.begin()->string();
    if (!it->is_regular_file() || it->path().extension() != ".json" || top == "Data" || top == "plans") continue;
    std::string name = rel.generic_string();
    // Resource names carry no extension, so the five characters of ".json" are cut:
    // scenes/GameScene.json is read as scenes/GameScene.
    std::optional<json> t = readJson(res, name.substr(0, name.size() - 5), problems);
    if (t) checkResourcePaths(*t, res, name, problems);
  }
  // The table rules the game loads with, on the unquoted text as the game reads it.
  std::map<std::string_view, json> tables;
  // A table that does not parse or has no "ROW" array stays out of the map, so the rules further
  // down run on usable rows alone.
  for (std::string_view name : TableRules::tables()) {
    const std::string path = "Data/" + std::string(name);
    std::optional<std::string> text = res.loadText(path);
    if (!text) continue;  // reported above
    std::string error;
    std::optional<json> doc = eng::parseJson(DataCenter::unquoteArrays(*text), error);
    if (!doc) problems.push_back(path + ": not valid JSON once the quoted arrays are unquoted (" + error + ")");
    else if (doc->is_object() && doc->contains("ROW") && (*doc)["ROW"].is_array()) tables[name] = std::move((*doc)["ROW"]);
  }
  // Looks for a row that holds the value in the given column, for rules by which one table refers
  // to another. An absent table answers true; otherwise one broken file would bring a follow-up
  // complaint for each reference into it.
  const TableRules::HasValue hasValue = [&](std::string_view table, std::string_view column, const json& value) {
    auto it = tables.find(table);
    if (it == tables.end()) return true;  // the table itself is reported
    return std::any_of(it->second.begin(), it->second.end(), [&](const json& row) {
      return row.is_object() && row.contains(column) && row[std::string(column)] == value;
    });
  };
  for (const auto& [name, rows] : tables)
    for (std::string& p : TableRules::check(name, rows, hasValue, &res)) problems.push_back(std::move(p));
  return problems;
}

// Sorts the solid boxes directly under "Normal" into level floors and rising ramps by their z
// angle, then tries each ramp against each floor. Falling pieces and deeper nodes take no part.
// Without the group the result is empty.
std::vector<LevelCheck::RampFoot> LevelCheck::rampFeet(const eng::Node& map) {
  struct Flat {
    float a, b, top;
  };
  struct Face {
    eng::Vec3 point;  // a point of the top face
    float slope;      // tan of the rise
    float a, b, bottom;  // left and right end and bottom of the collider's bounds
  };
  std::vector<Flat> flats;
  std::vector<Face> faces;
  const eng::Node* normal = map.findChild("Normal");
  for (int i = 0; normal && i < normal->childCount(); ++i) {
    const eng::Node* n = normal->child(i);
    const auto* box = n->getComponent<eng::BoxCollider>();
    if (!box || box->isTrigger || !has(n->name(), "Normal")) continue;
    const float degrees = eng::normalizeDegrees(n->eulerAngles().z);
    const eng::Bounds b = box->bounds();
    if (degrees == 0.0f) {
      flats.push_back({b.min().x, b.max().x, b.max().y});
    } else if (degrees > 0.0f && degrees < 90.0f) {
      // The middle of the box's top side, moved from local space into the world. Together with the
      // slope this one point fixes the top face as a line, which the axis-aligned bounds alone
      // cannot do.
      const eng::Vec3 top = n->localToWorld().transformPoint(box->center + eng::Vec3{0.0f, box->size.y * 0.5f, 0.0f});
      faces.push_back({top, std::tan(degrees * eng::kDegToRad), b.min().x, b.max().x, b.min().y});
    }
  }
  std::vector<RampFoot> feet;
  for (const Face& f : faces) {
    for (const Flat& fl : flats) {
      // The piece starts on the floor or under it, within the floor's span (or at its right
      // end); its foot is where its top face rises out of the floor's top, or where the piece
      // begins when it stands on the floor.
      if (!(f.bottom <= fl.top + 0.05f && f.a <= fl.b + 0.05f)) continue;
      // Where the line of the top face crosses the floor's height. A ramp of 45 degrees through
      // (20, 3) and a floor top of 1 give 20 + (1 - 3) / 1 = 18. If the ramp's bounds begin at 19,
      // the foot is at 19 instead.
      const float x = std::max(f.a, f.point.x + (fl.top - f.point.y) / f.slope);
      // Asks for more than half a unit of floor before the foot, a foot no further than the
      // floor's right end, and some ramp left after it.
      if (!(x > fl.a + 0.5f && x <= fl.b + 0.05f && x < f.b)) continue;
      // Several pieces can meet at one place. Feet at the same height and less than 1.5 units
      // apart become one at the leftmost x, so the place is tried once. The floor start stays that
      // of the pair found first.
      bool known = false;
      for (RampFoot& foot : feet)
        if (std::fabs(foot.floorTop - fl.top) < 0.01f && std::fabs(foot.x - x) < 1.5f) {
          foot.x = std::min(foot.x, x);
          known = true;
        }
      if (!known) feet.push_back({x, fl.top, fl.a});
    }
  }
  std::sort(feet.begin(), feet.end(), [](const RampFoot& l, const RampFoot& r) { return l.x < r.x; });
  return feet;
}

// Boots the level once and uses that run for all feet and phases: reviveAt puts the runner back
// and sets the state to running even after a death. A level that fails to boot gives one problem
// line.
std::vector<std::string> LevelCheck::checkRampFeet(const std::filesystem::path& assets, int level, const std::string& label) {
  std::vector<std::string> problems;
  std::unique_ptr<LevelRun> run;
  try {
    run = std::make_unique<LevelRun>(LevelRun::Options{assets, level, -1, 0});
  } catch (const eng::DataError& e) {
    problems.push_back(label + ": " + e.what());
    return problems;
  }
  GameScene* scene = GameScene::Instance();
  if (!scene || !scene->map()) return problems;
  constexpr float kBefore = 1.0f, kAfter = 2.0f;  // the stretch watched around the foot
  constexpr int kPhases = 6;
  for (const RampFoot& foot : rampFeet(*scene->map())) {
    // The run-up begins 2.5 units before the foot, but at least 0.6 units inside the floor, which
    // keeps the runner off the edge of a short floor.
    const float startX = std::max(foot.floorStart + 0.6f, foot.x - 2.5f);
    // At the running speed the stretch takes 12 frames; a stop at the foot costs 7 and more.
    const int allowed = static_cast<int>(std::ceil((kBefore + kAfter) / 15.0f * 60.0f)) + 3;
    // A crossing can succeed at one offset between frames and fixed steps and fail at another, so
    // each is tried. The first failure leaves the loop, which limits a foot to one line.
    for (int phase = 0; phase < kPhases; ++phase) {
      run->reviveAt({startX, foot.floorTop + 0.6f, 0.0f}, phase);
      int entered = -1, frames = 0, held = 0;
      bool across = false;
      // Gives up after 240 frames, four seconds, or when the run ends. Time and loss of drive are
      // counted from the first frame at or past foot.x - 1 up to foot.x + 2, so the landing after
      // the revival stays out of the count.
      for (int f = 0; f < 240 && run->state() == LevelRun::State::Running; ++f) {
        run->frame();
        const float x = run->runnerPosition().x;
        if (x >= foot.x - kBefore && entered < 0) entered = f;
        if (entered >= 0 && !run->runnerControlled()) ++held;
        if (x >= foot.x + kAfter) {
          frames = f - entered;
          across = true;
          break;
        }
      }
      const std::string where = label + ": the ramp foot at x " + unitsOf(foot.x) + " (fixed-step phase " + std::to_string(phase) + ")";
      if (!across) {
        problems.push_back(where + ": the runner, running on from x " + unitsOf(startX) + " with no touch, does not get across it");
        break;
      }
      // The limit is 12 + 3 = 15 frames, so a stop of 7 frames makes 19 and fails. A single frame
      // without drive inside the stretch fails as well, even when the time is kept.
      if (held > 0 || frames > allowed) {
        problems.push_back(where + ": the side sensor stops the runner there (" + std::to_string(held) + " frames without drive, " +
                           std::to_string(frames) + " frames for " + unitsOf(kBefore + kAfter) + " units, at most " +
                           std::to_string(allowed) + ")");
        break;
      }
    }
  }
  return problems;
}

int LevelCheck::objectCount(const eng::Node& n) {
  int count = 1;
  for (int i = 0; i < n.childCount(); ++i) count += objectCount(*n.child(i));
  return count;
}

// The early returns below add no message of their own, because checkTables has already read the
// same level table and reported what is wrong with it.
std::vector<std::string> LevelCheck::checkAll(const std::filesystem::path& assets, std::vector<std::string>* warnings) {
  ensureGameComponents();
  std::vector<std::string> problems = checkTables(assets);
  int hints = hintCount(assets);
  if (hints == 0) problems.push_back("scenes/GameScene: the level scene needs a hint panel (a NoviceManager with its hints)");
  eng::Resources res(assets);
  auto tollgate = res.loadText("Data/TollgateData");
  if (!tollgate) return problems;
  std::string error;
  std::optional<json> parsed = eng::parseJson(*tollgate, error);
  if (!parsed) return problems;  // reported with the tables
  json t = std::move(*parsed);
  // Points into t, which therefore has to outlive the loop over the rows.
  const json* r = t.contains("ROW") ? &t["ROW"] : nullptr;
  if (!r || !r->is_array()) return problems;
  std::vector<std::pair<int, std::string>> withRamps;  // levels whose ramp feet the runner tries
  {
  // This engine lives in the inner block only, so it is destroyed before checkRampFeet boots the
  // next one.
  eng::EngineConfig cfg;
  cfg.headless = true;
  cfg.assetRoot = assets;
  cfg.logFile = false;
  cfg.dataDir = std::filesystem::temp_directory_path() / "runner-levelcheck";
  eng::Engine engine(cfg);
  for (const json& row : *r) {
    if (!row.contains("scenename") || !row["scenename"].is_string() || !row.contains("level")) continue;
    std::string url = "map/" + row["scenename"].get<std::string>();
    std::string label = "level " + row["level"].dump() + " (" + url + ")";
    eng::Scene scene("levelcheck");
    // A DataError becomes one line and costs this level its remaining checks, while the loop goes
    // on with the next row. What was instantiated before the error is cleared by destroyAll after
    // the handler.
    try {
      const eng::Template* tpl = engine.resources().loadTemplate(url);
      if (!tpl) continue;  // reported with the tables
      eng::Node* map = tpl->instantiate(scene, nullptr);
      for (std::string& p : checkMap(*map, label, hints)) problems.push_back(std::move(p));
      for (std::string& p : checkMapLayout(*map, label)) problems.push_back(std::move(p));
      if (const int objects = objectCount(*map); objects > kManyObjects && warnings)
        warnings->push_back(label + ": " + std::to_string(objects) + " objects, far above the shipped levels (at most about 300): " +
                            "every one is stepped and drawn each frame, so the level will run slowly");
      // LevelRun takes the level as an int, so a row with another type of level is measured but
      // not played.
      if (!rampFeet(*map).empty() && row["level"].is_number_integer()) withRamps.emplace_back(row["level"].get<int>(), label);
    } catch (const eng::DataError& e) {
      problems.push_back(label + ": " + e.what());
    }
    scene.destroyAll();
  }
  }
  // The runner's own crossings need the whole game, in an engine of their own.
  for (const auto& [level, label] : withRamps)
    for (std::string& p : checkRampFeet(assets, level, label)) problems.push_back(std::move(p));
  return problems;
}

LevelCheck::PlanHashes LevelCheck::rederivePlanHashes(const std::filesystem::path& assets) {
  PlanHashes out;
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(assets / "plans", ec))
    if (entry.path().extension() == ".json") files.push_back(entry.path());
  // A folder that cannot be opened leaves the list empty, so the result then holds this line and
  // no routes.
  if (ec) out.problems.push_back((assets / "plans").string() + ": " + ec.message());
  // Directory order is unspecified; sorting keeps the order of the report the same from run to
  // run.
  std::sort(files.begin(), files.end());
  for (const std::filesystem::path& file : files) {
    LevelPlans plans;
    try {
      plans = LevelPlans::load(file);
    } catch (const eng::DataError& e) {
      out.problems.push_back(e.what());
      continue;
    }
    bool dirty = false;
    for (RoutePlan& r : plans.routes) {
      const std::string label = "plans/" + file.filename().string() + " from " +
                                (r.relive < 0 ? std::string("the start") : "relive point " + std::to_string(r.relive));
      RunOutcome o;
      try {
        // The extra 120 frames, two seconds, leave room for a route that now finishes a little
        // later than stored. Without them a small shift in timing would be reported as a route
        // that no longer finishes.
        o = playRoute(assets, plans.level, r.relive, r.presses, r.frames + 120);
      } catch (const eng::DataError& e) {
        out.problems.push_back(label + ": " + e.what());
        continue;
      }
      ++out.routes;
      if (o.state != LevelRun::State::Finished) {
        out.problems.push_back(label + ": no longer reaches the finish (ended at run frame " + std::to_string(o.frames) + ")");
        continue;
      }
      // Hash and step count must both match. A route stored without them has 0 and 0, so its first
      // replay that finishes counts as a change.
      if (o.stepHash == r.stepHash && o.steps == r.steps) continue;
      char line[160];
      std::snprintf(line, sizeof line, ": %d steps, hash %016llx (stored: %d steps, %016llx)", o.steps,
                    static_cast<unsigned long long>(o.stepHash), r.steps, static_cast<unsigned long long>(r.stepHash));
      out.changed.push_back(label + line);
      r.stepHash = o.stepHash;
      r.steps = o.steps;
      dirty = true;
    }
    // One changed route rewrites the whole file, with the other routes as they were loaded.
    if (dirty) {
      try {
        plans.save(file);
      } catch (const eng::DataError& e) {
        out.problems.push_back(e.what());
      }
    }
  }
  return out;
}
