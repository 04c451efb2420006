/*
 * Makes four element behaviours known to the component registry by name, with revive callable on
 * each of them and play on the movers and the ball, but not on Seesaw.
 */
#include "elements/ElementComponents.h"

#include "elements/BlockBallItem.h"
#include "elements/PointMove.h"
#include "elements/RotationMove.h"
#include "elements/Seesaw.h"
#include "eng/Reflect.h"

void registerElementComponents() {
  auto& r = eng::ComponentRegistry::instance();
  r.add<PointMove>("PointMove").op("play", &PointMove::play).op("revive", &PointMove::revive);
  r.add<RotationMove>("RotationMove").op("play", &RotationMove::play).op("revive", &RotationMove::revive);
  r.add<BlockBallItem>("BlockBallItem").op("play", &BlockBallItem::play).op("revive", &BlockBallItem::revive);
  r.add<Seesaw>("Seesaw").op("revive", &Seesaw::revive);
}
