#include "panels/CheckpointBox.h"

#include <algorithm>
#include <cmath>
#include <string>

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
#include "panels/SysTips.h"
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
  fitView();
  startRow();
}

// Lying down the row starts where the level-select layout puts it: shifted by the selected index
// from the fourth level on. Upright the view holds about one card, so the current one is centred.
void CheckpointBox::startRow() {
  eng::UIRect* content = item_data.get();
  if (!content) return;
  float x = 0.0f;
  if (upright_) x = SPX * -static_cast<float>(selectId);
  else if (selectId >= 3) x = SPX * -static_cast<float>(selectId + 1);
  content->node()->setLocalPosition({x, 0.0f, 0.0f});
  scroll_ = {};
  scroll_.target = x;
  placeView();
  showRowEnds(node(), content, SPX, lastSteps());
}

namespace {

constexpr float kDragPixels = 12.0f;      // a press that moves this far is a drag, not a tap
constexpr float kFriction = 4.0f;         // a fling loses this share of its speed a second (e^-k)
constexpr float kGlideRate = 14.0f;       // an arrow's glide closes this share of the way a second
constexpr float kStopSpeed = 20.0f;       // content units a second below which a fling stops
constexpr float kArrowRoom = 100.0f;      // panel units kept free for each arrow

eng::Canvas* canvasAbove(eng::Node* n) {
  for (; n; n = n->parent())
    if (auto* c = n->getComponent<eng::Canvas>()) return c;
  return nullptr;
}

}  // namespace

std::size_t CheckpointBox::lastSteps() const {
  // Lying down the row goes on until the last level stands first in view; upright, until it is
  // the one in the middle.
  return upright_ && !list.empty() ? list.size() - 1 : list.size();
}

float CheckpointBox::lowestX() const { return -SPX * static_cast<float>(lastSteps()); }

float CheckpointBox::unitsPerPixel() const {
  eng::UIRect* content = item_data.get();
  eng::Node* view = content ? content->node()->parent() : nullptr;
  eng::Canvas* canvas = canvasAbove(node());
  if (!view || !canvas) return 1.0f;
  const float pixelsPerUnit = canvas->scaleFor(eng::Screen::width(), eng::Screen::height()) * view->localScale().x;
  return pixelsPerUnit > 0.0f ? 1.0f / pixelsPerUnit : 1.0f;
}

// A wider window shows more cards: the view takes the panel's width between the arrows.
void CheckpointBox::fitView() {
  eng::UIRect* content = item_data.get();
  eng::Node* view = content ? content->node()->parent() : nullptr;
  auto* viewRect = view ? view->getComponent<eng::UIRect>() : nullptr;
  eng::Canvas* canvas = canvasAbove(node());
  if (!viewRect || !canvas) return;
  const float unit = canvas->scaleFor(eng::Screen::width(), eng::Screen::height());
  const float panelWidth = eng::UiLayout::rectOf(*node(), eng::Screen::width(), eng::Screen::height()).w / unit;
  const float scale = view->localScale().x > 0.0f ? view->localScale().x : 1.0f;
  // Upright, the view is narrower than its four slots: it takes what there is between the arrows.
  const bool upright = eng::isUpright(eng::Screen::width(), eng::Screen::height());
  const float width = std::max(upright ? SPX * 1.2f : SPX * 4.0f, (panelWidth - 2.0f * kArrowRoom) / scale);
  if (firstSlot_ < 0.0f) firstSlot_ = content->anchor.x * viewRect->size.x;
  const bool turned = upright != upright_;
  upright_ = upright;
  if (width == viewRect->size.x && !turned) return;
  viewRect->size.x = width;
  // Lying down the row keeps its first slot where the layout has it (the anchor is a share of the
  // width); upright the first card stands in the middle of the view.
  float cardHalf = 0.45f * SPX;
  if (!itemlist.empty() && itemlist[0])
    if (const auto* r = itemlist[0]->node()->getComponent<eng::UIRect>()) cardHalf = 0.5f * r->size.x;
  content->anchor.x = upright ? (0.5f * width - cardHalf) / width : firstSlot_ / width;
  // A window turned while the panel is open starts the row again as that shape shows it.
  if (turned && started()) startRow();
}

// The view holds card slots between the arrows, the first for the card before the row's start.
// At the start of the row that slot is empty, so the view stands half a slot left and the first
// cards are in the middle of the screen; as the row scrolls on it glides to its place.
void CheckpointBox::placeView() {
  eng::UIRect* content = item_data.get();
  eng::Node* view = content ? content->node()->parent() : nullptr;
  if (!view) return;
  if (!viewHomeKnown_) {
    viewHome_ = view->localPosition();
    viewHomeKnown_ = true;
  }
  if (upright_) {
    view->setLocalPosition(viewHome_);
    return;
  }
  const float along = std::clamp(1.0f + content->node()->localPosition().x / SPX, 0.0f, 1.0f);
  eng::Vec3 p = viewHome_;
  p.x -= 0.5f * SPX * view->localScale().x * along;
  view->setLocalPosition(p);
}

void CheckpointBox::moveRowTo(float x) {
  eng::UIRect* content = item_data.get();
  if (!content) return;
  eng::Vec3 p = content->node()->localPosition();
  content->node()->setLocalPosition({std::clamp(x, lowestX(), 0.0f), p.y, p.z});
}

void CheckpointBox::update() {
  BaseBox::update();
  eng::UIRect* content = item_data.get();
  eng::Node* view = content ? content->node()->parent() : nullptr;
  if (!view) return;
  fitView();
  const float dt = eng::Time::unscaledDeltaTime();
  const float px = eng::Input::pointerX();
  float x = content->node()->localPosition().x;
  if (eng::Input::pointerDown()) {
    const eng::ScreenRect r = eng::UiLayout::rectOf(*view, eng::Screen::width(), eng::Screen::height());
    scroll_.pressed = r.contains(px, eng::Input::pointerY());
    if (scroll_.pressed) {
      scroll_.dragging = false;
      scroll_.gliding = false;
      scroll_.velocity = 0.0f;
      scroll_.pressPointer = px;
      scroll_.lastPointer = px;
      scroll_.pressX = x;
    }
  }
  if (scroll_.pressed && (eng::Input::pointerHeld() || eng::Input::pointerUp())) {
    if (!scroll_.dragging && std::fabs(px - scroll_.pressPointer) >= kDragPixels) {
      scroll_.dragging = true;
      eng::UiInput::cancelPress();  // a swipe over a card does not play it
    }
    if (scroll_.dragging) {
      const float units = unitsPerPixel();
      moveRowTo(scroll_.pressX + (px - scroll_.pressPointer) * units);
      if (dt > 0.0f) {
        const float v = (px - scroll_.lastPointer) * units / dt;
        scroll_.velocity = scroll_.velocity * 0.5f + v * 0.5f;  // smoothed over the last frames
      }
    }
    scroll_.lastPointer = px;
    if (eng::Input::pointerUp()) {
      scroll_.pressed = false;
      if (!scroll_.dragging) scroll_.velocity = 0.0f;
      scroll_.dragging = false;
    }
  } else if (scroll_.gliding) {
    const float step = 1.0f - std::exp(-kGlideRate * dt);
    float next = x + (scroll_.target - x) * step;
    if (std::fabs(scroll_.target - next) < 0.5f) {
      next = scroll_.target;
      scroll_.gliding = false;
    }
    moveRowTo(next);
  } else if (scroll_.velocity != 0.0f) {
    moveRowTo(x + scroll_.velocity * dt);
    const float now = content->node()->localPosition().x;
    scroll_.velocity *= std::exp(-kFriction * dt);
    // Stopped by its end, or slowed down to nothing.
    if (now == x || std::fabs(scroll_.velocity) < kStopSpeed) scroll_.velocity = 0.0f;
  }
  if (!scroll_.gliding) scroll_.target = content->node()->localPosition().x;
  placeView();
  showRowEnds(node(), content, SPX, lastSteps());
}

// From where the row is heading, one card on: two quick presses go two cards.
void CheckpointBox::onPrev() {
  scroll_.velocity = 0.0f;
  scroll_.target = std::clamp(std::round(scroll_.target / SPX) * SPX + SPX, lowestX(), 0.0f);
  scroll_.gliding = true;
}

void CheckpointBox::onNext() {
  scroll_.velocity = 0.0f;
  scroll_.target = std::clamp(std::round(scroll_.target / SPX) * SPX - SPX, lowestX(), 0.0f);
  scroll_.gliding = true;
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

void CheckpointItem::onLockedClick() {
  shakeSeconds = 0.35f;
  if (MainScene* m = MainScene::Instance())
    SysTips::showBox("Finish level " + std::to_string(tolIinfo->level - 1) + " first", m->uiData.get());
}

void CheckpointItem::update() {
  if (shakeSeconds <= 0.0f) return;
  shakeSeconds = std::max(0.0f, shakeSeconds - eng::Time::unscaledDeltaTime());
  // A short side-to-side shake that dies away; the card ends where it stood.
  const float amount = 14.0f * (shakeSeconds / 0.35f) * std::sin(shakeSeconds * 60.0f);
  eng::Node* look = btn_lock.get();
  if (look) look->setLocalPosition({amount, look->localPosition().y, look->localPosition().z});
}

void CheckpointItem::onItemClick() {
  if (AudioManage* a = AudioManage::Instance()) a->playSound("m10");
  comm::GameData::selecTollData = tolIinfo;
  if (CheckpointBox* box = CheckpointBox::Instance()) box->itemClick();
}
