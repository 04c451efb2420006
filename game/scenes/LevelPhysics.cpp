/*
 * On awake, hands the gravity field to the engine's physics world.
 */
#include "scenes/LevelPhysics.h"

#include "eng/Engine.h"
#include "eng/Physics.h"

void LevelPhysics::awake() { eng::Engine::get().physics().setGravity(gravity); }
