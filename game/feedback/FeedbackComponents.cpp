/*
 * Enters three feedback behaviours in the component registry under fixed names, together with the
 * operations and the single field that can be reached by name.
 */
#include "feedback/FeedbackComponents.h"

#include "eng/Reflect.h"
#include "feedback/AudioManage.h"
#include "feedback/Particle.h"
#include "feedback/ParticleManage.h"

void registerFeedbackComponents() {
  auto& r = eng::ComponentRegistry::instance();
  r.add<AudioManage>("AudioManage")
      .field("audiosource", &AudioManage::audiosource)
      .op("play", &AudioManage::play)
      .op("stopBgMusic", &AudioManage::stopBgMusic);
  r.add<ParticleManage>("ParticleManage").op("stopAll", &ParticleManage::stopAll);
  r.add<Particle>("Particle").op("stopAll", &Particle::stopAll);
}
