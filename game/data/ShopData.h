#pragma once

#include <string>
#include <vector>

class RoleData;

/// A row of the shop table ("Data/ShopData"); the shop lists the rows in file order.
class ShopData {
 public:
  int id = 0;
  std::string roleid;  ///< the skin on sale, a `roleid` of the skin table
  int price = 0;       ///< gold

  /// The skin table row of `roleid`, looked up on the first read; throws std::out_of_range when
  /// the skin table lacks it.
  RoleData* Role();

 private:
  RoleData* _role = nullptr;
};

struct ShopDataList {
  std::vector<ShopData> ROW;
};
