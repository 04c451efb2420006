/*
 * Builds the worn skin's effect set and trail, then plays effects from that set by name.
 * playByName() records the effect in playName and playPa, and update() clears both when it
 * finishes, which also lifts the lock that "end" places on further calls.
 */
#include "feedback/ParticleManage.h"

#include "data/GameData.h"
#include "data/RoleData.h"
#include "data/UserInfo.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Log.h"
#include "eng/Resources.h"
#include "eng/Template.h"

namespace {

eng::Node* createUnder(const std::string& path, eng::Node* parent, const char* what) {
  const eng::Template* t = eng::Engine::get().resources().loadTemplate(path);
  // A missing template stops the start with an error, so later code need not cope with a
  // half-built skin.
  if (!t) throw eng::DataError(path + ".json: the skin's " + what + " template is missing");
  return eng::instantiate(*t, parent);
}

}  // namespace

void ParticleManage::start() {
  _instance = this;
  userData::UserInfo* user = comm::GameData::Userinfo();
  if (!user) throw eng::DataError("ParticleManage: no progress record to read the worn skin from");
  RoleData* role = user->RoleData();
  particleRole = createUnder(role->particle, node(), "particle");
  trail = createUnder(role->trail, node(), "trail");
  stopAll();
}

void ParticleManage::stopAll() {
  eng::Node* set = particleRole.get();
  if (!set) return;
  for (int i = 0; i < set->childCount(); ++i) set->child(i)->setActive(false);
}

void ParticleManage::playByName(std::string_view name) {
  // The lock also refuses a second "end". It lasts until update() resets playName, which never
  // happens for a looping system.
  if (playName && *playName == END) return;
  eng::Node* set = particleRole.get();
  eng::Node* effect = set ? set->findChild(name) : nullptr;
  eng::ParticleSystem* system = effect ? effect->getComponent<eng::ParticleSystem>() : nullptr;
  if (!system) {
    eng::Debug::log("ParticleManage: the effect set has no particle effect \"" + std::string(name) + "\"");
    return;
  }
  // Other effects may overlap: "eat" started during "run" leaves "run" visible, but only "eat" is
  // watched from then on.
  if (name == END || name == DIE) stopAll();
  playName = std::string(name);
  effect->setActive(true);
  playPa = system;
  system->rewind();
  system->play();
}

void ParticleManage::update() {
  eng::ParticleSystem* system = playPa.get();
  if (!system) return;
  if (system->loop || system->isEmitting() || !system->isStopped()) return;
  eng::Debug::log("Particle play over");
  system->stop();
  playName.reset();
  playPa.reset();
}

void ParticleManage::onDestroy() {
  if (eng::Node* n = particleRole.get()) eng::destroy(n);
  if (eng::Node* n = trail.get()) eng::destroy(n);
  // A later start() may have put another instance here, and that one must stay.
  if (_instance == this) _instance = nullptr;
}
