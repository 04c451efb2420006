/*
 * Collects the text labels of a frame into one process-wide list, which is read back through
 * Gui::labels(). The const char* and std::string overloads end in the string_view one, where null
 * text becomes an empty label. beginFrame() empties the list but keeps the strings' buffers in a
 * spare pool, from which later labels take their storage.
 */
#include "eng/Ui.h"
#include "eng/ProcessState.h"

namespace eng {

namespace {

struct GuiFrame {
  std::vector<GuiLabel> labels;
  std::vector<std::string> spare;  ///< text buffers of earlier frames, reused for their capacity
  GuiFrame() {
    labels.reserve(64);
    spare.reserve(64);
  }
};

GuiFrame& frame() {
  static GuiFrame f;
  return f;
}
const bool kTracked = (ProcessState::track(frame(),
                                           [](void* p) {
                                             auto& f = *static_cast<GuiFrame*>(p);
                                             ProcessState::moveBuffer(f.labels);
                                             ProcessState::moveBuffer(f.spare);
                                           }),
                       true);

}  // namespace

void Gui::label(ScreenRect rect, const std::string& text, const GuiStyle& style) {
  label(rect, std::string_view(text), style);
}

void Gui::label(ScreenRect rect, const char* text, const GuiStyle& style) {
  label(rect, std::string_view(text ? text : ""), style);
}

void Gui::label(ScreenRect rect, std::string_view text, const GuiStyle& style) {
  GuiFrame& f = frame();
  f.labels.emplace_back();
  GuiLabel& l = f.labels.back();
  l.rect = rect;
  l.style = style;
  if (!f.spare.empty()) {
    // The buffer taken over still holds old text; the assign below overwrites it and reuses its
    // capacity.
    l.text.swap(f.spare.back());
    f.spare.pop_back();
  }
  l.text.assign(text);
}

const std::vector<GuiLabel>& Gui::labels() { return frame().labels; }

void Gui::beginFrame() {
  GuiFrame& f = frame();
  for (auto& l : f.labels) {
    // The strings must leave before clear(), which would destroy them together with their buffers.
    f.spare.emplace_back();
    f.spare.back().swap(l.text);
  }
  f.labels.clear();
}

}  // namespace eng
