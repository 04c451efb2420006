/*
 * Attaches behaviours to map nodes by their marker children or name, then passes play and revive
 * on to them. setElement fills the shared lists and may run once for each map group, adding to
 * what is there; destroy empties them before the next map. References whose behaviour is gone are
 * skipped.
 */
#include "elements/ElementManage.h"

#include "elements/BlockBallItem.h"
#include "elements/PointMove.h"
#include "elements/RotationMove.h"
#include "elements/Seesaw.h"
#include "eng/Engine.h"

namespace {

template <class T>
void destroyAll(std::optional<std::vector<eng::Ref<T>>>& list) {
  if (!list) return;
  while (!list->empty()) {
    if (T* behaviour = list->front().get()) eng::destroy(behaviour);
    list->erase(list->begin());
  }
  // Resetting makes the list absent, not just empty, which play() and revive() read as nothing
  // registered.
  list.reset();
}

}  // namespace

void ElementManage::setElement(eng::Node* root) {
  if (!root) return;
  if (!ballList) {
    ballList.emplace();
    rotationList.emplace();
    pointList.emplace();
    seesawList.emplace();
  }
  for (int i = 0; i < root->childCount(); ++i) {
    eng::Node* c = root->child(i);
    // The four tests are independent: a child with both "point" and "rotation" gets both movers.
    if (c->findChild("point")) pointList->emplace_back(c->addComponent<PointMove>());
    if (c->findChild("rotation")) rotationList->emplace_back(c->addComponent<RotationMove>());
    if (c->findChild("start")) ballList->emplace_back(c->addComponent<BlockBallItem>());
    if (c->name().find("Seesaw") != std::string::npos) seesawList->emplace_back(c->addComponent<Seesaw>());
  }
}

void ElementManage::play() {
  if (!ballList) return;
  for (auto& p : *pointList)
    if (PointMove* m = p.get()) m->play();
  for (auto& b : *ballList)
    if (BlockBallItem* m = b.get()) m->play();
  for (auto& r : *rotationList)
    if (RotationMove* m = r.get()) m->play();
}

void ElementManage::revive() {
  if (!ballList) return;
  for (auto& p : *pointList)
    if (PointMove* m = p.get()) m->revive();
  for (auto& b : *ballList)
    if (BlockBallItem* m = b.get()) m->revive();
  for (auto& r : *rotationList)
    if (RotationMove* m = r.get()) m->revive();
  for (auto& s : *seesawList)
    if (Seesaw* m = s.get()) m->revive();
}

void ElementManage::destroy() {
  // One list answers for all four, since they are created and reset together.
  if (!pointList) return;
  destroyAll(pointList);
  destroyAll(ballList);
  destroyAll(rotationList);
  destroyAll(seesawList);
}
