#pragma once

#include "eng/ProcessState.h"
#include <optional>
#include <string>
#include <string_view>

#include "eng/Behaviour.h"
#include "eng/Node.h"
#include "eng/Object.h"
#include "eng/Particles.h"

/// The level scene's particle effects: creates the worn skin's effect set and trail under its
/// node at scene start and plays single named effects for the runner, watching the one started
/// last until it has finished. Once "end" has started nothing replaces it until it is over.
class ParticleManage : public eng::Behaviour {
 public:
  static constexpr std::string_view GROUND = "ground";
  static constexpr std::string_view RUN = "run";
  static constexpr std::string_view DIE = "die";
  static constexpr std::string_view EAT = "eat";
  static constexpr std::string_view END = "end";

  static ParticleManage* Instance() { return _instance; }

  void start() override;
  void update() override;
  void onDestroy() override;

  /// Shows and restarts the named effect; "end" and "die" hide the others first. Ignored while
  /// the finale plays; a name the effect set lacks is logged and ignored.
  void playByName(std::string_view name);
  /// Hides every effect; the watched effect and the trail are left as they are.
  void stopAll();

  eng::Ref<eng::Node> particleRole;
  eng::Ref<eng::Node> trail;
  std::optional<std::string> playName;
  eng::Ref<eng::ParticleSystem> playPa;

 private:
  static inline ParticleManage* _instance = nullptr;
  static inline const bool tracked_ = (eng::ProcessState::track(_instance), true);
};
