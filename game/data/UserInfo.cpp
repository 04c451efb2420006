/*
 * Holds the player's progress in memory and converts it to and from JSON text. fromJson checks
 * only the shape of the text and the integer range; makeSound then repairs values that parse but
 * cannot stand, such as negative gold or a worn skin that is not owned. Neither calls the other,
 * so a loader runs them in that order. TollgateInfo and RoleData fetch table rows through the
 * shared DataCenter, which must exist by then.
 */
#include "data/UserInfo.h"

#include "data/DataCenter.h"
#include "services/EventTracker.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <limits>

namespace userData {

void UserInfo::creditGold(long long amount) {
  // A negative amount counts as 0. Example: gold 2147483000 plus 1000 gives 2147484000 in 64 bits
  // and is stored as 2147483647.
  const long long sum = static_cast<long long>(gold) + std::max(amount, 0LL);
  gold = static_cast<int>(std::min<long long>(sum, std::numeric_limits<int>::max()));
}

namespace {

using nlohmann::json;

// An absent member is a success that leaves `out` as it was; a wrong type or range fails. A value
// written as 5.0 is refused, since it parses as a float.
bool readInt(const json& doc, const char* member, int& out, std::string& error) {
  auto it = doc.find(member);
  if (it == doc.end()) return true;
  if (!it->is_number_integer()) {
    error = std::string("member \"") + member + "\" is not an integer";
    return false;
  }
  // The parser stores non-negative integers as unsigned, so each kind is compared in its own type
  // before the narrowing below: 2147483648 is refused instead of wrapping.
  const bool fits = it->is_number_unsigned()
                        ? it->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                        : it->get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                              it->get<int64_t>() <= std::numeric_limits<int32_t>::max();
  if (!fits) {
    error = std::string("member \"") + member + "\" is out of range";
    return false;
  }
  out = static_cast<int>(it->get<int64_t>());
  return true;
}

}  // namespace

int UserInfo::Level() {
  if (_leve == 0) _leve = 1;
  return _leve;
}

void UserInfo::Level(int value) {
  // A rise from 1 to 2 is reported; a rise from a stored 0, a drop or an equal value is not.
  if (_leve < value && _leve >= 1) stats::EventTracker::setPlayerLevel(value);
  _leve = value;
}

TollgateData* UserInfo::TollgateInfo() {
  const int level = Level();
  // The row is reused while its level matches; a lookup that gave nullptr is repeated on the next
  // call.
  if (tollgateInfo && tollgateInfo->level == level) return tollgateInfo;
  assert(DataCenter::dataCeneter);
  tollgateInfo = DataCenter::dataCeneter->GetTollgateDataByLv(level);
  return tollgateInfo;
}

::RoleData* UserInfo::RoleData() {
  if (roleData && roleData->roleid == skin) return roleData;
  assert(DataCenter::dataCeneter);
  roleData = DataCenter::dataCeneter->getRoleDataByRoleID(skin);
  return roleData;
}

void UserInfo::setDefault() {
  gold = 0;
  skinlist = {"r1"};
  _leve = 1;
  // Reported here because the level was assigned directly, past the setter that reports rises.
  stats::EventTracker::setPlayerLevel(1);
}

std::string UserInfo::ToString() {
  std::string text = "userinfo gold:" + std::to_string(gold) + " skinlist:{";
  for (size_t i = 0; i < skinlist.size(); ++i) {
    text += std::to_string(i) + ":" + skinlist[i] + (i + 1 == skinlist.size() ? "}" : ",");
  }
  // The raw level is appended before Level() runs, because that call turns a stored 0 into 1: the
  // text then reads "_level:0 Level:1".
  text += " skin:" + skin + "_level:" + std::to_string(_leve);
  text += " Level:" + std::to_string(Level());
  return text;
}

std::string UserInfo::toJson() const {
  nlohmann::ordered_json doc;
  doc["gold"] = gold;
  doc["skinlist"] = skinlist;
  doc["skin"] = skin;
  doc["_leve"] = _leve;
  // Bytes that are not valid UTF-8 are replaced; the default handler would throw.
  return doc.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

namespace {

// A skin name as written in a log line: quoted, so that one from a hand-edited file stays one line.
std::string skinName(const std::string& id) { return json(id).dump(-1, ' ', false, json::error_handler_t::replace); }

}  // namespace

std::string UserInfo::makeSound(const std::function<bool(const std::string&)>& knownSkin) {
  std::string changes;
  auto note = [&changes](const std::string& what) { changes += (changes.empty() ? "" : ", ") + what; };
  if (gold < 0) {
    note("gold " + std::to_string(gold) + " made 0");
    gold = 0;
  }
  if (_leve < 0) {
    note("level " + std::to_string(_leve) + " made 1");
    _leve = 1;
  }
  std::vector<std::string> owned;
  owned.reserve(skinlist.size());
  for (const std::string& id : skinlist) {
    // Only accepted skins are searched, so an unknown skin listed twice is noted as unknown both
    // times.
    if (std::find(owned.begin(), owned.end(), id) != owned.end()) {
      note("skin " + skinName(id) + " listed twice");
    } else if (!knownSkin(id)) {
      note("unknown skin " + skinName(id) + " dropped");
    } else {
      owned.push_back(id);
    }
  }
  // Has to precede the worn-skin check, which takes skinlist.front() and so needs a list that is
  // not empty.
  if (owned.empty()) {
    note("no skin owned: \"r1\" given");
    owned.push_back("r1");
  }
  skinlist = std::move(owned);
  if (std::find(skinlist.begin(), skinlist.end(), skin) == skinlist.end()) {
    note("worn skin " + skinName(skin) + " not owned: " + skinName(skinlist.front()) + " worn");
    skin = skinlist.front();
  }
  return changes;
}

std::unique_ptr<UserInfo> UserInfo::fromJson(std::string_view text, std::string& error) {
  const json doc = json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    error = "not valid JSON";
    return nullptr;
  }
  if (!doc.is_object()) {
    error = "not a JSON object";
    return nullptr;
  }
  auto record = std::make_unique<UserInfo>();
  if (!readInt(doc, "gold", record->gold, error)) return nullptr;
  if (!readInt(doc, "_leve", record->_leve, error)) return nullptr;
  if (auto it = doc.find("skin"); it != doc.end()) {
    if (!it->is_string()) {
      error = "member \"skin\" is not a string";
      return nullptr;
    }
    record->skin = it->get<std::string>();
  }
  if (auto it = doc.find("skinlist"); it != doc.end()) {
    if (!it->is_array()) {
      error = "member \"skinlist\" is not an array";
      return nullptr;
    }
    for (const json& element : *it) {
      if (!element.is_string()) {
        error = "member \"skinlist\" holds a value that is not a string";
        return nullptr;
      }
      record->skinlist.push_back(element.get<std::string>());
    }
  }
  return record;
}

}  // namespace userData
