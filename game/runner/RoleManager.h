#pragma once

#include "eng/ProcessState.h"
#include <memory>
#include <string_view>
#include <vector>

#include "eng/Animator.h"
#include "eng/Behaviour.h"
#include "eng/Math.h"
#include "eng/Node.h"
#include "eng/Object.h"
#include "eng/Physics.h"

class RoleAnim;

/// The runner: a ball-shaped rigid body that runs along +x by itself. A touch jumps, a second touch
/// in the air jumps again, and holding the touch shapes the rise and the fall. It reacts to the named
/// objects of the level (surfaces, blocks, coins, the finish flag, tutorial stops), dies and revives,
/// and moves the level camera after every physics step.
class RoleManager : public eng::Behaviour {
 public:
  static RoleManager* Instance() { return _instance; }

  // Name tags of level objects (contained in the object's name) and their animation states.
  static constexpr std::string_view TYPE_COIN = "Coin";
  static constexpr std::string_view TYPE_BLOCK = "Block";
  static constexpr std::string_view TYPE_ENDFLAG = "Finish";
  static constexpr std::string_view TYPE_NORMAL = "Normal";
  static constexpr std::string_view TYPE_NOVICE = "Novice";
  static constexpr std::string_view ANIM_GAT = "get";
  static constexpr std::string_view END_ANIM = "finish";
  /// Base fixed step (s); the fixed step is always the time scale times this.
  static constexpr float NOVICE_TIME = 0.02f;
  /// Lowest vertical speed (units/s).
  static constexpr float MIN_SPEEDY = -16.0f;
  /// Follow-rate change of the camera per physics step.
  static constexpr float SMOOTH_STEP = 0.2f;

  // Scene references.
  eng::Ref<eng::Node> roledata;
  eng::Ref<eng::Node> cam;
  eng::Ref<eng::Node> instancePanel;

  // Tuning; speeds in units/s, per-step amounts are scaled by k = step length (s) * 60.
  float XSPEED = 15.0f;
  float XSPEED_JUMP = 17.0f;
  float XSPEED_LAND = 15.0f;
  float JUMP_SPEEDY = 6.0f;
  float JUMP_SPEEDY2 = 7.0f;
  float JUMP_SPEEDY3 = 15.0f;
  float JUMP_ADD_SPEEDY = 0.2f;
  int KEY_DOWN_NUM = 10;
  float MAX_KEY_DOWN_NUM = 20.0f;
  float LAND_ADD_SPEEDY = 0.3f;
  float MAX_LAND_SPEEDY = -4.0f;
  float LAND_KEY_ADD_SPEEDY = 0.1f;
  float MAX_KEY_LAND_SPEEDY = -2.0f;
  float ASSIST_G = 0.2f;
  float SLOWDOWNFACTOR = 0.1f;
  float SMOOTH = 3.0f;
  float MAX_SMOOTH = 10.0f;
  eng::Vec3 D_VALUE{-7.3f, 1.44f, -5.0f};

  void awake() override;
  void start() override;
  void update() override;
  void fixedUpdate() override;
  void onDestroy() override;
  void onCollisionEnter(const eng::Collision& collision) override;
  void onCollisionExit(const eng::Collision& collision) override;
  void onTriggerEnter(eng::Collider& other) override;
  void onTriggerExit(eng::Collider& other) override;

  bool Controlled() const { return controlled; }
  void Controlled(bool value) { controlled = value; }

  /// Starts or restarts a run.
  void StartGame();
  void setVelocity(float x, float y, float z);
  /// Keeps only upward motion.
  void setVelocityZero();
  /// Clears the level's run flag and stops the runner.
  void stopMove();
  void clearJumpNum();
  /// The death animation has played: the fail panel opens and the runner goes away.
  void onDieOver();
  /// A jump animation has played: the fall begins.
  void onJumpOver();
  /// Resets the runner after the player revives (the level scene has placed it already).
  void reliveRole();

  /// The animation wrapper on the skin model (found at scene start).
  eng::Ref<RoleAnim> roleAnim;

  // Read access for the automation's state dump, the level and tests.
  eng::Vec3 dumpVelocity() const { return character ? character->velocity() : newVelocity; }
  int dumpJumpNum() const { return jumpNum; }
  bool dumpIsDie() const { return isDie; }
  int heldSteps() const { return dowN; }
  bool mouseDown() const { return isMouseDown; }
  float followRate() const { return olds; }
  eng::Node* model() const { return gameRole.get(); }
  size_t pendingCoins() const { return goldAnimList.size(); }

 private:
  static bool startGo();
  static bool named(const eng::Node* n, std::string_view tag);
  std::string_view playName() const;

  void OnDown();
  void OnUp();
  void updateDown();
  void UpdateCam();
  void UpdateGold();
  void checkEnd();
  void onGoldPlayOver(eng::Node* coin);
  void onEnd();
  void setDie();
  void tutorialStop(const eng::Node& trigger);
  std::unique_ptr<eng::Routine> ResetTimeScale();

  static inline RoleManager* _instance = nullptr;
  static inline const bool tracked_ = (eng::ProcessState::track(_instance), true);

  eng::Ref<eng::Node> gameRole;
  eng::Ref<eng::RigidBody> character;
  bool isDie = false;
  int jumpNum = 0;
  bool isMouseDown = false;
  int dowN = 0;
  eng::Vec3 newVelocity{};
  bool controlled = false;
  std::vector<eng::Ref<eng::Animator>> goldAnimList;
  eng::Ref<eng::Animator> endFlag;
  float olds = 0.0f;
};
