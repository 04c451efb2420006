#include "elements/PointMove.h"

#include "eng/Engine.h"
#include "eng/Error.h"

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
    speedList[static_cast<size_t>(i)] = c->localScale().length();
    moveList[static_cast<size_t>(i)] = c->position();
  }
  index = 0;
  addInx = 1;
  isPlay = false;
  far.measure(*node());
}

void PointMove::update() {
  if (!isPlay || !point) return;
  eng::Vec3 target = moveList[static_cast<size_t>(index)];
  if (eng::Vec3::distance(moveP, target) > 0.0f) {
    moveP = eng::Vec3::moveTowards(moveP, target, speedList[static_cast<size_t>(index)] * eng::Time::deltaTime());
  } else {
    index += addInx;
    int count = point->childCount();
    if (addInx >= 1 && index >= count) {
      addInx = -1;
      index = count - 2;
    }
    if (addInx <= 0 && index < 0) {
      index = 1;
      addInx = 1;
    }
  }
  if (far.write(moveP.x)) node()->setPosition(moveP);
}

void PointMove::play() { isPlay = true; }

void PointMove::revive() {
  node()->setPosition(oldP);
  far.wrote(oldP.x);
  moveP = oldP;
  isPlay = true;
  index = 0;
  addInx = 1;
}
