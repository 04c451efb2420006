/*
 * Caches a shop row's skin pointer; a lookup that throws leaves it unset.
 */
#include "data/ShopData.h"

#include "data/DataCenter.h"

#include <cassert>

RoleData* ShopData::Role() {
  if (!_role) {
    assert(DataCenter::dataCeneter);
    _role = DataCenter::dataCeneter->getRoleDataByRoleID(roleid);
  }
  return _role;
}
