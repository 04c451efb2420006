/*
 * Walks a node back and forth along its way-points. start() copies their positions and speeds into
 * moveList and speedList, update() moves moveP one frame at a time through advance(), and
 * missedUpdates() replays slept frames through the same function. moveP is the true position; the
 * node itself may lag behind it while far away.
 */
#include "elements/PointMove.h"

#include <algorithm>

#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Scene.h"

void PointMove::start() {
  oldP = node()->position();
  moveP = oldP;
  point = node()->findChild("point");
  // Fewer than two way-points would send the ping-pong outside the list.
  if (!point || point->childCount() < 2)
    throw eng::DataError("PointMove: '" + node()->name() + "' needs a child \"point\" with at least two way-points");
  int n = point->childCount();
  moveList.assign(static_cast<size_t>(n), eng::Vec3{});
  speedList.assign(static_cast<size_t>(n), 0.0f);
  for (int i = 0; i < n; ++i) {
    eng::Node* c = point->child(i);
    // The scale is read as a speed: (3, 4, 0) gives 5 units per second.
    speedList[static_cast<size_t>(i)] = c->localScale().length();
    moveList[static_cast<size_t>(i)] = c->position();
  }
  index = 0;
  addInx = 1;
  isPlay = false;
  far.measure(*node());
  sleeps = far.alone();
  if (sleeps) {
    // Its whole travel: it only ever moves between where it starts and its way-points.
    float lo = oldP.x, hi = oldP.x;
    for (const eng::Vec3& p : moveList) {
      lo = std::min(lo, p.x);
      hi = std::max(hi, p.x);
    }
    node()->scene()->sleepWhileFar(*this, lo - far.extent(), hi + far.extent(), FarMover::kSlack);
  }
}

void PointMove::update() {
  if (!isPlay) return;
  const eng::Node* p = point.get();
  if (!p) return;
  advance(eng::Time::deltaTime(), p->childCount());
  // moveP has advanced even when the write is skipped, so the next write puts the node in the
  // right place.
  if (sleeps || far.write(moveP.x)) node()->setPosition(moveP);
}

void PointMove::missedUpdates(float deltaTime, uint32_t frames) {
  const eng::Node* p = point.get();
  if (!p) return;
  const int count = p->childCount();
  for (uint32_t f = 0; f < frames && isPlay; ++f) advance(deltaTime, count);
}

// One frame of travel (`count`: the way-points under "point").
void PointMove::advance(float deltaTime, int count) {
  eng::Vec3 target = moveList[static_cast<size_t>(index)];
  if (eng::Vec3::distance(moveP, target) > 0.0f) {
    moveP = eng::Vec3::moveTowards(moveP, target, speedList[static_cast<size_t>(index)] * deltaTime);
  } else {
    // Arriving costs a frame without movement. With three way-points the index runs 0, 1, 2, 1, 0,
    // 1: reaching 3 turns it back to 1, and reaching -1 turns it forward to 1.
    index += addInx;
    if (addInx >= 1 && index >= count) {
      addInx = -1;
      index = count - 2;
    }
    if (addInx <= 0 && index < 0) {
      index = 1;
      addInx = 1;
    }
  }
}

void PointMove::play() {
  // Must precede isPlay = true, because missedUpdates() advances only while isPlay is set; frames
  // missed at rest must not count as travel.
  if (eng::Scene* scene = node()->scene()) scene->catchUp(*this);
  isPlay = true;
}

void PointMove::revive() {
  if (eng::Scene* scene = node()->scene()) scene->dropMissed(*this);
  node()->setPosition(oldP);
  far.wrote(oldP.x);
  moveP = oldP;
  isPlay = true;
  index = 0;
  addInx = 1;
}
