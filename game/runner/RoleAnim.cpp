/*
 * Switches the skin's animation by state name, fires the effects of the new state and chains what
 * follows. play() remembers the name; update() waits until the animator has played that state
 * through, then over1() goes from ground to running or tells RoleManager that a jump or the death
 * is over.
 */
#include "runner/RoleAnim.h"

#include "feedback/AudioManage.h"
#include "feedback/ParticleManage.h"
#include "feedback/VibratorManage.h"
#include "runner/RoleManager.h"

void RoleAnim::awake() { findAnimator(); }

void RoleAnim::start() { findAnimator(); }

void RoleAnim::findAnimator() {
  if (!roleAnim) roleAnim = node()->getComponent<eng::Animator>();
}

void RoleAnim::play(std::string_view name) {
  // Once dead, further states are refused until reliveRole() empties the name.
  if (playing(DIE)) return;
  if (!playName) playName.emplace().reserve(16);
  playName->assign(name);
  if (eng::Animator* anim = roleAnim.get()) anim->play(name);

  AudioManage* audio = AudioManage::Instance();
  ParticleManage* particles = ParticleManage::Instance();
  if (name == DIE) {
    if (audio) audio->playSound("m6");
    utils::VibratorManage::startVi(20);
    if (particles) particles->playByName("die");
  } else if (name == JUMP) {
    if (audio) audio->playSound("m5");
  } else if (name == DOWN) {
    if (particles) particles->stopAll();
  } else if (name == GROUND) {
    if (particles) particles->playByName("ground");
  } else if (name == RUN) {
    if (particles) particles->playByName("run");
  }
}

void RoleAnim::update() {
  // Running and falling have no end to wait for; they last until another play().
  if (!playName || playing(RUN) || playing(DOWN)) return;
  eng::Animator* anim = roleAnim.get();
  if (!anim) return;
  const eng::AnimStateInfo info = anim->currentState();
  // The name check keeps the end of an earlier animation from counting for the new state.
  if (info.is(*playName) && info.normalizedTime > 1.0f) over1();
}

void RoleAnim::over1() {
  if (playing(GROUND)) {
    play(RUN);
    return;
  }
  RoleManager* role = RoleManager::Instance();
  if (!role) return;
  if (playing(DIE)) {
    role->onDieOver();
  } else if (playing(JUMP) || playing(AIRHIKE)) {
    role->onJumpOver();
  }
}

void RoleAnim::reliveRole() {
  if (playName) {
    playName->clear();
  } else {
    playName.emplace();
  }
}

bool RoleAnim::IsplayName(std::string_view name) const {
  eng::Animator* anim = roleAnim.get();
  return anim && anim->currentState().is(name);
}
