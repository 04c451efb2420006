/*
 * Shows one tutorial hint by number after switching the others off.
 */
#include "panels/NoviceManager.h"

#include <cstddef>
#include <string>

#include "eng/Log.h"

void NoviceManager::show(int i) {
  allHide();
  // Without the test for i < 1, 0 would pass the size check and then index far outside the vector.
  if (i < 1 || static_cast<size_t>(i) > novice.size()) {
    eng::Debug::log("NoviceManager: no hint " + std::to_string(i));
    return;
  }
  if (eng::Node* hint = novice[static_cast<size_t>(i) - 1].get()) hint->setActive(true);
}

void NoviceManager::allHide() {
  for (const eng::Ref<eng::Node>& hint : novice)
    if (eng::Node* n = hint.get()) n->setActive(false);
}
