/*
 * Routes Bullet's aligned allocations through the caller's allocate and release functions.
 */
#include <LinearMath/btAlignedAllocator.h>

#include "eng/Physics.h"

namespace eng {

void PhysicsWorld::setAllocator(void* (*allocate)(size_t bytes), void (*release)(void* block)) {
  btAlignedAllocSetCustom(allocate, release);
}

}  // namespace eng
