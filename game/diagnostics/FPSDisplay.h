#pragma once

#include <array>

#include "eng/Behaviour.h"

/// Diagnostic overlay: a smoothed frame time and the rate derived from it, as one line of white
/// text in the upper-left corner of the screen.
class FPSDisplay : public eng::Behaviour {
 public:
  /// Smoothed frame time in seconds (scaled by the time scale, as the frame time is).
  float deltaTime = 0.0f;

  void update() override;
  void onGUI() override;

  /// The text shown for a smoothed frame time; written into `out`, no allocation.
  static const char* format(float deltaTime, std::array<char, 64>& out);

 private:
  std::array<char, 64> text_{};
};

void registerDiagnosticsComponents();
