#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "eng/Behaviour.h"
#include "eng/Node.h"
#include "eng/Object.h"
#include "eng/Particles.h"

/// A self-contained holder of named effects (its direct children, each with a particle system)
/// for scene content. The holder is hidden except while one of its effects plays.
class Particle : public eng::Behaviour {
 public:
  void start() override;
  void update() override;

  /// Hides every effect, then shows and plays the named one (a missing name is logged and ignored).
  void play(std::string_view name);
  void stopAll();

  eng::Ref<eng::Node> playT;
  eng::Ref<eng::ParticleSystem> playPa;
  std::optional<std::string> playName;
};
