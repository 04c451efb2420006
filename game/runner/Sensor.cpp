/*
 * Turns trigger contacts with "Normal" surfaces into the runner's forward drive. touchesSide()
 * reads the surface's box, angle and scale, getOtherP() builds its key points, getPlayerP() picks
 * the ball's probe point and isIn() compares them, true meaning side contact. onTriggerEnter()
 * only takes the drive away, onTriggerStay() sets it either way, and onTriggerExit() gives it
 * back.
 */
#include "runner/Sensor.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "eng/FloatText.h"
#include "eng/Log.h"
#include "eng/Node.h"
#include "eng/Physics.h"
#include "runner/RoleManager.h"

namespace {

// Tolerance of the top-face line test: a probe this close below the face still stands on it.
constexpr float kOnFaceTolerance = 0.01f;

}  // namespace

float Sensor::getH(eng::Vec3 size, float tanz) {
  if (tanz == 0.0f) return 0.0f;
  return size.y * std::cos(std::fabs(tanz));
}

float Sensor::getW(eng::Vec3 size, float tanz) {
  if (tanz == 0.0f) return 0.0f;
  return size.y * std::sin(std::fabs(tanz));
}

Sensor::Points Sensor::getOtherP(eng::Vec3 _centreP, eng::Vec3 _otherSize, float _addH, float _addW) {
  const float cx = _centreP.x;
  const float cy = _centreP.y;
  const float cz = _centreP.z;
  const float hw = _otherSize.x / 2.0f;
  const float hh = _otherSize.y / 2.0f;
  return Points{
      eng::Vec3{cx - hw, cy - hh + _addH, cz},
      eng::Vec3{cx + hw - _addW, cy + hh, cz},
      eng::Vec3{cx - hw + _addW, cy - hh, cz},
      eng::Vec3{cx + hw, cy + hh - _addH, cz},
  };
}

eng::Vec3 Sensor::getPlayerP(const PlayerShape& _player, float angle, [[maybe_unused]] bool up) {
  const eng::Vec3 p = _player.p;
  if (angle > 0.0f) {
    // The face's normal is (-sin, cos), so half the ball's size against it gives the point nearest
    // the face. At 45 degrees and size 2 that is (0.71, -0.71) from the ball's centre.
    return {p.x + (_player.bx / 2.0f) * std::sin(angle) + _player.ox,
            p.y - (_player.by / 2.0f) * std::cos(angle) + _player.oy, p.z};
  }
  if (angle < 0.0f) {
    // Reached only by signed angles; reported angles are never negative.
    return {p.x + (_player.bx / 2.0f) * std::sin(-angle), p.y + (_player.by / 2.0f) * std::cos(angle), p.z};
  }
  return {p.x, p.y - _player.by / 2.0f, p.z};
}

bool Sensor::isIn(const Points& otherPList, float angles, const PlayerShape& player, float sensorY) {
  const eng::Vec3& p0 = otherPList[0];
  const eng::Vec3& p1 = otherPList[1];
  const eng::Vec3& p2 = otherPList[2];
  const eng::Vec3& p3 = otherPList[3];
  if (angles > 0.0f) {
    const eng::Vec3 v = getPlayerP(player, angles, true);
    if (v.x <= p0.x || v.x >= p1.x) return true;
    // Height of the face line at the probe's x, measured back from P1, less the probe's y. With P1
    // at (4, 3), a tangent of 0.5 and the probe at (2, 1.5), the line is at 2 and d is 0.5: side
    // contact. With the probe at y 2.2, d is -0.2 and the runner stands.
    const float d = p1.y - (p1.x - v.x) * std::tan(angles) - v.y;
    return d > kOnFaceTolerance;
  }
  if (angles < 0.0f) {
    const eng::Vec3 v = getPlayerP(player, angles, true);
    if (!(v.x > p2.x && v.x < p3.x)) return true;
    const float lineY = p3.y + (p3.x - v.x) * std::tan(-angles);
    return v.y > lineY;
  }
  const float x = getPlayerP(player, 0.0f, true).x;
  if (x <= p0.x || x >= p1.x) return true;
  return sensorY == p0.y;
}

Sensor::PlayerShape Sensor::shapeOf(const RoleManager& role) {
  PlayerShape shape;
  const eng::Node* n = role.node();
  shape.p = n->position();
  // Without a sphere collider the sizes and offsets stay 0, which makes the probe the node's own
  // position.
  if (const auto* ball = n->getComponent<eng::SphereCollider>()) {
    const eng::Bounds b = ball->bounds();
    shape.bx = b.size.x;
    shape.by = b.size.y;
    shape.ox = ball->center.x;
    shape.oy = ball->center.y;
  }
  return shape;
}

std::optional<bool> Sensor::touchesSide(const eng::Collider& other, const RoleManager& role, float sensorY,
                                        float* angleDegrees) {
  const auto* box = dynamic_cast<const eng::BoxCollider*>(&other);
  // Another kind of collider still counts when its node also carries a box.
  if (!box) box = other.node()->getComponent<eng::BoxCollider>();
  if (!box) return std::nullopt;
  const eng::Node* surface = box->node();
  const float degrees = eng::normalizeDegrees(surface->eulerAngles().z);
  if (angleDegrees) *angleDegrees = degrees;
  const float a = degrees * eng::kDegToRad;
  // This is the box's unrotated size, while bounds.size below is that of the rotated box. A 10 by
  // 2 box at 30 degrees around the origin has bounds of 9.66 by 6.73, h 1.73 and w 1, so P0 is
  // (-4.83, -1.63) and P1 is (3.83, 3.37).
  const eng::Vec3 size = eng::Vec3::scale(surface->lossyScale(), box->size);
  const float h = getH(size, a);
  const float w = getW(size, a);
  const eng::Bounds bounds = box->bounds();
  const Points points = getOtherP(surface->position(), bounds.size, h, w);
  return isIn(points, a, shapeOf(role), sensorY);
}

bool Sensor::isNormal(const eng::Collider& other) {
  // A substring match, so a name such as "Normal (1)" passes too.
  return other.node() && other.node()->name().find(TYPE_NORMAL) != std::string::npos;
}

void Sensor::findPlayer() {
  eng::Node* parent = node()->parent();
  player = parent ? parent->getComponent<RoleManager>() : nullptr;
}

void Sensor::onTriggerEnter(eng::Collider& other) {
  if (!isNormal(other)) return;
  findPlayer();
  RoleManager* role = player.get();
  if (!role) return;
  float degrees = 0.0f;
  const std::optional<bool> side = touchesSide(other, *role, node()->position().y, &degrees);
  // No box and standing on top both leave the drive as it is.
  if (!side || !*side) return;
  std::array<char, 64> line{};
  const char prefix[] = "ddddddddddddddddddddddddddd11";
  std::memcpy(line.data(), prefix, sizeof(prefix) - 1);
  char* end = line.data() + sizeof(prefix) - 1;
  if (char* e = eng::formatFloat(end, line.data() + line.size(), degrees)) end = e;
  eng::Debug::log(std::string_view(line.data(), static_cast<size_t>(end - line.data())));
  role->Controlled(false);
  role->setVelocityZero();
}

void Sensor::onTriggerStay(eng::Collider& other) {
  if (!isNormal(other)) return;
  findPlayer();
  RoleManager* role = player.get();
  if (!role) return;
  const std::optional<bool> side = touchesSide(other, *role, node()->position().y, nullptr);
  if (side) role->Controlled(!*side);
}

void Sensor::onTriggerExit(eng::Collider& other) {
  if (!isNormal(other)) return;
  if (!player) findPlayer();
  // No geometry is tested here: once the overlap ends, no further stay call for this surface would
  // restore the drive.
  if (RoleManager* role = player.get()) role->Controlled(true);
}
