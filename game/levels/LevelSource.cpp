#include "levels/LevelSource.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "eng/Error.h"
#include "eng/Math.h"

using json = nlohmann::ordered_json;

namespace {

// Bullet's box-box and sphere-box contacts lose precision on very long boxes; floors are cut.
constexpr float MAX_BOX_LENGTH = 25.0f;
constexpr float DEPTH = 4.0f;
constexpr float PI = 3.14159265358979f;

bool parseFloat(std::string_view s, float& out) {
  if (s.empty()) return false;
  if (s.front() == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(out);
}

bool parseList(std::string_view s, std::vector<float>& out) {
  out.clear();
  size_t at = 0;
  while (at <= s.size()) {
    size_t comma = s.find_first_of(",_", at);
    std::string_view part = s.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
    float v = 0.0f;
    if (!parseFloat(part, v)) return false;
    out.push_back(v);
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  return !out.empty();
}

double round3(float v) {
  double r = std::round(static_cast<double>(v) * 1000.0) / 1000.0;
  return r == 0.0 ? 0.0 : r;  // no "-0"
}

json vec(float x, float y, float z) { return json::array({round3(x), round3(y), round3(z)}); }

/// "30", "-12.5": the shortest text of a number, as an angle node name wants it.
std::string numberText(float v) {
  std::ostringstream s;
  s << round3(v);
  return s.str();
}

// ---- JSON text with stable, readable layout: short values on one line, nodes expanded ----

void write(std::ostringstream& out, const json& v, int indent) {
  std::string flat = v.dump();
  if (flat.size() + static_cast<size_t>(indent) <= 110 || (!v.is_object() && !v.is_array())) {
    out << flat;
    return;
  }
  std::string pad(static_cast<size_t>(indent) + 2, ' ');
  if (v.is_object()) {
    out << "{\n";
    size_t i = 0;
    for (auto it = v.begin(); it != v.end(); ++it, ++i) {
      out << pad << json(it.key()).dump() << ": ";
      write(out, it.value(), indent + 2);
      out << (i + 1 < v.size() ? ",\n" : "\n");
    }
    out << std::string(static_cast<size_t>(indent), ' ') << "}";
  } else {
    out << "[\n";
    for (size_t i = 0; i < v.size(); ++i) {
      out << pad;
      write(out, v[i], indent + 2);
      out << (i + 1 < v.size() ? ",\n" : "\n");
    }
    out << std::string(static_cast<size_t>(indent), ' ') << "]";
  }
}

json orderedNode(const std::string& name) {
  json n = json::object();
  n["name"] = name;
  return n;
}

json box(float sx, float sy, float sz, float cx = 0.0f, float cy = 0.0f) {
  json c = {{"type", "BoxCollider"}, {"size", vec(sx, sy, sz)}};
  if (cx != 0.0f || cy != 0.0f) c["center"] = vec(cx, cy, 0.0f);
  return c;
}

// The offset is the mesh centre in the node's own units (the size does not scale it).
json mesh(const char* shape, const char* color, float sx, float sy, float sz, float ox = 0.0f, float oy = 0.0f) {
  json m = {{"type", "MeshRenderer"}, {"mesh", shape}, {"color", color}, {"size", vec(sx, sy, sz)}};
  if (ox != 0.0f || oy != 0.0f) m["offset"] = vec(ox, oy, 0.0f);
  return m;
}

// A child that only draws: a mesh at `position` (turned by `euler`), no collider.
json look(const std::string& name, json position, json meshComponent, json euler = nullptr) {
  json n = orderedNode(name);
  n["position"] = std::move(position);
  if (!euler.is_null()) n["euler"] = std::move(euler);
  n["components"] = json::array({std::move(meshComponent)});
  return n;
}

const char* GRASS = "#6DBE45";
const char* TOPCOLOR = "#7FC8E8";
const char* DANGER = "#D83A3A";
const char* WOOD = "#B9834A";
const char* WATER = "#24507A";
const char* IRON = "#3A3A44";
const char* LIFT = "#8A63D2";      // platforms that travel (lifts, ferries)
const char* BRIDGE_RAIL = "#6E4424";  // the edge beams of swinging bridges and drawbridges
const char* HINGE = "#4A4C58";     // axles and stands that planks and boards turn on

class Compiler {
 public:
  explicit Compiler(const LevelSource& level) : level_(level) {}

  std::string run() {
    json root = orderedNode(level_.name);
    if (!level_.note.empty()) root["_comment"] = level_.note;
    root["_source"] = "levels/" + level_.name + ".lvl, compiled by levelc; edit the source, not this file";
    for (const LevelElement& e : level_.elements) add(e);
    addKillFloor();
    json groups = json::array();
    groups.push_back(group("Block", block_));
    groups.push_back(group("Normal", normal_));
    groups.push_back(group("Items", items_));
    groups.push_back(group("Relivepos", relive_));
    root["children"] = std::move(groups);
    std::ostringstream out;
    write(out, root, 0);
    out << "\n";
    return out.str();
  }

 private:
  static json group(const char* name, json& children) {
    json g = orderedNode(name);
    g["children"] = children;
    return g;
  }

  std::string next(const std::string& prefix) { return prefix + std::to_string(++serial_); }

  void extent(float x0, float x1, float yTop) {
    minX_ = std::min(minX_, x0);
    maxX_ = std::max(maxX_, x1);
    if (!std::isnan(yTop)) lowY_ = std::min(lowY_, yTop);
  }

  void add(const LevelElement& e);

 public:
  void floor(const LevelElement& e) {
    const auto& n = e.numbers;
    floorPieces(n[0], n[1], n[2], e.top, e.thick);
  }

  void block(const LevelElement& e) {
    const auto& n = e.numbers;
    deadlyBox(n[0], n[1], n[2], n[3], "Block_box");
  }

  void spikes(const LevelElement& e) {
    const auto& n = e.numbers;
    deadlyBox(n[0], n[1], 0.8f * (n.size() > 2 ? n[2] : 1.0f), 0.4f, "Block_spike", true, 0.8f);
  }

 private:
  void floorPieces(float x, float y, float length, bool top, float thick) {
    int pieces = static_cast<int>(std::ceil(length / MAX_BOX_LENGTH - 1e-4f));
    float piece = length / static_cast<float>(pieces);
    for (int i = 0; i < pieces; ++i) {
      float x0 = x + piece * static_cast<float>(i);
      json node = orderedNode(next(top ? "NormalTop_floor" : "Normal_floor"));
      node["position"] = vec(x0 + piece * 0.5f, y - thick * 0.5f, 0.0f);
      node["components"] = json::array({box(piece, thick, DEPTH), mesh("box", top ? TOPCOLOR : GRASS, piece, thick, DEPTH)});
      normal_.push_back(std::move(node));
    }
    extent(x, x + length, y);
  }

 public:
  void ramp(const LevelElement& e) {
    if (e.numbers[3] > 0.0f && enteredFromFloor(e)) rampFoot(e);
    float x = e.numbers[0], y = e.numbers[1], length = e.numbers[2], angle = e.numbers[3];
    float a = angle * PI / 180.0f;
    float ca = std::cos(a), sa = std::sin(a);
    float x1 = x + length, y1 = y + length * std::tan(a);
    // The low end runs on under the neighbouring floor, so the slope rises out of the ground and
    // the runner's side sensor meets its top face rather than its end.
    const float bury = 1.0f;
    float sx0 = x, sy0 = y, sx1 = x1, sy1 = y1;
    if (angle > 0.0f) {
      sx0 -= bury * ca;
      sy0 -= bury * sa;
    } else {
      sx1 += bury * ca;
      sy1 += bury * sa;
    }
    float len = std::hypot(sx1 - sx0, sy1 - sy0);
    float mx = (sx0 + sx1) * 0.5f, my = (sy0 + sy1) * 0.5f;
    float cx = mx + sa * e.thick * 0.5f, cy = my - ca * e.thick * 0.5f;
    json node = orderedNode(next(e.top ? "NormalTop_ramp" : "Normal_ramp"));
    node["position"] = vec(cx, cy, 0.0f);
    node["euler"] = vec(0.0f, 0.0f, angle);
    node["components"] = json::array({box(len, e.thick, DEPTH), mesh("box", e.top ? TOPCOLOR : GRASS, len, e.thick, DEPTH)});
    normal_.push_back(std::move(node));
    extent(x, x1, std::min(y, y1));
  }

 private:
  // A floor of the level ends where the rising ramp `e` starts, at the same height.
  bool enteredFromFloor(const LevelElement& e) const {
    const float x = e.numbers[0], y = e.numbers[1];
    for (const LevelElement& f : level_.elements)
      if (f.kind == "floor" && std::fabs(f.numbers[0] + f.numbers[2] - x) < 1e-3f && std::fabs(f.numbers[1] - y) < 1e-3f) return true;
    return false;
  }

  // The foot of a rising ramp entered from a floor: a piece at half the ramp's angle cuts the
  // corner between the floor and the slope, so the runner meets two bends of half the angle
  // instead of one. Its ends run on under the floor and under the ramp (hidden: a line at half
  // the angle lies below both beyond the corner), so the side sensor finds the runner within
  // its top face wherever the runner is on it, and the surface the runner rolls on is the
  // floor, this piece and the ramp, with no edge rising in front of it.
  void rampFoot(const LevelElement& e) {
    const float x = e.numbers[0], y = e.numbers[1], angle = e.numbers[3];
    const float a = angle * PI / 180.0f, half = a * 0.5f;
    const float reach = 0.6f;  // from the corner along the floor and along the slope
    const float hidden = 1.0f;  // the piece's run on under the floor and under the ramp
    const float ax = x - reach, ay = y;
    const float bx = x + reach * std::cos(a), by = y + reach * std::sin(a);
    const float len = std::hypot(bx - ax, by - ay) + 2.0f * hidden;
    const float cx = (ax + bx) * 0.5f + std::sin(half) * e.thick * 0.5f;
    const float cy = (ay + by) * 0.5f - std::cos(half) * e.thick * 0.5f;
    json node = orderedNode(next(e.top ? "NormalTop_foot" : "Normal_foot"));
    node["position"] = vec(cx, cy, 0.0f);
    node["euler"] = vec(0.0f, 0.0f, angle * 0.5f);
    node["components"] = json::array({box(len, e.thick, DEPTH), mesh("box", e.top ? TOPCOLOR : GRASS, len, e.thick, DEPTH)});
    normal_.push_back(std::move(node));
  }

  // Spikes are trigger volumes: a ball grazing a low solid box is lifted over its edge within one
  // step, too briefly for a contact to be reported, while an overlap always is.
  // `spikeWidth` > 0 draws the volume as a row of spike strips of that width instead of a box.
  void deadlyBox(float x, float y, float w, float h, const char* prefix, bool trigger = false, float spikeWidth = 0.0f) {
    // A box resting on a floor would be glued to it (the physics smooths seams between touching
    // static boxes) and the runner would roll over it unharmed: it floats a hair above.
    const float lift = 0.01f;
    json node = orderedNode(next(prefix));
    node["position"] = vec(x + w * 0.5f, y + lift + h * 0.5f, 0.0f);
    json collider = box(w, h, 2.0f);
    if (trigger) collider["isTrigger"] = true;
    if (spikeWidth <= 0.0f) {
      node["components"] = json::array({std::move(collider), mesh("box", DANGER, w, h, 2.0f)});
    } else {
      node["components"] = json::array({std::move(collider)});
      json strips = json::array();
      const int count = std::max(1, static_cast<int>(std::lround(w / spikeWidth)));
      for (int i = 0; i < count; ++i) {
        json strip = orderedNode("spikes");
        strip["position"] = vec(-w * 0.5f + spikeWidth * (static_cast<float>(i) + 0.5f), 0.0f, 0.0f);
        strip["components"] = json::array({mesh("spikes", DANGER, spikeWidth, h, 2.0f)});
        strips.push_back(std::move(strip));
      }
      node["children"] = std::move(strips);
    }
    block_.push_back(std::move(node));
    extent(x, x + w, std::numeric_limits<float>::quiet_NaN());
  }

 public:
  void mover(const LevelElement& e) {
    float x = e.numbers[0], y = e.numbers[1], length = e.numbers[2];
    json node = orderedNode(next(e.deadly ? "Block_mover" : (e.top ? "NormalTop_mover" : "Normal_mover")));
    float cy = e.deadly ? y + e.thick * 0.5f : y - e.thick * 0.5f;
    node["position"] = vec(x + length * 0.5f, cy, 0.0f);
    const char* color = e.deadly ? DANGER : (e.top ? TOPCOLOR : LIFT);
    json comps = json::array({box(length, e.thick, 3.0f), mesh("box", color, length, e.thick, 3.0f)});
    comps[1]["interpolate"] = true;
    node["components"] = std::move(comps);
    json points = json::array();
    float lowest = y;
    for (size_t i = 0; i < e.path.size(); ++i) {
      const auto& p = e.path[i];
      float speed = p.size() > 2 ? p[2] : e.speed;
      // The mover's speed towards a way-point is the length of the way-point's scale.
      float s = speed / std::sqrt(3.0f);
      json w = orderedNode("w" + std::to_string(i));
      w["position"] = vec(p[0], p[1], 0.0f);
      w["scale"] = vec(s, s, s);
      points.push_back(std::move(w));
      lowest = std::min(lowest, y + p[1]);
      extent(x + std::min(0.0f, p[0]), x + length + std::max(0.0f, p[0]), std::numeric_limits<float>::quiet_NaN());
    }
    json point = orderedNode("point");
    point["children"] = std::move(points);
    node["children"] = json::array({std::move(point)});
    (e.deadly ? block_ : normal_).push_back(std::move(node));
    extent(x, x + length, e.deadly ? std::numeric_limits<float>::quiet_NaN() : lowest);
  }

  void rotator(const LevelElement& e) {
    float x = e.numbers[0], y = e.numbers[1], length = e.numbers[2];
    float px = x + e.pivot * length;
    float py = e.deadly ? y + e.thick * 0.5f : y - e.thick * 0.5f;
    float offset = (0.5f - e.pivot) * length;
    json node = orderedNode(next(e.deadly ? "Block_bar" : (e.top ? "NormalTop_turn" : "Normal_turn")));
    node["position"] = vec(px, py, 0.0f);
    if (e.angle0 != 0.0f) node["euler"] = vec(0.0f, 0.0f, e.angle0);
    const char* color = e.deadly ? DANGER : (e.top ? TOPCOLOR : WOOD);
    json comps = json::array({box(length, e.thick, 3.0f, offset, 0.0f), mesh("box", color, length, e.thick, 3.0f, offset, 0.0f)});
    comps[1]["interpolate"] = true;
    node["components"] = std::move(comps);
    // The game turns from the start angle as it reads it back (0 to 360) straight towards each
    // angle's number, so the angles are moved by the same whole turns as the start angle: a plank
    // raised at -70 that comes down to 0 turns 70 degrees (290 to 360), not 290 (290 to 0).
    const float turns = std::round((eng::normalizeDegrees(e.angle0) - e.angle0) / 360.0f) * 360.0f;
    json angles = json::array();
    for (const auto& a : e.path) angles.push_back(orderedNode(numberText(a[0] + turns) + "_" + numberText(a[1])));
    json rotation = orderedNode("rotation");
    rotation["children"] = std::move(angles);
    json children = json::array({std::move(rotation)});
    if (e.hasStartm) {
      // The marker is a child of the turning node: undo the start angle so its world x is startmX.
      float a = -e.angle0 * PI / 180.0f;
      float dx = e.startmX - px;
      json m = orderedNode("startm");
      m["position"] = vec(dx * std::cos(a), dx * std::sin(a), 0.0f);
      children.push_back(std::move(m));
    }
    if (!e.deadly) {
      // A bridge: dark beams along both edges, standing a little above the deck outside the
      // runner's lane, and an axle through the pivot whose ends show on both sides.
      for (int side = -1; side <= 1; side += 2) {
        json rail = mesh("box", BRIDGE_RAIL, length, e.thick + 0.2f, 0.12f);
        rail["interpolate"] = true;
        children.push_back(look(side < 0 ? "rail_front" : "rail_back", vec(offset, 0.1f, 1.56f * static_cast<float>(side)), std::move(rail)));
      }
      const float hub = std::min(0.32f, e.thick * 0.45f);
      json axle = mesh("cylinder", HINGE, 2.0f * hub, 3.5f, 2.0f * hub);
      axle["interpolate"] = true;
      children.push_back(look("axle", vec(0.0f, 0.0f, 0.0f), std::move(axle), vec(90.0f, 0.0f, 0.0f)));
    }
    node["children"] = std::move(children);
    (e.deadly ? block_ : normal_).push_back(std::move(node));
    extent(x, x + length, e.deadly ? std::numeric_limits<float>::quiet_NaN() : y);
  }

  void ball(const LevelElement& e) {
    float x = e.numbers[0], y = e.numbers[1];
    float r = e.numbers.size() > 2 ? e.numbers[2] : 0.5f;
    json node = orderedNode(next("BlockBall"));
    node["position"] = vec(x, y, 0.0f);
    node["components"] = json::array(
        {{{"type", "RigidBody"}, {"mass", 3}, {"lockZ", true}, {"angularDamping", 0.3}, {"neverSleep", true}},
         {{"type", "SphereCollider"}, {"radius", round3(r)}},
         mesh("sphere", IRON, 2 * r, 2 * r, 2 * r)});
    json start = orderedNode("start");
    start["position"] = vec(e.release - x, 0.0f, 0.0f);
    node["children"] = json::array({std::move(start)});
    block_.push_back(std::move(node));
  }

  void seesaw(const LevelElement& e) {
    float x = e.numbers[0], y = e.numbers[1], length = e.numbers[2];
    const float thick = 0.4f;
    json node = orderedNode(next("Seesaw"));
    node["position"] = vec(x + length * 0.5f, y - thick * 0.5f, 0.0f);
    json board = orderedNode("Normal");
    board["components"] = json::array(
        {{{"type", "RigidBody"}, {"mass", 3}, {"lockZ", true}, {"angularDamping", 0.5}, {"neverSleep", true}},
         box(length, thick, 3.0f),
         {{"type", "HingeJoint"}, {"anchor", vec(0, 0, 0)}, {"axis", vec(0, 0, 1)}, {"useLimits", true},
          {"minAngle", round3(-e.limit)}, {"maxAngle", round3(e.limit)}},
         mesh("box", WOOD, length, thick, 3.0f)});
    board["components"][3]["interpolate"] = true;
    // The hinge shows: an axle through the board's centre on two posts standing either side of
    // the board (they do not turn with it).
    json children = json::array({std::move(board)});
    children.push_back(look("axle", vec(0.0f, 0.0f, 0.0f), mesh("cylinder", HINGE, 0.3f, 3.8f, 0.3f), vec(90.0f, 0.0f, 0.0f)));
    const float post = 2.6f;
    for (int side = -1; side <= 1; side += 2)
      children.push_back(look(side < 0 ? "post_front" : "post_back", vec(0.0f, -post * 0.5f, 1.75f * static_cast<float>(side)),
                              mesh("box", HINGE, 0.4f, post, 0.2f)));
    node["children"] = std::move(children);
    normal_.push_back(std::move(node));
    extent(x, x + length, y);
  }

  void coins(const LevelElement& e) {
    float x = e.numbers[0], y = e.numbers[1];
    int count = static_cast<int>(e.numbers[2]);
    for (int i = 0; i < count; ++i) {
      float t = count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f;
      json c = {{"template", "prefabs/coin"}, {"name", next("Coin")}};
      c["position"] = vec(x + e.dx * static_cast<float>(i), y + e.dy * static_cast<float>(i) + e.arc * 4.0f * t * (1.0f - t), 0.0f);
      items_.push_back(std::move(c));
    }
  }

  void hint(const LevelElement& e) {
    json node = orderedNode("Novice" + numberText(e.numbers[2]));
    node["position"] = vec(e.numbers[0], e.numbers[1], 0.0f);
    node["components"] = json::array({{{"type", "BoxCollider"}, {"isTrigger", true}, {"size", vec(1, 8, 6)}, {"center", vec(0, 3, 0)}}});
    items_.push_back(std::move(node));
  }

  void relive(const LevelElement& e) {
    json node = orderedNode("p" + std::to_string(relive_.size()));
    node["position"] = vec(e.numbers[0], e.numbers[1] + 0.6f, 0.0f);
    relive_.push_back(std::move(node));
  }

  void finish(const LevelElement& e) {
    json node = {{"template", "prefabs/finish"}, {"name", "Finish"}, {"position", vec(e.numbers[0], e.numbers[1], 0.0f)}};
    items_.push_back(std::move(node));
    extent(e.numbers[0], e.numbers[0], std::numeric_limits<float>::quiet_NaN());
  }

 private:
  // One kill floor under the whole level, so that every gap has one.
  void addKillFloor() {
    if (minX_ > maxX_) return;
    float top = level_.killGiven ? level_.killY : lowY_ - 5.0f;
    float x0 = std::floor(minX_) - 10.0f, x1 = std::ceil(maxX_) + 20.0f;
    for (float a = x0; a < x1; a += MAX_BOX_LENGTH) {
      float piece = std::min(MAX_BOX_LENGTH, x1 - a);
      json node = orderedNode(next("Block_water"));
      node["position"] = vec(a + piece * 0.5f, top - 0.5f, 0.0f);
      node["components"] = json::array({box(piece, 1.0f, 10.0f), mesh("box", WATER, piece, 1.0f, 10.0f)});
      block_.push_back(std::move(node));
    }
  }

  const LevelSource& level_;
  json block_ = json::array();
  json normal_ = json::array();
  json items_ = json::array();
  json relive_ = json::array();
  int serial_ = 0;
  float minX_ = std::numeric_limits<float>::max();
  float maxX_ = std::numeric_limits<float>::lowest();
  float lowY_ = 0.0f;
};

// ---- the numbers a level may hold: none that would throw the runner far away or take the
// compiler (and the game) minutes and gigabytes ----

enum class Range {
  Position,  ///< a place: within +-100,000
  Offset,    ///< a spacing, an angle, a fraction: within +-10,000
  Size,      ///< a length, a thickness, a speed, a count: above 0 and below 10,000
};

constexpr float kFarthest = 100000.0f;
constexpr float kLargest = 10000.0f;
constexpr size_t kMostElements = 10000;   // a level's elements (the shipped ones have about 100)
constexpr size_t kMostPoints = 64;        // a mover's way-points or a rotator's angles
constexpr float kMostCoins = 100.0f;      // coins on one line

/// What is wrong with `v` for `range`, or an empty text.
std::string outOfRange(std::string_view what, float v, Range range) {
  const bool ok = range == Range::Position ? std::fabs(v) <= kFarthest
                  : range == Range::Offset ? std::fabs(v) <= kLargest
                                           : v > 0.0f && v < kLargest;
  if (ok) return {};
  const char* allowed = range == Range::Position ? "within +-100000"
                        : range == Range::Offset ? "within +-10000"
                                                 : "above 0 and below 10000";
  return std::string(what) + " must be " + allowed + " (is " + numberText(v) + ")";
}

/// Whether `s` is well-formed UTF-8 (no overlong forms, surrogates or values above U+10FFFF).
bool validUtf8(std::string_view s) {
  static constexpr uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t n = 0;
    uint32_t cp = 0;
    if ((c & 0xE0) == 0xC0) n = 1, cp = c & 0x1Fu;
    else if ((c & 0xF0) == 0xE0) n = 2, cp = c & 0x0Fu;
    else if ((c & 0xF8) == 0xF0) n = 3, cp = c & 0x07u;
    else return false;
    if (i + n >= s.size()) return false;
    for (size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3Fu);
    }
    if (cp < kLeast[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n + 1;
  }
  return true;
}

/// The name of the positional number `index` in a usage line ("floor X Y LENGTH" -> LENGTH).
std::string numberName(const char* usage, size_t index) {
  std::istringstream words(usage);
  std::string w;
  for (size_t i = 0; i <= index + 1; ++i)
    if (!(words >> w)) w.clear();
  w.erase(std::remove_if(w.begin(), w.end(), [](char c) { return c == '[' || c == ']'; }), w.end());
  const bool named = !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return std::isupper(static_cast<unsigned char>(c)); });
  return named ? w : "number " + std::to_string(index + 1);
}

// ---- the element kinds: a new kind is one row here and its builder in the compiler ----

struct ElementKind {
  const char* name;
  size_t numbers;    ///< positional numbers it needs at least
  const char* usage;
  size_t sizes;      ///< the numbers after X Y that are sizes (a length, a radius, a count)
  const char* (*check)(const LevelElement&);  ///< the kind's own rule: what is wrong, or null
  void (Compiler::*compile)(const LevelElement&);
};

const char* noRule(const LevelElement&) { return nullptr; }

const char* rampRule(const LevelElement& e) {
  float angle = e.numbers[3];
  return std::abs(angle) > 0.0f && std::abs(angle) < 60.0f ? nullptr : "a ramp's angle must be between -60 and 60 degrees and not 0";
}

const char* moverRule(const LevelElement& e) {
  return e.path.size() < 2 ? "a mover needs at least two way-points after 'path'" : nullptr;
}

const char* rotatorRule(const LevelElement& e) {
  return e.path.empty() ? "a rotator needs at least one angle after 'angles'" : nullptr;
}

const char* ballRule(const LevelElement& e) { return e.hasRelease ? nullptr : "a ball needs 'release X'"; }

const char* coinsRule(const LevelElement& e) {
  float count = e.numbers[2];
  return count < 1.0f || count > kMostCoins || count != std::floor(count) ? "the coin count must be a whole number from 1 to 100"
                                                                          : nullptr;
}

const char* hintRule(const LevelElement& e) {
  float n = e.numbers[2];
  return n < 1.0f || n > 9.0f || n != std::floor(n) ? "a hint number is one digit, 1 to 9" : nullptr;
}

const ElementKind kKinds[] = {
    {"floor", 3, "floor X Y LENGTH [top] [thick T]", 1, noRule, &Compiler::floor},
    {"ramp", 4, "ramp X Y LENGTH ANGLE [top] [thick T]", 1, rampRule, &Compiler::ramp},
    {"block", 4, "block X Y WIDTH HEIGHT", 2, noRule, &Compiler::block},
    {"spikes", 2, "spikes X Y [COUNT]", 1, noRule, &Compiler::spikes},
    {"mover", 3, "mover X Y LENGTH [top|block] [thick T] [speed S] path DX,DY[,SPEED] ...", 1, moverRule, &Compiler::mover},
    {"rotator", 3, "rotator X Y LENGTH [block] [thick T] [pivot P] [angle A] [startm X] angles Z,SPEED ...", 1, rotatorRule,
     &Compiler::rotator},
    {"ball", 2, "ball X Y [RADIUS] release X", 1, ballRule, &Compiler::ball},
    {"seesaw", 3, "seesaw X Y LENGTH [limit DEGREES]", 1, noRule, &Compiler::seesaw},
    {"coins", 3, "coins X Y COUNT [dx D] [dy D] [arc H]", 0, coinsRule, &Compiler::coins},
    {"hint", 3, "hint X Y NUMBER", 0, hintRule, &Compiler::hint},
    {"relive", 2, "relive X Y", 0, noRule, &Compiler::relive},
    {"finish", 2, "finish X Y", 0, noRule, &Compiler::finish},
};

const ElementKind* findKind(std::string_view name) {
  for (const ElementKind& k : kKinds)
    if (name == k.name) return &k;
  return nullptr;
}

void Compiler::add(const LevelElement& e) {
  if (const ElementKind* kind = findKind(e.kind)) (this->*kind->compile)(e);
}

// Options any element may carry: a flag ("top"), a number ("thick 0.5") or both ("startm 12").
struct Option {
  const char* name;
  bool LevelElement::*flag;
  float LevelElement::*number;
  Range range;
};

const Option kOptions[] = {
    {"top", &LevelElement::top, nullptr, Range::Size},
    {"block", &LevelElement::deadly, nullptr, Range::Size},
    {"thick", nullptr, &LevelElement::thick, Range::Size},
    {"speed", nullptr, &LevelElement::speed, Range::Size},
    {"release", &LevelElement::hasRelease, &LevelElement::release, Range::Position},
    {"startm", &LevelElement::hasStartm, &LevelElement::startmX, Range::Position},
    {"angle", nullptr, &LevelElement::angle0, Range::Offset},
    {"pivot", nullptr, &LevelElement::pivot, Range::Offset},
    {"dx", nullptr, &LevelElement::dx, Range::Offset},
    {"dy", nullptr, &LevelElement::dy, Range::Offset},
    {"arc", nullptr, &LevelElement::arc, Range::Offset},
    {"limit", nullptr, &LevelElement::limit, Range::Offset},
};

// Options that take every word after them as a list of points.
struct ListOption {
  const char* name;
  size_t fewest, most;  ///< numbers per point
  const char* shape;
  Range ranges[3];      ///< of each number of a point
};

const ListOption kLists[] = {
    {"path", 2, 3, "DX,DY or DX,DY,SPEED", {Range::Position, Range::Position, Range::Size}},
    {"angles", 2, 2, "Z,SPEED", {Range::Offset, Range::Offset, Range::Offset}},
};

}  // namespace

LevelSource parseLevel(std::string_view text, const std::string& file) {
  LevelSource level;
  level.file = file;
  std::istringstream in{std::string(text)};
  std::string raw;
  int lineNo = 0;
  auto fail = [&](const std::string& what) -> void { throw eng::DataError(file + ":" + std::to_string(lineNo) + ": " + what); };
  while (std::getline(in, raw)) {
    ++lineNo;
    if (!validUtf8(raw)) fail("the line is not valid UTF-8");
    if (size_t hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string s; words >> s;) w.push_back(s);
    if (w.empty()) continue;
    if (w[0] == "name") {
      if (w.size() != 2) fail("name needs one word");
      // The name is the map's file name: letters, digits, '_' and '-' only, so that it cannot
      // lead the compiler out of the map folder.
      const bool plain = w[1].size() <= 64 && std::all_of(w[1].begin(), w[1].end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
      });
      if (!plain) fail("a name is up to 64 letters, digits, '_' or '-'");
      level.name = w[1];
      continue;
    }
    if (w[0] == "note") {
      size_t at = raw.find("note") + 4;
      level.note = raw.substr(raw.find_first_not_of(" \t", at) == std::string::npos ? raw.size() : raw.find_first_not_of(" \t", at));
      while (!level.note.empty() && std::isspace(static_cast<unsigned char>(level.note.back()))) level.note.pop_back();
      continue;
    }
    if (w[0] == "kill") {
      if (w.size() != 2 || !parseFloat(w[1], level.killY)) fail("kill needs one number: the kill floor's top y");
      if (std::string wrong = outOfRange("the kill floor's y", level.killY, Range::Position); !wrong.empty()) fail(wrong);
      level.killGiven = true;
      continue;
    }
    const ElementKind* kind = findKind(w[0]);
    if (!kind) fail("unknown element '" + w[0] + "'");
    LevelElement e;
    e.kind = w[0];
    e.line = lineNo;
    size_t i = 1;
    for (float v = 0.0f; i < w.size() && parseFloat(w[i], v); ++i) e.numbers.push_back(v);
    if (e.numbers.size() < kind->numbers) fail("too few numbers; use: " + std::string(kind->usage));
    if (level.elements.size() >= kMostElements) fail("too many elements: a level holds at most " + std::to_string(kMostElements));
    for (size_t k = 0; k < e.numbers.size(); ++k) {
      const Range range = k >= 2 && k < 2 + kind->sizes ? Range::Size : Range::Position;
      if (std::string wrong = outOfRange(numberName(kind->usage, k), e.numbers[k], range); !wrong.empty()) fail(wrong);
    }
    for (; i < w.size(); ++i) {
      const std::string& o = w[i];
      auto option = std::find_if(std::begin(kOptions), std::end(kOptions), [&](const Option& k) { return o == k.name; });
      if (option != std::end(kOptions)) {
        if (option->flag) e.*option->flag = true;
        if (option->number) {
          if (i + 1 >= w.size() || !parseFloat(w[i + 1], e.*option->number)) fail("'" + o + "' needs a number");
          if (std::string wrong = outOfRange("'" + o + "'", e.*option->number, option->range); !wrong.empty()) fail(wrong);
          ++i;
        }
        continue;
      }
      auto list = std::find_if(std::begin(kLists), std::end(kLists), [&](const ListOption& k) { return o == k.name; });
      if (list == std::end(kLists)) fail("unknown option '" + o + "' for " + e.kind + "; use: " + kind->usage);
      for (++i; i < w.size(); ++i) {
        std::vector<float> p;
        if (!parseList(w[i], p) || p.size() < list->fewest || p.size() > list->most)
          fail("'" + w[i] + "' is not " + list->shape);
        for (size_t k = 0; k < p.size(); ++k)
          if (std::string wrong = outOfRange("'" + w[i] + "'", p[k], list->ranges[k]); !wrong.empty()) fail(wrong);
        if (e.path.size() >= kMostPoints) fail("too many points after '" + o + "' (at most " + std::to_string(kMostPoints) + ")");
        e.path.push_back(std::move(p));
      }
    }
    if (const char* wrong = kind->check(e)) fail(wrong);
    level.elements.push_back(std::move(e));
  }
  if (level.name.empty()) {
    std::string stem = file;
    if (size_t slash = stem.find_last_of("/\\"); slash != std::string::npos) stem = stem.substr(slash + 1);
    if (size_t dot = stem.find('.'); dot != std::string::npos) stem = stem.substr(0, dot);
    level.name = stem;
  }
  return level;
}

std::string compileLevel(const LevelSource& level) { return Compiler(level).run(); }

float finishX(const LevelSource& level) {
  for (const LevelElement& e : level.elements)
    if (e.kind == "finish") return e.numbers[0];
  return 0.0f;
}
