/*
 * Shifts a background node along x against the runner.
 */
#include "runner/CloudCam.h"

void CloudCam::start() {
  if (eng::Node* r = role.get()) cp = node()->position() - r->position();
}

void CloudCam::fixedUpdate() {
  eng::Node* r = role.get();
  if (!r) return;
  const eng::Vec3 current = node()->position();
  // With an offset of 10, a runner at 3 puts the node at 7.
  node()->setPosition({cp.x - r->position().x, current.y, current.z});
}
