#pragma once

#include <string>
#include <vector>

/// A row of the skin table ("Data/RoleData"), keyed by `roleid`. The four paths are resource
/// paths under the asset root.
class RoleData {
 public:
  std::string roleid;
  std::string name;      ///< display name in the shop
  std::string icon;      ///< picture shown in the shop
  std::string anim;      ///< character model template with its animation controller
  std::string particle;  ///< particle-effect set template
  std::string trail;     ///< trail template
};

struct RoleDataList {
  std::vector<RoleData> ROW;
};
