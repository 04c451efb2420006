/*
 * Fills the skin shop and carries out buying and wearing. start collects the shop rows, and
 * setItem makes one ShopItem for each and lays them side by side; the arrows shift the whole row.
 * A purchase or a change of skin edits the shared user record first, then refreshes the runner and
 * the items, and then saves. When the shop closes, the main menu returns.
 */
#include "panels/ShopBox.h"

#include <algorithm>

#include "data/DataCenter.h"
#include "data/GameData.h"
#include "data/Language.h"
#include "data/RoleData.h"
#include "data/ShopData.h"
#include "data/UserInfo.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Resources.h"
#include "eng/Template.h"
#include "feedback/AudioManage.h"
#include "panels/ItemRow.h"
#include "panels/SysTips.h"
#include "scenes/MainScene.h"
#include "services/EventTracker.h"

void ShopBox::start() {
  _instance = this;
  init();
  list.clear();
  // Keeps addresses of the DataCenter's rows, not copies, so those rows must stay in place while
  // the shop is open.
  for (ShopData& row : DataCenter::dataCeneter->getShopDataList()) list.push_back(&row);
  // Sized to match list, because setItem stores each item under its row's index.
  itemlist.assign(list.size(), {});
  setGold();
  setItem();
  stats::EventTracker::onEvent(2);
}

void ShopBox::setGold() {
  if (eng::Text* t = txt_gold.get()) t->setText(std::to_string(comm::GameData::Userinfo()->gold));
}

void ShopBox::setItem() {
  const eng::Template* t = shopItem.get();
  eng::UIRect* content = item_data.get();
  if (!t || !content) throw eng::DataError("ShopBox: shopItem or item_data is missing");
  for (size_t i = 0; i < list.size(); ++i) {
    eng::Node* n = eng::instantiate(*t, content->node());
    eng::Vec3 p = n->localPosition();
    // Items stand SPX apart: the first at 0, the second at 416, the third at 832.
    n->setLocalPosition({SPX * static_cast<float>(i), p.y, p.z});
    auto* item = n->getComponent<ShopItem>();
    if (!item) throw eng::DataError("ShopBox: the item template has no ShopItem");
    item->setValue(list[i]);
    itemlist[i] = item;
  }
  content->setSize({SPX * static_cast<float>(list.size()), 728.0f});
  content->node()->setLocalPosition({0.0f, 0.0f, 0.0f});
  // Comes after the row is put back to 0, since the fading is worked out from the row's position.
  // At 0 the back arrow is faded; with a single skin both are.
  showRowEnds(node(), content, SPX, lastStep());
}

void ShopBox::setStatus() {
  for (auto& item : itemlist)
    if (ShopItem* i = item.get()) i->setStatus();
}

void ShopBox::onPrev() {
  // With five skins lastStep is 4, so the row moves between 0 and -1664. A step back from -416
  // ends at 0, and another changes nothing.
  scrollItemRow(item_data.get(), SPX, lastStep(), -1);
  showRowEnds(node(), item_data.get(), SPX, lastStep());
}

void ShopBox::onNext() {
  scrollItemRow(item_data.get(), SPX, lastStep(), 1);
  showRowEnds(node(), item_data.get(), SPX, lastStep());
}

void ShopBox::onDestroy() {
  if (_instance == this) _instance = nullptr;
  if (!closing()) return;  // torn down with its scene
  if (MainScene* m = MainScene::Instance()) m->showMainBox();
}

void ShopItem::setValue(ShopData* shopdata) {
  // Both pointers must be set before setInfo, which reads them without a check.
  userInfo = comm::GameData::Userinfo();
  shopInfo = shopdata;
  eng::Debug::log("shopitem shoinfo:" + shopInfo->Role()->name);
  setInfo();
}

void ShopItem::setInfo() {
  RoleData* role = shopInfo->Role();
  if (eng::Text* t = txt_name.get()) t->setText(role->name);
  if (eng::Text* t = txt_price.get()) t->setText(std::to_string(shopInfo->price));
  if (eng::Node* s = shop_skin.get()) {
    if (auto* img = s->getComponentInChildren<eng::Image>()) {
      // No picture at the icon path leaves the image empty.
      bool found = eng::Engine::get().resources().loadPicture(role->icon) != nullptr;
      img->setPicture(found ? role->icon : std::string());
    }
  }
  setStatus();
}

void ShopItem::setStatus() {
  const auto& owned = userInfo->skinlist;
  // A skin is for sale as long as its role id is not in the user's skin list.
  bool forSale = std::find(owned.begin(), owned.end(), shopInfo->roleid) == owned.end();
  if (eng::Node* b = btn_buy.get()) {
    b->setActive(forSale);
    // A price the bank cannot pay looks dimmed; the button still answers with the toast.
    if (auto* button = b->getComponent<eng::Button>()) button->dimmed = forSale && userInfo->gold < shopInfo->price;
  }
  if (forSale) {
    if (eng::Node* c = btn_choice.get()) c->setActive(false);
    if (eng::Node* u = btn_use.get()) u->setActive(false);
    return;
  }
  // An owned skin shows either the worn mark or the use button, never both.
  bool worn = userInfo->skin == shopInfo->roleid;
  if (eng::Node* c = btn_choice.get()) c->setActive(worn);
  if (eng::Node* u = btn_use.get()) u->setActive(!worn);
}

void ShopItem::onBuy() {
  if (AudioManage* a = AudioManage::Instance()) a->playSound("m10");
  // Gold equal to the price is enough: 300 gold buys a skin at 300 and leaves 0.
  if (userInfo->gold < shopInfo->price) {
    MainScene* m = MainScene::Instance();
    // Without a MainScene the toast goes under the item's own parent.
    SysTips::showBox(Language::getMsgByKey(Language::NOT_ENOUGH_GOLD), m ? m->uiData.get() : node()->parent());
    return;
  }
  userInfo->skinlist.push_back(shopInfo->roleid);
  // A bought skin is put on at once.
  userInfo->skin = shopInfo->roleid;
  userInfo->gold -= shopInfo->price;
  if (MainScene* m = MainScene::Instance()) m->updateRole();
  if (ShopBox* box = ShopBox::Instance()) {
    // The whole row is refreshed, not just this item: the skin worn before gets its use button
    // back, and the smaller sum may dim other prices.
    box->setStatus();
    box->setGold();
  }
  // Saved after the skin list, the worn skin and the gold have all changed, so the save holds the
  // purchase and its payment together.
  comm::GameData::SaveUserinfo();
  stats::EventTracker::onEventByLabel(3, shopInfo->roleid);
  stats::EventTracker::buy(shopInfo->roleid, shopInfo->price, 1);
}

void ShopItem::onUse() {
  if (AudioManage* a = AudioManage::Instance()) a->playSound("m10");
  userInfo->skin = shopInfo->roleid;
  if (MainScene* m = MainScene::Instance()) m->updateRole();
  // Refreshes the skin taken off as well as the one put on.
  if (ShopBox* box = ShopBox::Instance()) box->setStatus();
  comm::GameData::SaveUserinfo();
  stats::EventTracker::onEventByLabel(4, shopInfo->roleid);
}
