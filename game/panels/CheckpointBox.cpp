#include "panels/CheckpointBox.h"

#include <algorithm>

#include "data/DataCenter.h"
#include "data/GameData.h"
#include "data/LevelRecords.h"
#include "data/TollgateData.h"
#include "data/UserInfo.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Template.h"
#include "feedback/AudioManage.h"
#include "panels/ItemRow.h"
#include "panels/NoviceguideBox.h"
#include "scenes/MainScene.h"

void CheckpointBox::start() {
  _instance = this;
  init();
  isItemClick = false;
  list.clear();
  for (TollgateData& row : DataCenter::dataCeneter->GetTollgateDataList()) list.push_back(&row);
  itemlist.assign(list.size(), {});
  setItem();
}

void CheckpointBox::setItem() {
  const eng::Template* t = checkItem.get();
  eng::UIRect* content = item_data.get();
  if (!t || !content) throw eng::DataError("CheckpointBox: checkItem or item_data is missing");
  for (size_t i = 0; i < list.size(); ++i) {
    eng::Node* n = eng::instantiate(*t, content->node());
    eng::Vec3 p = n->localPosition();
    n->setLocalPosition({SPX * static_cast<float>(i), p.y, p.z});
    auto* item = n->getComponent<CheckpointItem>();
    if (!item) throw eng::DataError("CheckpointBox: the item template has no CheckpointItem");
    item->tolIinfo = list[i];
    item->setInfo();
    itemlist[i] = item;
    if (comm::GameData::selecTollData && list[i]->id == comm::GameData::selecTollData->id) selectId = static_cast<int>(i);
  }
  content->setSize({SPX * static_cast<float>(list.size()), 728.0f});
  if (selectId >= 3)
    content->node()->setLocalPosition({SPX * -static_cast<float>(selectId + 1), 0.0f, 0.0f});
  else
    content->node()->setLocalPosition({0.0f, 0.0f, 0.0f});
  centreRow();
  showRowEnds(node(), content, SPX, list.size());
}

// The view holds four card slots between the arrows, the first for the card before the row's
// start. At the start of the row that slot is empty, so the view moves half a slot left and the
// first three cards stand in the middle of the screen.
void CheckpointBox::centreRow() {
  eng::UIRect* content = item_data.get();
  eng::Node* view = content ? content->node()->parent() : nullptr;
  if (!view) return;
  if (!viewHomeKnown_) {
    viewHome_ = view->localPosition();
    viewHomeKnown_ = true;
  }
  eng::Vec3 p = viewHome_;
  if (content->node()->localPosition().x >= 0.0f) p.x -= 0.5f * SPX * view->localScale().x;
  view->setLocalPosition(p);
}

// The row may go as far as the shift that puts the last level first in view.
void CheckpointBox::onPrev() {
  scrollItemRow(item_data.get(), SPX, list.size(), -1);
  centreRow();
  showRowEnds(node(), item_data.get(), SPX, list.size());
}

void CheckpointBox::onNext() {
  scrollItemRow(item_data.get(), SPX, list.size(), 1);
  centreRow();
  showRowEnds(node(), item_data.get(), SPX, list.size());
}

void CheckpointBox::itemClick() {
  // A second item chosen while the panel closes changes the level but starts nothing twice.
  isItemClick = true;
  if (MainScene* m = MainScene::Instance()) m->updateMap();
  hideBox();
}

void CheckpointBox::onDestroy() {
  if (!closing()) {  // torn down with its scene
    if (_instance == this) _instance = nullptr;
    return;
  }
  if (isItemClick)
    NoviceguideBox::showBox();
  else if (MainScene* m = MainScene::Instance())
    m->showMainBox();
  if (_instance == this) _instance = nullptr;
}

void CheckpointItem::setValue(TollgateData* row) {
  tolIinfo = row;
  setInfo();
}

void CheckpointItem::setInfo() {
  int reached = comm::GameData::Userinfo()->Level();
  bool locked = reached < tolIinfo->level;
  if (eng::Node* n = btn_lock.get()) n->setActive(locked);
  if (eng::Node* n = btn_unlock.get()) n->setActive(false);
  if (eng::Node* n = img_select.get()) n->setActive(false);
  if (locked) {
    show_lv = txt_lock_lv;
  } else {
    bool selected = comm::GameData::selecTollData && tolIinfo->level == comm::GameData::selecTollData->level;
    if (eng::Node* n = img_select.get()) n->setActive(selected);
    if (eng::Node* n = btn_unlock.get()) n->setActive(!selected);
    show_lv = selected ? txt_select_lv : txt_unlock_lv;
  }
  if (eng::Text* t = show_lv.get()) t->setText(std::to_string(tolIinfo->level));
  if (eng::Text* t = txt_record.get()) {
    t->node()->setActive(!locked);
    t->setText(locked ? std::string() : comm::recordText(comm::LevelRecords::find(tolIinfo->level)));
  }
}

void CheckpointItem::onItemClick() {
  if (AudioManage* a = AudioManage::Instance()) a->playSound("m10");
  comm::GameData::selecTollData = tolIinfo;
  if (CheckpointBox* box = CheckpointBox::Instance()) box->itemClick();
}
