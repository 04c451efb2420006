/*
 * Holds a ball still until it is armed and the runner passes its marker, then hands it to gravity.
 * start() records both positions and must run before play(), since it clears the armed flag.
 */
#include "elements/BlockBallItem.h"

#include "elements/RunnerProbe.h"
#include "eng/Error.h"
#include "eng/Node.h"

void BlockBallItem::start() {
  isPlay = false;
  eng::Node* marker = node()->findChild("start");
  if (!marker) throw eng::DataError("BlockBallItem: '" + node()->name() + "' has no child \"start\"");
  startP = marker->position();
  oldP = node()->position();
  rig = node()->getComponent<eng::RigidBody>();
  if (!rig) throw eng::DataError("BlockBallItem: '" + node()->name() + "' has no RigidBody");
  rig->setUseGravity(false);
}

void BlockBallItem::update() {
  if (!isPlay || !rig) return;
  eng::Vec3 runner{};
  if (!RunnerProbe::position(runner)) return;
  if (runner.x < startP.x) return;
  if (!rig->useGravity()) rig->setUseGravity(true);
}

void BlockBallItem::play() { isPlay = true; }

// Because isPlay stays set, update() drops the ball again once the runner is at or past startP.x.
void BlockBallItem::revive() {
  if (!rig) return;
  rig->setUseGravity(false);
  rig->setVelocity(eng::Vec3{});
  node()->setPosition(oldP);
}
