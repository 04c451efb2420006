#pragma once

#include "eng/ProcessState.h"
#include "data/CountData.h"
#include "data/DTimesData.h"
#include "data/LanguageData.h"
#include "data/MusicData.h"
#include "data/RoleData.h"
#include "data/ShopData.h"
#include "data/TableRules.h"
#include "data/TollgateData.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

/// Loader and cache of the seven data tables under "Data/". Each table is read on its first use
/// and kept for the life of the process; rows never move once loaded, so the pointers handed out
/// stay valid. Bad table data throws eng::DataError naming the table, row and column; lookups of
/// a key that must exist throw std::out_of_range.
class DataCenter {
 public:
  /// The one instance; nullptr until `Init`.
  static inline DataCenter* dataCeneter = nullptr;

  static constexpr std::string_view DATA_URL = "Data/";
  static constexpr std::string_view TOLLGATE_DATA = "TollgateData";
  static constexpr std::string_view LANGUAGE_DATA = "LanguageData";
  static constexpr std::string_view ROLE_DATA = "RoleData";
  static constexpr std::string_view SHOP_DATA = "ShopData";
  static constexpr std::string_view MUSIC_DATA = "MusicData";
  static constexpr std::string_view COUNT_DATA = "CountData";
  static constexpr std::string_view DTIMES_DATA = "DTimesData";

  /// Creates the instance if there is none. Loads no table.
  static void Init();
  /// Test seam: drops the instance and every loaded table.
  static void resetForTests();

  /// Turns array cells written as strings ("[2,3]" in quotes) into bare arrays: removes every
  /// '"' directly before a '[', then every '"' directly after a ']'. Purely textual.
  static std::string unquoteArrays(std::string_view text);

  /// Level table by `level`.
  const std::unordered_map<int, TollgateData*>& GetTollgateObj();
  /// Level table rows in file order.
  std::vector<TollgateData>& GetTollgateDataList();
  /// nullptr when the level table has no such level.
  TollgateData* GetTollgateDataByLv(int level);
  /// Music table by `id`.
  const std::unordered_map<std::string, MusicData*>& getMusicObj();
  /// Throws std::out_of_range for an identifier the skin table lacks.
  RoleData* getRoleDataByRoleID(const std::string& roleid);
  /// nullptr when the event table has no such event number.
  CountData* getCountDataByID(int id);
  /// Shop rows in file order.
  std::vector<ShopData>& getShopDataList();
  /// Multiplier rows in file order.
  std::vector<DTimesData>& getDTimesDataList();
  /// The multiplier row whose range holds `dnum`; the last row for counts above the last
  /// `dnum` and for counts below the first.
  DTimesData* getDTimesDataByGetNum(int dnum);
  /// Throws std::out_of_range for a message number the text table lacks.
  const std::string& getLanguageByKey(int key);

 private:
  /// The unquoted text of "Data/" + name; throws eng::DataError when there is none.
  std::string GetRes(std::string_view name);
  const std::unordered_map<std::string, RoleData*>& getRoleDataDic();
  /// Answers the table rules' references to other tables from the loaded tables.
  TableRules::HasValue references();

  // A keyed table's map is stored before its text is read: a failed load leaves the rows added
  // so far and is not tried again. The array tables are stored only after a successful parse.
  std::optional<std::unordered_map<int, TollgateData*>> tollgateDic;
  std::optional<TollgateList> tollgatelist;
  std::optional<std::unordered_map<std::string, MusicData*>> musicDataDic;
  std::optional<std::unordered_map<std::string, RoleData*>> roleDataObj;
  std::optional<std::unordered_map<int, CountData*>> countDataDic;
  std::optional<ShopDataList> shopList;
  std::optional<DTimesDataList> dTimesDataList;
  std::optional<std::unordered_map<int, std::string>> languageObj;

  // Row storage of the keyed tables whose wrapper is not kept.
  MusicDataList musicRows;
  RoleDataList roleRows;
  CountDataList countRows;

  static inline std::unique_ptr<DataCenter> owner;
  static inline const bool tracked_ = [] {
    eng::ProcessState::track(dataCeneter);
    eng::ProcessState::track(owner, nullptr);
    return true;
  }();
};
