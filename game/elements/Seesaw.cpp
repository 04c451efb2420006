#include "elements/Seesaw.h"

#include "eng/Error.h"

void Seesaw::start() {
  gameO = node()->findChild("Normal");
  if (!gameO) throw eng::DataError("Seesaw: '" + node()->name() + "' has no board child \"Normal\"");
  rig = gameO->getComponent<eng::RigidBody>();
  if (!rig) throw eng::DataError("Seesaw: the board of '" + node()->name() + "' has no RigidBody");
  oldR = gameO->localEulerAngles();
}

void Seesaw::revive() {
  if (!gameO || !rig) return;
  // The freeze keeps the physics from turning the board while its angle is rewritten.
  rig->setFreezeRotation(true);
  gameO->setLocalEulerAngles(oldR);
  rig->setFreezeRotation(false);
}
