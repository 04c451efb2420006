#pragma once

#include "eng/ProcessState.h"
#include <vector>

#include "eng/Node.h"
#include "eng/Reflect.h"
#include "eng/Ui.h"
#include "panels/BaseBox.h"

class ShopData;
class ShopItem;
namespace userData {
class UserInfo;
}

/// The skin shop: every shop row as an item; buy with gold, or wear an owned skin.
class ShopBox : public BaseBox {
 public:
  static ShopBox* Instance() { return _instance; }
  const float SPX = 416.0f;
  eng::Ref<eng::Text> txt_gold;
  eng::TemplateRef shopItem;
  eng::Ref<eng::UIRect> item_data;
  std::vector<eng::Ref<ShopItem>> itemlist;
  std::vector<ShopData*> list;

  void start() override;
  void onDestroy() override;
  void setGold();
  void setStatus();
  void onPrev();
  void onNext();

 private:
  void setItem();
  /// How far the row scrolls: until the last skin stands first in view.
  size_t lastStep() const { return list.empty() ? 0 : list.size() - 1; }
  static inline ShopBox* _instance = nullptr;
  static inline const bool tracked_ = (eng::ProcessState::track(_instance), true);
};

class ShopItem : public eng::Behaviour {
 public:
  ShopData* shopInfo = nullptr;
  eng::Ref<eng::Node> btn_buy;
  eng::Ref<eng::Node> btn_use;
  eng::Ref<eng::Node> btn_choice;
  eng::Ref<eng::Text> txt_name;
  eng::Ref<eng::Text> txt_price;
  userData::UserInfo* userInfo = nullptr;
  eng::Ref<eng::Node> shop_skin;

  void setValue(ShopData* shopdata);
  void setStatus();
  void onBuy();
  void onUse();

 private:
  void setInfo();
};
