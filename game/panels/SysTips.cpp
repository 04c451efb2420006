/*
 * Creates toasts and removes them when their animation has run. showBox builds one from its
 * template, showTips sets the text and finds the animator, and update watches for the end.
 */
#include "panels/SysTips.h"

#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Resources.h"
#include "eng/Template.h"

#include "data/SaveKeeper.h"

void SysTips::showBox(const std::string& text, eng::Node* parent) {
  eng::Node* n = eng::instantiate("gameui/Tips", parent);
  if (auto* tips = n->getComponent<SysTips>()) tips->showTips(text);
}

void SysTips::showSaveNotice(eng::Node* parent) {
  // The parent is tested first, so without a place to show it the notice is not taken.
  if (parent && comm::SaveKeeper::takeNotice()) showBox(std::string(comm::SaveKeeper::NOTICE), parent);
}

void SysTips::showTips(const std::string& text) {
  if (eng::Text* t = txt_info.get()) t->setText(text);
  boxAnim = node()->getComponent<eng::Animator>();
}

void SysTips::update() {
  eng::Animator* a = boxAnim.get();
  if (!a) return;
  eng::AnimStateInfo s = a->currentState();
  // A normalized time above 1 means the animation has played through once.
  if (s.is("Tips_1") && s.normalizedTime > 1.0f) eng::destroy(node());
}
