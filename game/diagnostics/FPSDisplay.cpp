/*
 * Smooths the frame time in update() and draws it as text in onGUI(). The text is formatted into a
 * member buffer, so drawing it needs no new string.
 */
#include "diagnostics/FPSDisplay.h"

#include <cmath>
#include <cstdio>

#include "eng/Engine.h"
#include "eng/Reflect.h"
#include "eng/Ui.h"

// Moves a tenth of the way to the newest frame time: from 0, steady 0.02 s frames give 0.002, then
// 0.0038.
void FPSDisplay::update() { deltaTime += (eng::Time::deltaTime() - deltaTime) * 0.1f; }

const char* FPSDisplay::format(float dt, std::array<char, 64>& out) {
  double ms = static_cast<double>(dt) * 1000.0;
  if (dt > 0.0f) {
    // Rounded half away from zero, one decimal for the time and none for the rate.
    double tenths = std::floor(ms * 10.0 + 0.5) / 10.0;
    // A tie goes up: a dt of 2.0 is 0.5 fps and shows as 1, where printf commonly rounds it to 0.
    double fps = std::floor(1.0 / static_cast<double>(dt) + 0.5);
    std::snprintf(out.data(), out.size(), "%.1f ms (%.0f fps)", tenths, fps);
  } else {
    std::snprintf(out.data(), out.size(), "%.1f ms (-- fps)", ms);  // no frame measured yet
  }
  return out.data();
}

void FPSDisplay::onGUI() {
  int w = eng::Screen::width();
  int h = eng::Screen::height();
  eng::ScreenRect rect{0.0f, 0.0f, static_cast<float>(w), static_cast<float>(h * 2 / 100)};
  eng::GuiStyle style;
  style.alignUpperLeft = true;
  style.fontSize = h * 10 / 100;
  style.color = {1.0f, 1.0f, 1.0f, 1.0f};
  eng::Gui::label(rect, format(deltaTime, text_), style);
}

void registerDiagnosticsComponents() {
  eng::ComponentRegistry::instance().add<FPSDisplay>("FPSDisplay").field("deltaTime", &FPSDisplay::deltaTime);
}
