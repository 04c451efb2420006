#include "panels/BaseBox.h"

#include "eng/Engine.h"
#include "eng/Node.h"

void BaseBox::init() {
  playName.reset();
  boxAnim = node()->getComponent<eng::Animator>();
}

void BaseBox::showOver() { eng::Debug::log("showOver"); }

void BaseBox::hideBox() {
  // A second request while closing must not restart the closing state: two quick taps close once.
  if (closing()) return;
  playName = HIDEBOX;
  if (eng::Animator* a = boxAnim.get()) a->play(HIDEBOX);
}

void BaseBox::onBoxHideOver() {
  if (!playName || *playName != HIDEBOX) return;
  eng::Animator* a = boxAnim.get();
  if (!a) return;
  eng::AnimStateInfo s = a->currentState();
  if (s.is("BoxHide") && s.normalizedTime > 1.0f) {
    eng::Debug::log("onBoxHideOver");
    eng::destroy(node());
  }
}
