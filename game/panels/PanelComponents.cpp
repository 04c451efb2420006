/*
 * Makes the panel classes known to the component registry under string names, together with the
 * fields and operations that can be reached by name. Panels built on BaseBox also pass its name as
 * their base.
 */
#include "panels/PanelComponents.h"

#include "eng/Reflect.h"
#include "panels/BaseBox.h"
#include "panels/CheckpointBox.h"
#include "panels/FailBox.h"
#include "panels/GameEndBox.h"
#include "panels/GameUIBox.h"
#include "panels/GuideBox.h"
#include "panels/MainBox.h"
#include "panels/NoviceguideBox.h"
#include "panels/PauseBox.h"
#include "panels/ShopBox.h"
#include "panels/SysTips.h"

// The strings are looked up as text, so a renamed method still compiles while its old name stays
// in use elsewhere. For example, showRowEnds finds the arrows by the operation names "onPrev" and
// "onNext".
void registerPanelComponents() {
  auto& r = eng::ComponentRegistry::instance();
  r.add<BaseBox>("BaseBox")
      .op("hideBox", &BaseBox::hideBox)
      .op("showOver", &BaseBox::showOver);
  // boxAnim is left out because showTips finds the animator on the toast's own node. There are no
  // operations, as the toast ends itself from update.
  r.add<SysTips>("SysTips").field("txt_info", &SysTips::txt_info);
  r.add<MainBox>("MainBox", "BaseBox")
      .field("txt_gold", &MainBox::txt_gold)
      .field("txt_level", &MainBox::txt_level)
      .field("btn_mclose", &MainBox::btn_mclose)
      .field("btn_mopen", &MainBox::btn_mopen)
      .field("btn_vibclose", &MainBox::btn_vibclose)
      .field("btn_vibopen", &MainBox::btn_vibopen)
      .op("onStart", &MainBox::onStart)
      .op("onCheck", &MainBox::onCheck)
      .op("onShop", &MainBox::onShop)
      .op("onMusic", &MainBox::onMusic)
      .op("onShock", &MainBox::onShock);
  r.add<CheckpointBox>("CheckpointBox", "BaseBox")
      .field("checkItem", &CheckpointBox::checkItem)
      .field("item_data", &CheckpointBox::item_data)
      .op("onPrev", &CheckpointBox::onPrev)
      .op("onNext", &CheckpointBox::onNext);
  r.add<CheckpointItem>("CheckpointItem")
      .field("btn_lock", &CheckpointItem::btn_lock)
      .field("btn_unlock", &CheckpointItem::btn_unlock)
      .field("txt_lock_lv", &CheckpointItem::txt_lock_lv)
      .field("txt_unlock_lv", &CheckpointItem::txt_unlock_lv)
      .field("txt_select_lv", &CheckpointItem::txt_select_lv)
      .field("img_select", &CheckpointItem::img_select)
      .field("txt_record", &CheckpointItem::txt_record)
      .op("onItemClick", &CheckpointItem::onItemClick)
      .op("onLockedClick", &CheckpointItem::onLockedClick);
  // shopItem and item_data are required: ShopBox::setItem throws when either is unset. An unset
  // txt_gold merely leaves the gold unshown.
  r.add<ShopBox>("ShopBox", "BaseBox")
      .field("txt_gold", &ShopBox::txt_gold)
      .field("shopItem", &ShopBox::shopItem)
      .field("item_data", &ShopBox::item_data)
      .op("onPrev", &ShopBox::onPrev)
      .op("onNext", &ShopBox::onNext);
  // A shop item is a plain behaviour inside the row and not a panel, so it names no base. Its
  // shopInfo and userInfo are not fields here, since setValue supplies them when the row is built.
  r.add<ShopItem>("ShopItem")
      .field("btn_buy", &ShopItem::btn_buy)
      .field("btn_use", &ShopItem::btn_use)
      .field("btn_choice", &ShopItem::btn_choice)
      .field("txt_name", &ShopItem::txt_name)
      .field("txt_price", &ShopItem::txt_price)
      .field("shop_skin", &ShopItem::shop_skin)
      .op("onBuy", &ShopItem::onBuy)
      .op("onUse", &ShopItem::onUse);
  // "showOver" is bound again to the HUD's own method, which calls the BaseBox one and then starts
  // the run. With only the BaseBox binding the HUD would open and the run would not begin. An
  // unset img_progress also stops the best marker from being updated, because setProgress returns
  // early.
  r.add<GameUIBox>("GameUIBox", "BaseBox")
      .field("txt_gold", &GameUIBox::txt_gold)
      .field("txt_lv", &GameUIBox::txt_lv)
      .field("img_progress", &GameUIBox::img_progress)
      .field("img_best", &GameUIBox::img_best)
      .op("showOver", &GameUIBox::showOver)
      .op("onPause", &GameUIBox::onPause);
  // isHome is not bound: start resets it, and the Resume and Home handlers set it just before
  // closing.
  r.add<PauseBox>("PauseBox", "BaseBox")
      .field("txt_ghost", &PauseBox::txt_ghost)
      .op("onResume", &PauseBox::onResume)
      .op("onHome", &PauseBox::onHome)
      .op("onGhost", &PauseBox::onGhost);
  r.add<GuideBox>("GuideBox", "BaseBox").field("txt_lv", &GuideBox::txt_lv).op("nextClick", &GuideBox::nextClick);
  // No fields: the tutorial's content comes whole from its template, and the class only handles
  // the tap.
  r.add<NoviceguideBox>("NoviceguideBox", "BaseBox").op("nextClick", &NoviceguideBox::nextClick);
  r.add<FailBox>("FailBox", "BaseBox")
      .field("spr_rest", &FailBox::spr_rest)
      .field("spr_ad", &FailBox::spr_ad)
      .field("text_usergold", &FailBox::text_usergold)
      .field("btn_ad", &FailBox::btn_ad)
      .field("txt_gold", &FailBox::txt_gold)
      .field("txt_progress", &FailBox::txt_progress)
      .field("txt_newbest", &FailBox::txt_newbest)
      .field("btn_gold", &FailBox::btn_gold)
      .op("revive", &FailBox::revive)
      .op("onAd", &FailBox::onAd)
      .op("onBack", &FailBox::onBack);
  // Binds its own "showOver" too, in place of the BaseBox one. The multiplier and the flags stay
  // out, as they are run-time state.
  r.add<GameEndBox>("GameEndBox", "BaseBox")
      .field("txt_gold", &GameEndBox::txt_gold)
      .field("txt_times", &GameEndBox::txt_times)
      .field("btn_ad", &GameEndBox::btn_ad)
      .field("txt_time", &GameEndBox::txt_time)
      .field("txt_newbest", &GameEndBox::txt_newbest)
      .op("onAd", &GameEndBox::onAd)
      .op("onNext", &GameEndBox::onNext)
      .op("showOver", &GameEndBox::showOver);
}
