/*
 * Turns the JSON text of the data tables into typed rows and lookup maps, loading a table when it
 * is first asked for. A load runs in a fixed order: GetRes fetches the text and strips quotes
 * around arrays, parseRows takes out the ROW array, the table rules check it, and a RowReader
 * converts each row. Keyed tables then go through addRows, which fills a map from key to row or,
 * for messages, to the text itself. The checks can ask about another table through references(),
 * so loading one table may load the skin table too.
 */
#include "data/DataCenter.h"

#include "data/TableRules.h"

#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Json.h"
#include "eng/Log.h"
#include "eng/Resources.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

namespace {

using nlohmann::json;

// Serves both as the resource path and as the table name that opens error messages, for example
// "Data/RoleData".
std::string tablePath(std::string_view name) {
  return std::string(DataCenter::DATA_URL) + std::string(name);
}

// Keeps an error message on one line of the log; "\r\n" becomes two spaces.
std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// Dumping as JSON escapes quotes and control characters. The replace handler swaps invalid UTF-8
// for a substitute character; the default handler would throw and hide the error being reported.
std::string quoteText(const std::string& text) {
  return json(text).dump(-1, ' ', false, json::error_handler_t::replace);
}

// Reads the cells of one row with type checks; unknown members are ignored. Row numbers in
// messages count from 1, the way a person reading the file counts them.
class RowReader {
 public:
  RowReader(const std::string& table, size_t index, const json& row)
      : table_(table), number_(index + 1), row_(row) {
    // Tested first because find() on JSON that is not an object just returns end(), which would be
    // reported as a missing column.
    if (!row_.is_object()) {
      throw eng::DataError(table_ + ": row " + std::to_string(number_) + ": expected an object");
    }
  }

  // Being noreturn, it lets the callers go on to use the value they have just tested without an
  // else branch.
  [[noreturn]] void fail(const char* column, const std::string& what) const {
    throw eng::DataError(table_ + ": row " + std::to_string(number_) + ": column \"" + column +
                         "\": " + what);
  }

  int integer(const char* column) const { return toInt(cell(column), column, ""); }

  std::string text(const char* column) const {
    const json& v = cell(column);
    if (!v.is_string()) fail(column, "expected a string");
    return v.get<std::string>();
  }

  /// A resource path: it must stay under the asset root.
  std::string path(const char* column) const {
    std::string value = text(column);
    if (!eng::Resources::isSafePath(value)) fail(column, "unsafe resource path " + quoteText(value));
    return value;
  }

  std::vector<int> integers(const char* column) const {
    const json& v = array(column);
    std::vector<int> out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      // The prefix points a message at the element, counted from 1 like the rows.
      out.push_back(toInt(v[i], column, "element " + std::to_string(i + 1) + ": "));
    }
    return out;
  }

  std::vector<float> numbers(const char* column) const {
    const json& v = array(column);
    std::vector<float> out;
    out.reserve(v.size());
    for (size_t i = 0; i < v.size(); ++i) {
      // Whole numbers pass too, so a weight may be written as 1 or 0.5.
      if (!v[i].is_number()) fail(column, "element " + std::to_string(i + 1) + ": expected a number");
      out.push_back(static_cast<float>(v[i].get<double>()));
    }
    return out;
  }

 private:
  // Returns a reference into the row, so nothing is copied and the result lives as long as the row
  // does.
  const json& cell(const char* column) const {
    auto it = row_.find(column);
    if (it == row_.end()) fail(column, "missing");
    return *it;
  }

  const json& array(const char* column) const {
    const json& v = cell(column);
    if (!v.is_array()) fail(column, "expected an array");
    return v;
  }

  // Accepts only JSON integers that fit 32 bits. A value written 1.0 is a floating-point number to
  // the parser and is refused.
  int toInt(const json& v, const char* column, const std::string& where) const {
    if (!v.is_number_integer()) fail(column, where + "expected an integer");
    constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
    constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
    // The parser keeps non-negative integers as unsigned, and they are compared in that type. Read
    // as int64_t, 18446744073709551615 would turn into -1 and pass the range test below.
    if (v.is_number_unsigned()) {
      const uint64_t u = v.get<uint64_t>();
      if (u > static_cast<uint64_t>(kMax)) fail(column, where + "integer out of range");
      return static_cast<int>(u);
    }
    const int64_t s = v.get<int64_t>();
    if (s < kMin || s > kMax) fail(column, where + "integer out of range");
    return static_cast<int>(s);
  }

  // Both references point at locals of readRows, which outlive the reader made for each row.
  const std::string& table_;
  size_t number_ = 0;
  const json& row_;
};

// Expects an object of the form {"ROW": [...]} and returns just the array. Each departure from
// that shape has its own message, so the cause can be told from the log.
json parseRows(const std::string& table, const std::string& text) {
  std::string error;
  std::optional<json> parsed = eng::parseJson(text, error);
  if (!parsed) throw eng::DataError(table + ": not valid JSON: " + error);
  json doc = std::move(*parsed);
  if (!doc.is_object()) throw eng::DataError(table + ": expected an object with a \"ROW\" array");
  auto it = doc.find("ROW");
  if (it == doc.end()) throw eng::DataError(table + ": member \"ROW\" missing");
  if (!it->is_array()) throw eng::DataError(table + ": member \"ROW\": expected an array");
  // Moves the array out of the local document; returning *it plainly would copy every row.
  return std::move(*it);
}

// The rows are read only once they keep every rule of the table.
template <class Row, class Read>
std::vector<Row> readRows(std::string_view name, const std::string& text, const TableRules::HasValue& hasValue, Read read) {
  const std::string table = tablePath(name);
  const json rows = parseRows(table, text);
  std::vector<std::string> problems = TableRules::check(name, rows, hasValue, nullptr, false);
  // Only the first problem found is thrown, and no row has been converted by then.
  if (!problems.empty()) throw eng::DataError(oneLine(problems.front()));
  std::vector<Row> out;
  out.reserve(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    const RowReader reader(table, i, rows[i]);
    out.push_back(read(reader));
  }
  return out;
}

// The two overloads let addRows print either kind of key: a number bare, a string in quotes.
std::string keyText(int key) { return std::to_string(key); }
std::string keyText(const std::string& key) { return quoteText(key); }

// Indexes rows by a key column and refuses duplicates. When valueOf yields row pointers, the rows
// must already be in their final vector, since growing or replacing it would leave the map
// pointing at freed memory.
template <class Key, class Value, class Row, class KeyOf, class ValueOf>
void addRows(const std::string& table, const char* keyColumn, std::unordered_map<Key, Value>& dic,
             std::vector<Row>& rows, KeyOf keyOf, ValueOf valueOf) {
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto added = dic.emplace(keyOf(rows[i]), valueOf(rows[i])).second;
    if (!added) {
      // The key is read from the row a second time here, so valueOf must leave the key column
      // intact.
      throw eng::DataError(table + ": row " + std::to_string(i + 1) + ": column \"" + keyColumn +
                           "\": duplicate key " + keyText(keyOf(rows[i])));
    }
  }
}

// The valueOf of tables whose map points at stored rows instead of copying them.
template <class Row>
Row* rowPointer(Row& row) {
  return &row;
}

// This and the readers below convert one row each. A missing or mistyped cell throws out of the
// reader, so a half-filled row never reaches the table.
TollgateData readTollgate(const RowReader& r) {
  TollgateData row;
  row.id = r.integer("id");
  row.scenename = r.path("scenename");
  row.level = r.integer("level");
  return row;
}

RoleData readRole(const RowReader& r) {
  RoleData row;
  row.roleid = r.text("roleid");
  row.name = r.text("name");
  row.icon = r.path("icon");
  row.anim = r.path("anim");
  row.particle = r.path("particle");
  row.trail = r.path("trail");
  return row;
}

ShopData readShop(const RowReader& r) {
  ShopData row;
  row.id = r.integer("id");
  row.roleid = r.text("roleid");
  row.price = r.integer("price");
  return row;
}

MusicData readMusic(const RowReader& r) {
  MusicData row;
  row.id = r.text("id");
  row.res = r.path("res");
  row.scene = r.text("scene");
  row.type = r.integer("type");
  return row;
}

LanguageData readLanguage(const RowReader& r) {
  LanguageData row;
  row.key = r.integer("key");
  row.value = r.text("value");
  // Must be present as a string in every row, although getLanguageByKey keeps only `value`.
  row.details = r.text("details");
  return row;
}

CountData readCount(const RowReader& r) {
  CountData row;
  row.id = r.integer("id");
  row.eventID = r.text("eventID");
  row.only = r.integer("only");
  return row;
}

DTimesData readDTimes(const RowReader& r) {
  DTimesData row;
  row.id = r.integer("id");
  row.dnum = r.integer("dnum");
  row.times = r.integers("times");
  row.probability = r.numbers("probability");
  return row;
}

}  // namespace

// A repeated call keeps the present instance together with the tables it has loaded.
void DataCenter::Init() {
  if (dataCeneter) return;
  owner = std::make_unique<DataCenter>();
  dataCeneter = owner.get();
}

// Every row pointer and message reference handed out earlier is invalid after this.
void DataCenter::resetForTests() {
  dataCeneter = nullptr;
  owner.reset();
}

// Example: "times":"[2,3]" becomes "times":[2,3]" after the first pass and "times":[2,3] after the
// second. An integer array that is already bare comes through unchanged.
std::string DataCenter::unquoteArrays(std::string_view text) {
  std::string pass1;
  pass1.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"' && i + 1 < text.size() && text[i + 1] == '[') continue;
    pass1.push_back(text[i]);
  }
  std::string out;
  out.reserve(pass1.size());
  for (size_t i = 0; i < pass1.size(); ++i) {
    if (pass1[i] == '"' && i > 0 && pass1[i - 1] == ']') continue;
    out.push_back(pass1[i]);
  }
  return out;
}

// The returned function captures this, so it must not outlive the instance. Calling it for a skin
// identifier loads the skin table if that has not happened yet.
TableRules::HasValue DataCenter::references() {
  return [this](std::string_view table, std::string_view column, const json& value) {
    // The type test has to come before get<std::string>(), which throws for a value of another
    // type.
    if (table == ROLE_DATA && column == "roleid")
      return value.is_string() && getRoleDataDic().count(value.get<std::string>()) > 0;
    return true;  // no other table is named by another
  };
}

// Quotes are stripped for every table before parsing, because the row readers accept a list only
// as a real JSON array.
std::string DataCenter::GetRes(std::string_view name) {
  const std::string path = tablePath(name);
  std::optional<std::string> text = eng::Engine::get().resources().loadText(path);
  if (!text) throw eng::DataError(path + ": no such table");
  return unquoteArrays(*text);
}

const std::unordered_map<int, TollgateData*>& DataCenter::GetTollgateObj() {
  if (!tollgateDic) {
    tollgateDic.emplace();
    const std::string table = tablePath(TOLLGATE_DATA);
    const std::string text = GetRes(TOLLGATE_DATA);
    // The rows are stored in the member before addRows takes their addresses. The other keyed
    // tables that hand out row pointers follow the same order.
    tollgatelist = TollgateList{readRows<TollgateData>(TOLLGATE_DATA, text, references(), readTollgate)};
    addRows(table, "level", *tollgateDic, tollgatelist->ROW,
            [](const TollgateData& r) { return r.level; }, rowPointer<TollgateData>);
  }
  return *tollgateDic;
}

std::vector<TollgateData>& DataCenter::GetTollgateDataList() {
  // Called for its side effect of loading the table; the map it returns is not needed here.
  GetTollgateObj();
  // After a failed load the map exists, so GetTollgateObj returns normally on later calls while
  // the list is still empty. This test turns that state into an error instead of reading an empty
  // optional.
  if (!tollgatelist) throw eng::DataError(tablePath(TOLLGATE_DATA) + ": the table failed to load");
  return tollgatelist->ROW;
}

TollgateData* DataCenter::GetTollgateDataByLv(int level) {
  const auto& dic = GetTollgateObj();
  auto it = dic.find(level);
  return it == dic.end() ? nullptr : it->second;
}

const std::unordered_map<std::string, MusicData*>& DataCenter::getMusicObj() {
  if (!musicDataDic) {
    musicDataDic.emplace();
    const std::string table = tablePath(MUSIC_DATA);
    const std::string text = GetRes(MUSIC_DATA);
    musicRows.ROW = readRows<MusicData>(MUSIC_DATA, text, references(), readMusic);
    addRows(table, "id", *musicDataDic, musicRows.ROW, [](const MusicData& r) { return r.id; },
            rowPointer<MusicData>);
  }
  return *musicDataDic;
}

const std::unordered_map<std::string, RoleData*>& DataCenter::getRoleDataDic() {
  if (!roleDataObj) {
    roleDataObj.emplace();
    const std::string table = tablePath(ROLE_DATA);
    const std::string text = GetRes(ROLE_DATA);
    roleRows.ROW = readRows<RoleData>(ROLE_DATA, text, references(), readRole);
    addRows(table, "roleid", *roleDataObj, roleRows.ROW,
            [](const RoleData& r) { return r.roleid; }, rowPointer<RoleData>);
  }
  return *roleDataObj;
}

RoleData* DataCenter::getRoleDataByRoleID(const std::string& roleid) {
  const auto& dic = getRoleDataDic();
  auto it = dic.find(roleid);
  // GameData's skin check catches this exception type as its "not known" answer, so changing it
  // changes how progress records are repaired.
  if (it == dic.end()) throw std::out_of_range(tablePath(ROLE_DATA) + ": no skin " + quoteText(roleid));
  return it->second;
}

CountData* DataCenter::getCountDataByID(int id) {
  if (!countDataDic) {
    countDataDic.emplace();
    const std::string table = tablePath(COUNT_DATA);
    const std::string text = GetRes(COUNT_DATA);
    countRows.ROW = readRows<CountData>(COUNT_DATA, text, references(), readCount);
    addRows(table, "id", *countDataDic, countRows.ROW, [](const CountData& r) { return r.id; },
            rowPointer<CountData>);
  }
  // An unknown event number gives nullptr, not an exception, so the caller has to test the result.
  auto it = countDataDic->find(id);
  return it == countDataDic->end() ? nullptr : it->second;
}

std::vector<ShopData>& DataCenter::getShopDataList() {
  if (!shopList) {
    const std::string text = GetRes(SHOP_DATA);
    // If reading throws, the assignment does not happen, shopList stays empty and the next call
    // reads the table again.
    shopList = ShopDataList{readRows<ShopData>(SHOP_DATA, text, references(), readShop)};
  }
  return shopList->ROW;
}

std::vector<DTimesData>& DataCenter::getDTimesDataList() {
  if (!dTimesDataList) {
    const std::string text = GetRes(DTIMES_DATA);
    // Logged before parsing, so the text can be seen even when the table is then refused.
    eng::Debug::log(text);
    dTimesDataList = DTimesDataList{readRows<DTimesData>(DTIMES_DATA, text, references(), readDTimes)};
  }
  return dTimesDataList->ROW;
}

// Each row covers from its own dnum up to, but not including, the next row's. With rows starting
// at 0, 10 and 50, a count of 9 gives the first, 10 the second, and 50 or more the third.
DTimesData* DataCenter::getDTimesDataByGetNum(int dnum) {
  std::vector<DTimesData>& rows = getDTimesDataList();
  if (rows.empty()) throw eng::DataError(tablePath(DTIMES_DATA) + ": the table has no rows");
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    if (rows[i].dnum <= dnum && dnum < rows[i + 1].dnum) return &rows[i];
  }
  // Also the answer for a table of one row, where the loop makes no pass.
  return &rows.back();
}

const std::string& DataCenter::getLanguageByKey(int key) {
  if (!languageObj) {
    languageObj.emplace();
    const std::string table = tablePath(LANGUAGE_DATA);
    const std::string text = GetRes(LANGUAGE_DATA);
    std::vector<LanguageData> rows = readRows<LanguageData>(LANGUAGE_DATA, text, references(), readLanguage);
    addRows(table, "key", *languageObj, rows, [](const LanguageData& r) { return r.key; },
            [](LanguageData& r) { return std::move(r.value); });
  }
  auto it = languageObj->find(key);
  if (it == languageObj->end()) {
    throw std::out_of_range(tablePath(LANGUAGE_DATA) + ": no message " + std::to_string(key));
  }
  return it->second;
}
