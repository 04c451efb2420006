/*
 * Shows one named child effect at a time. play() reveals the holder and the child, then update()
 * watches playPa and hides both again once a system that does not loop has stopped.
 */
#include "feedback/Particle.h"

#include "eng/Log.h"

void Particle::start() { node()->setActive(false); }

void Particle::stopAll() {
  for (int i = 0; i < node()->childCount(); ++i) node()->child(i)->setActive(false);
}

void Particle::play(std::string_view name) {
  eng::Node* effect = node()->findChild(name);
  eng::ParticleSystem* system = effect ? effect->getComponent<eng::ParticleSystem>() : nullptr;
  if (!system) {
    eng::Debug::log("Particle: '" + node()->name() + "' has no particle effect \"" + std::string(name) + "\"");
    return;
  }
  // Reached only after the lookup succeeded, so an unknown name leaves the current effect running.
  stopAll();
  playName = std::string(name);
  node()->setActive(true);
  playT = effect;
  effect->setActive(true);
  playPa = system;
  system->play();
}

void Particle::update() {
  eng::ParticleSystem* system = playPa.get();
  if (!system) return;
  if (system->loop || system->isEmitting() || !system->isStopped()) return;
  node()->setActive(false);
  system->rewind();
  system->stop();
  if (eng::Node* t = playT.get()) t->setActive(false);
  playPa.reset();
  playName.reset();
}
