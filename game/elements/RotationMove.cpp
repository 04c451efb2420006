#include "elements/RotationMove.h"

#include <algorithm>

#include "elements/RunnerProbe.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/FloatText.h"
#include "eng/Scene.h"

namespace {

bool parseNumber(std::string_view text, float& out) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() == '+') return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) return false;  // no exponents, no "inf"
  return eng::parseFloat(text, out);
}

}  // namespace

bool RotationMove::parseAngleName(std::string_view name, float& z, float& speed) {
  size_t first = name.find('_');
  if (first == std::string_view::npos) return false;
  std::string_view rest = name.substr(first + 1);
  size_t second = rest.find('_');
  std::string_view speedText = second == std::string_view::npos ? rest : rest.substr(0, second);
  float zValue = 0.0f;
  float speedValue = 0.0f;
  if (!parseNumber(name.substr(0, first), zValue) || !parseNumber(speedText, speedValue)) return false;
  z = zValue;
  speed = speedValue;
  return true;
}

void RotationMove::start() {
  startm = node()->findChild("startm");
  if (startm) startP = startm->position();
  oldR = node()->localEulerAngles();
  moveR = oldR;
  point = node()->findChild("rotation");
  if (!point || point->childCount() < 1)
    throw eng::DataError("RotationMove: '" + node()->name() + "' needs a child \"rotation\" with at least one angle node");
  int n = point->childCount();
  moveList.assign(static_cast<size_t>(n), eng::Vec3{});
  speedList.assign(static_cast<size_t>(n), 0.0f);
  for (int i = 0; i < n; ++i) {
    eng::Node* c = point->child(i);
    float z = 0.0f;
    float speed = 0.0f;
    if (!parseAngleName(c->name(), z, speed))
      throw eng::DataError("RotationMove: angle node '" + c->name() + "' of '" + node()->name() +
                           "' is not named \"<z>_<speed>\"");
    eng::Vec3 e = c->localEulerAngles();
    speedList[static_cast<size_t>(i)] = speed;
    moveList[static_cast<size_t>(i)] = eng::Vec3{e.x, e.y, z};
  }
  index = 0;
  addInx = 1;
  isPlay = false;
  pivotX = node()->position().x;
  far.measure(*node());
  sleeps = far.alone();
  if (sleeps) {
    // One held by a marker is awake whenever the runner (a body) is near the marker, so the runner
    // passes the marker only while it is awake: asleep, the runner stays on one side of it.
    float lo = pivotX - far.extent(), hi = pivotX + far.extent();
    if (startm) {
      lo = std::min(lo, startP.x);
      hi = std::max(hi, startP.x);
    }
    node()->scene()->sleepWhileFar(*this, lo, hi, FarMover::kSlack);
  }
  markerHeld = heldByMarker();
}

bool RotationMove::heldByMarker() const {
  if (!startm) return false;
  eng::Vec3 runner{};
  // Without a runner there is nothing to wait for, so the marker keeps the rotator held.
  return !RunnerProbe::position(runner) || runner.x < startP.x;
}

void RotationMove::update() {
  if (!isPlay) return;
  const eng::Node* p = point.get();
  if (!p) return;
  markerHeld = heldByMarker();
  if (markerHeld) return;
  advance(eng::Time::deltaTime(), p->childCount());
  if (sleeps || far.write(pivotX)) node()->setLocalEulerAngles(moveR);
}

void RotationMove::missedUpdates(float deltaTime, uint32_t frames) {
  const eng::Node* p = point.get();
  if (!p || markerHeld) return;
  const int count = p->childCount();
  for (uint32_t f = 0; f < frames && isPlay; ++f) advance(deltaTime, count);
}

// One frame of turning (`count`: the angle nodes under "rotation").
void RotationMove::advance(float deltaTime, int count) {
  eng::Vec3 target = moveList[static_cast<size_t>(index)];
  if (eng::Vec3::distance(moveR, target) > 0.0f) {
    moveR = eng::Vec3::moveTowards(moveR, target, speedList[static_cast<size_t>(index)] * deltaTime);
  } else {
    index += addInx;
    if (addInx >= 1 && index >= count) {
      if (count >= 3) {
        addInx = -1;
        index = count - 2;
      } else {
        // A short list turns to each angle once and stops at the last one. The index stays on
        // that angle so that a later play() without revive() cannot read past the list.
        isPlay = false;
        index = count - 1;
      }
    }
    if (addInx <= 0 && index < 0) {
      index = 1;
      addInx = 1;
    }
  }
}

// Both read the marker anew: the runner may have been put elsewhere (a relive) meanwhile.
void RotationMove::play() {
  if (eng::Scene* scene = node()->scene()) scene->catchUp(*this);
  isPlay = true;
  markerHeld = heldByMarker();
}

void RotationMove::revive() {
  if (eng::Scene* scene = node()->scene()) scene->dropMissed(*this);
  node()->setLocalEulerAngles(oldR);
  far.wrote(pivotX);
  moveR = oldR;
  isPlay = true;
  index = 0;
  addInx = 1;
  markerHeld = heldByMarker();
}
