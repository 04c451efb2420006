#pragma once

#include "eng/Behaviour.h"

/// The boot scene's script: starts the services, data and progress, then moves to the main menu.
class LogoScene : public eng::Behaviour {
 public:
  void start() override;
};

void registerLogoScene();
