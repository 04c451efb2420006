#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "eng/Animator.h"
#include "eng/Behaviour.h"
#include "eng/Object.h"

/// The animation wrapper on a skin model: switches the model's controller by state name, starts the
/// sound, vibration and particle effects of each state, and hands the end of a one-shot state on to
/// the runner.
class RoleAnim : public eng::Behaviour {
 public:
  static constexpr std::string_view RUN = "running";
  static constexpr std::string_view JUMP = "jump";
  static constexpr std::string_view AIRHIKE = "airhike";
  static constexpr std::string_view DOWN = "down";
  static constexpr std::string_view GROUND = "ground";
  static constexpr std::string_view DIE = "die";

  /// Name of the state last switched to; absent before the first play, empty after a revival.
  std::optional<std::string> playName;

  void awake() override;
  void start() override;
  void update() override;

  /// Switches to the named state and starts its effects; ignored while the death state holds.
  void play(std::string_view name);
  /// The end-of-state step of a watched one-shot state.
  void over1();
  /// Lifts the death lock.
  void reliveRole();
  bool IsplayName(std::string_view name) const;

  eng::Animator* animator() const { return roleAnim.get(); }

 private:
  void findAnimator();
  bool playing(std::string_view name) const { return playName && *playName == name; }
  eng::Ref<eng::Animator> roleAnim;
};
