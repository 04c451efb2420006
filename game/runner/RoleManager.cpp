/*
 * Drives the runner through a level while the scene's startGo flag is set. update() turns touches
 * into jumps and settles collected coins; fixedUpdate() sets the forward speed, shapes the
 * vertical speed and moves the camera; collisions and triggers decide landing, falling, death,
 * coins, tutorial stops and the finish. The animation name held by RoleAnim doubles as the
 * movement state, so many branches compare it. Death and finish both clear startGo: after a death
 * the run resumes through reliveRole() and StartGame(), after a finish update() only waits for the
 * flag animation before changing scene.
 */
#include "runner/RoleManager.h"

#include <algorithm>
#include <string>

#include "data/GameData.h"
#include "data/RoleData.h"
#include "data/UserInfo.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Resources.h"
#include "eng/Scene.h"
#include "eng/Template.h"
#include "feedback/AudioManage.h"
#include "feedback/ParticleManage.h"
#include "feedback/VibratorManage.h"
#include "panels/FailBox.h"
#include "panels/GameUIBox.h"
#include "panels/NoviceManager.h"
#include "runner/ResetTimeScale.h"
#include "runner/RoleAnim.h"
#include "runner/RunRecorder.h"
#include "scenes/GameScene.h"
#include "services/AdManager.h"

namespace {

// Scales per-step amounts to a 60 Hz step: a 0.02 s step gives k = 1.2, a slowed 0.002 s step
// gives 0.12.
constexpr float kStepFactor = 60.0f;

void playSound(const char* id) {
  if (AudioManage* audio = AudioManage::Instance()) audio->playSound(id);
}

void playParticle(const char* name) {
  if (ParticleManage* particles = ParticleManage::Instance()) particles->playByName(name);
}

void resetTime() {
  eng::Time::setTimeScale(1.0f);
  eng::Time::setFixedDeltaTime(RoleManager::NOVICE_TIME);
}

}  // namespace

bool RoleManager::startGo() {
  GameScene* scene = GameScene::Instance();
  return scene && scene->startGo;
}

// A substring match, so one name can carry several tags: "NormalTop" counts as both "Normal" and
// "Top".
bool RoleManager::named(const eng::Node* n, std::string_view tag) {
  return n && n->name().find(tag) != std::string::npos;
}

// The view points into RoleAnim's own string, so it must not be kept across a play() or
// reliveRole(). It is empty before the first play.
std::string_view RoleManager::playName() const {
  const RoleAnim* a = roleAnim.get();
  return a && a->playName ? std::string_view(*a->playName) : std::string_view();
}

void RoleManager::awake() { _instance = this; }

void RoleManager::start() {
  _instance = this;
  isDie = false;
  goldAnimList.clear();
  goldAnimList.reserve(64);
  character = node()->getComponent<eng::RigidBody>();

  userData::UserInfo* user = comm::GameData::Userinfo();
  const RoleData* skin = user ? user->RoleData() : nullptr;
  if (!skin) throw eng::DataError("RoleManager: no skin chosen (progress record missing)");
  const eng::Template* model = eng::Engine::get().resources().loadTemplate(skin->anim);
  if (!model) throw eng::DataError(skin->anim + ".json: skin model not found (skin '" + skin->roleid + "')");
  // Without a roledata node the model hangs directly under the runner.
  eng::Node* parent = roledata ? roledata.get() : node();
  eng::Node* instance = eng::instantiate(*model, parent);
  gameRole = instance;
  roleAnim = instance->getComponent<RoleAnim>();
  if (!roleAnim) throw eng::DataError(skin->anim + ".json: the skin model has no RoleAnim");

  if (eng::Node* panel = instancePanel.get()) panel->setActive(false);
  // Only the height offset is taken from the scene; x and z keep their tuned values.
  if (eng::Node* camera = cam.get()) D_VALUE.y = camera->position().y - node()->position().y;
}

void RoleManager::onDestroy() {
  if (_instance == this) _instance = nullptr;
}

void RoleManager::update() {
  if (startGo()) {
    if (eng::Input::pointerDown()) {
      OnDown();
    } else if (eng::Input::pointerUp()) {
      OnUp();
    }
    UpdateGold();
  } else if (endFlag) {
    checkEnd();
  }
}

void RoleManager::OnDown() {
  dowN = 0;
  // jumpNum goes on counting past 2, but a third touch returns before it changes the speed or
  // marks the touch as held. Landing sets it back to 0.
  const int before = jumpNum;
  ++jumpNum;
  if (jumpNum > 2) return;
  if (RoleAnim* a = roleAnim.get()) a->play(before == 0 ? RoleAnim::JUMP : RoleAnim::AIRHIKE);
  if (controlled) {
    const float vx = character ? character->velocity().x : 0.0f;
    // The vertical speed is replaced, not added to, so the second jump gives the full 7 units/s
    // even in the middle of a fall.
    setVelocity(vx, jumpNum == 1 ? JUMP_SPEEDY : JUMP_SPEEDY2, 0.0f);
  } else {
    setVelocity(0.0f, JUMP_SPEEDY3, 0.0f);
  }
  isMouseDown = true;
  eng::Node* panel = instancePanel.get();
  // Jumping during a tutorial stop closes the hint and starts the return to normal speed without
  // waiting for the trigger to be left.
  if (panel && panel->activeSelf()) {
    panel->setActive(false);
    startRoutine(ResetTimeScale());
  }
}

void RoleManager::OnUp() {
  dowN = 0;
  isMouseDown = false;
}

// The forward speed goes to the body first, because updateDown() reads the velocity back and
// changes only its vertical part.
void RoleManager::fixedUpdate() {
  if (!startGo() || isDie) return;
  eng::RigidBody* body = character.get();
  if (!body) return;
  if (controlled) {
    newVelocity = body->velocity();
    const std::string_view state = playName();
    float forward = XSPEED;
    if (state == RoleAnim::DOWN) {
      forward = XSPEED_LAND;
    } else if (state == RoleAnim::JUMP || state == RoleAnim::AIRHIKE) {
      forward = XSPEED_JUMP;
    }
    body->setVelocity({forward, newVelocity.y, newVelocity.z});
  }
  updateDown();
  UpdateCam();
}

void RoleManager::updateDown() {
  eng::RigidBody* body = character.get();
  newVelocity = body->velocity();
  const float k = eng::Time::deltaTime() * kStepFactor;
  float vy = newVelocity.y;
  // Extra drag on the way up, whether the touch is held or not: 0.24 units/s per 0.02 s step.
  if (vy > 0.0f) vy -= k * ASSIST_G;
  if (isMouseDown) {
    ++dowN;
    // With the defaults, held steps 11 to 19 add 0.24 each, which cancels the drag while rising.
    // From step 20 the hold instead speeds up the fall by 0.12 per step, until it is at -2 or
    // faster.
    if (dowN > KEY_DOWN_NUM) {
      if (static_cast<float>(dowN) < MAX_KEY_DOWN_NUM) {
        vy += k * JUMP_ADD_SPEEDY;
      } else if (vy > MAX_KEY_LAND_SPEEDY) {
        vy -= k * LAND_KEY_ADD_SPEEDY;
      }
    }
  } else if (vy <= 0.0f && playName() != RoleAnim::RUN && vy > MAX_LAND_SPEEDY) {
    // Released and falling, the runner is pulled down by a further 0.36 per 0.02 s step until it
    // reaches -4. The running state is left out, so a runner on the floor gets no extra pull.
    vy -= k * LAND_ADD_SPEEDY;
  }
  if (vy < MIN_SPEEDY) vy = MIN_SPEEDY;
  newVelocity.y = vy;
  body->setVelocity(newVelocity);
}

// The follow rate moves towards 3 in the air and 10 otherwise by 0.2 per step, so a full change
// takes about 35 steps and the camera does not jerk at take-off or landing.
void RoleManager::UpdateCam() {
  eng::Node* camera = cam.get();
  if (!camera) return;
  const std::string_view state = playName();
  const bool airborne = state == RoleAnim::DOWN || state == RoleAnim::JUMP || state == RoleAnim::AIRHIKE;
  const float target = airborne ? SMOOTH : MAX_SMOOTH;
  if (olds > target) {
    olds -= SMOOTH_STEP;
  } else if (olds < target) {
    olds += SMOOTH_STEP;
  }
  const eng::Vec3 goal = node()->position() + D_VALUE;
  // The share of the gap closed in this step: rate 10 at 0.02 s closes a fifth of it. The clamp
  // keeps a long step from carrying the camera past its goal.
  const float t = std::clamp(olds * eng::Time::deltaTime(), 0.0f, 1.0f);
  const eng::Vec3 current = camera->position();
  camera->setPosition(current + (goal - current) * t);
}

void RoleManager::StartGame() {
  controlled = true;
  olds = MAX_SMOOTH;
  // RoleAnim ignores this while the death state holds, so after a death reliveRole() has to come
  // first.
  if (RoleAnim* a = roleAnim.get()) a->play(RoleAnim::RUN);
}

void RoleManager::setVelocity(float x, float y, float z) {
  newVelocity = {x, y, z};
  if (eng::RigidBody* body = character.get()) body->setVelocity(newVelocity);
}

void RoleManager::setVelocityZero() {
  const float vy = character ? character->velocity().y : 0.0f;
  setVelocity(0.0f, std::max(vy, 0.0f), 0.0f);
}

// Clearing startGo also shuts off touch handling, fixedUpdate() and the collision and trigger
// reactions until the flag is set again.
void RoleManager::stopMove() {
  if (GameScene* scene = GameScene::Instance()) scene->startGo = false;
  setVelocity(0.0f, 0.0f, 0.0f);
}

void RoleManager::clearJumpNum() { jumpNum = 0; }

void RoleManager::onCollisionEnter(const eng::Collision& collision) {
  if (!startGo()) return;
  const eng::Node* other = collision.other;
  if (!other) return;
  if (named(other, TYPE_BLOCK)) {
    setDie();
    return;
  }
  if (!named(other, TYPE_NORMAL)) return;
  // Only a landing after a second jump vibrates, so this has to be read before the counter is
  // cleared.
  if (jumpNum >= 2) utils::VibratorManage::startVi(20);
  jumpNum = 0;
  // "Top" pieces give the jumps back but start no landing animation and leave the speed alone.
  if (named(other, "Top")) return;
  const std::string_view state = playName();
  if (state != RoleAnim::JUMP && state != RoleAnim::AIRHIKE && state != RoleAnim::DOWN) return;
  // An unrotated piece whose centre lies above the runner was hit from below or from the side,
  // which is no landing. Rotated pieces skip this test, as the centre of a slope can be higher
  // than the point touched.
  if (other->localEulerAngles().z == 0.0f && other->position().y > node()->position().y) return;
  if (RoleAnim* a = roleAnim.get()) a->play(RoleAnim::GROUND);
  setVelocity(character ? character->velocity().x : 0.0f, 0.0f, 0.0f);
}

void RoleManager::onCollisionExit(const eng::Collision& collision) {
  if (!startGo()) return;
  const eng::Node* other = collision.other;
  // Only a running character starts to fall here. A jump has already switched the state in
  // OnDown(), so leaving the floor by jumping does not cut its animation short.
  if (named(other, TYPE_NORMAL) && !named(other, "Top") && playName() == RoleAnim::RUN) {
    // Rolling from one floor piece onto the next piece of the same floor is not leaving it.
    eng::RigidBody* body = character.get();
    if (body && collision.collider && collision.collider->neighbourTouchedBy(*body)) return;
    if (RoleAnim* a = roleAnim.get()) a->play(RoleAnim::DOWN);
  }
}

void RoleManager::onTriggerEnter(eng::Collider& other) {
  if (!startGo() || isDie) return;
  eng::Node* n = other.node();
  if (!n) return;
  if (named(n, TYPE_BLOCK)) {
    setDie();
  } else if (named(n, TYPE_ENDFLAG)) {
    if (RunRecorder* recorder = RunRecorder::Instance()) recorder->onFinish();
    if (AdManager* ads = AdManager::adManager) ads->vADLoad(ads->Reward);
    playSound("m7");
    playParticle("end");
    stopMove();
    utils::VibratorManage::startVi(20);
    // With startGo cleared, this reference is what makes update() poll checkEnd().
    endFlag = n->getComponent<eng::Animator>();
    if (eng::Animator* flag = endFlag.get()) flag->play(END_ANIM);
  } else if (named(n, TYPE_COIN)) {
    eng::Animator* coin = n->getComponent<eng::Animator>();
    if (!coin) return;
    const eng::Ref<eng::Animator> ref(coin);
    // A coin stays in the level while its "get" animation plays and may be touched again; the list
    // keeps it from being collected twice. It is credited only when the animation ends, in
    // onGoldPlayOver().
    if (std::find(goldAnimList.begin(), goldAnimList.end(), ref) != goldAnimList.end()) return;
    playSound("m8");
    utils::VibratorManage::startVi(20);
    coin->play(ANIM_GAT);
    goldAnimList.push_back(ref);
    playParticle("eat");
  } else if (named(n, TYPE_NOVICE)) {
    eng::Node* panel = instancePanel.get();
    if (panel && !panel->activeSelf()) tutorialStop(*n);
  }
}

// Slows time to SLOWDOWNFACTOR and shrinks the fixed step with it: 0.1 gives 0.002 s, so physics
// still steps about as often per real second. instancePanel must be set; the caller checks that.
void RoleManager::tutorialStop(const eng::Node& trigger) {
  eng::Time::setTimeScale(SLOWDOWNFACTOR);
  eng::Time::setFixedDeltaTime(eng::Time::timeScale() * NOVICE_TIME);
  eng::Node* panel = instancePanel.get();
  panel->setActive(true);
  NoviceManager* hints = panel->getComponent<NoviceManager>();
  if (!hints) return;
  const std::string& name = trigger.name();
  const char last = name.empty() ? '\0' : name.back();
  // A name that does not end in a digit shows no hint; the stop runs its course all the same.
  hints->show(last >= '0' && last <= '9' ? last - '0' : 0);
}

void RoleManager::onTriggerExit(eng::Collider& other) {
  // A death has already put the time scale back, so there is nothing to restore.
  if (!startGo() || isDie) return;
  if (!named(other.node(), TYPE_NOVICE)) return;
  if (eng::Node* panel = instancePanel.get()) panel->setActive(false);
  startRoutine(ResetTimeScale());
}

std::unique_ptr<eng::Routine> RoleManager::ResetTimeScale() { return std::make_unique<ResetTimeScaleRoutine>(this); }

void RoleManager::UpdateGold() {
  if (goldAnimList.empty()) return;
  size_t i = 0;
  // After an erase the next coin slides into index i, so i moves on only past coins that stay.
  while (i < goldAnimList.size()) {
    eng::Animator* coin = goldAnimList[i].get();
    if (!coin) {
      // The coin went away with its object; there is nothing left to count.
      goldAnimList.erase(goldAnimList.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    const eng::AnimStateInfo info = coin->currentState();
    if (info.is(ANIM_GAT) && info.normalizedTime >= 1.0f) {
      goldAnimList.erase(goldAnimList.begin() + static_cast<std::ptrdiff_t>(i));
      onGoldPlayOver(coin->node());
    } else {
      ++i;
    }
  }
}

void RoleManager::onGoldPlayOver(eng::Node* coin) {
  eng::destroy(coin);
  comm::GameData::addGold += 1;
  if (GameUIBox* hud = GameUIBox::Instance()) hud->setGold();
}

void RoleManager::checkEnd() {
  eng::Animator* flag = endFlag.get();
  if (!flag) return;
  const eng::AnimStateInfo info = flag->currentState();
  if (info.is(END_ANIM) && info.normalizedTime >= 1.0f) {
    eng::destroy(flag);
    // Dropping the reference stops the polling, so onEnd() runs once per finish.
    endFlag.reset();
    onEnd();
  }
}

void RoleManager::onEnd() {
  // The time scale is global; a slowdown still in force would carry over into the next scene.
  resetTime();
  eng::SceneManager::loadScene("GameOverScene");
}

// Time goes back to normal first, as the runner may die during a tutorial stop; a restore still
// running then ends at its next step. The death animation starts here, and its end leads through
// RoleAnim::over1() to onDieOver() and the fail panel.
void RoleManager::setDie() {
  resetTime();
  controlled = false;
  if (RoleAnim* a = roleAnim.get()) a->play(RoleAnim::DIE);
  isDie = true;
  stopMove();
  if (RunRecorder* recorder = RunRecorder::Instance()) recorder->onDeath();
}

void RoleManager::onDieOver() {
  FailBox::ShowBox();
  node()->setActive(false);
}

void RoleManager::onJumpOver() {
  if (RoleAnim* a = roleAnim.get()) a->play(RoleAnim::DOWN);
}

void RoleManager::reliveRole() {
  // Puts the camera straight at its offset, so it does not glide over from the place of death.
  // This relies on the runner having been moved already.
  if (eng::Node* camera = cam.get()) camera->setPosition(node()->position() + D_VALUE);
  node()->setActive(true);
  jumpNum = 0;
  // Lifts the death lock but plays nothing; StartGame() starts the running animation.
  if (RoleAnim* a = roleAnim.get()) a->reliveRole();
  isDie = false;
  dowN = 0;
  isMouseDown = false;
  controlled = true;
}
