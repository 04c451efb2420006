/*
 * Checks the rows of the game's data tables against rules held as data and returns the problems as
 * text. rules() describes each table column by column, and check() picks the table by name and
 * runs a Checker over its rows. The Checker first tests each cell alone, then applies the rules
 * that span rows, such as keys and references, to the rows that passed. It collects problems
 * instead of stopping at the first, so one run can report many.
 */
#include "data/TableRules.h"

#include "data/Language.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "eng/Resources.h"

using nlohmann::json;

namespace TableRules {
namespace {

constexpr double kNoLimit = std::numeric_limits<double>::infinity();

// One column's rules. `name` and `type` apply to each column; the other rules are off at their
// defaults, where a null pointer, false or an empty list means there is no such check.
struct Column {
  const char* name = nullptr;
  Type type = Type::Integer;
  double least = -kNoLimit;  ///< numbers (and array elements) at least this
  double most = kNoLimit;    ///< and at most this
  bool key = false;          ///< no two rows hold the same value
  const char* refTable = nullptr;  ///< the value is a `refColumn` value of that table
  const char* refColumn = nullptr;
  const char* resourcePrefix = nullptr;  ///< the value names a resource: prefix + value ...
  std::vector<const char*> extensions;   ///< ... with one of these file endings
  size_t fewest = 0;                     ///< arrays: at least this many elements
  const char* sameLengthAs = nullptr;    ///< arrays: as many elements as that column
  bool positiveTotal = false;            ///< arrays: the elements add up to more than 0
  bool chain = false;                    ///< the values run 1..N without gaps
  bool ascending = false;                ///< each row's value is at least the previous row's
  std::vector<json> required;            ///< values some row must hold ...
  const char* requiredWhy = nullptr;     ///< ... and why
};

Column col(const char* name, Type type, double least = -kNoLimit, double most = kNoLimit) {
  Column c;
  c.name = name;
  c.type = type;
  c.least = least;
  c.most = most;
  return c;
}

struct Table {
  std::string_view name;
  std::vector<Column> columns;
};

// Multipliers above this are no reward table's (the level-end gold is multiplied by them).
constexpr double kMostMultiplier = 1000.0;
// A relative weight above this is no sane table's, and the sum of a row's weights stays far from
// the float range.
constexpr double kMostWeight = 1e6;

// Built on the first call and not changed afterwards, so the Table references that Checker holds
// and the names that tables() hands out stay valid.
const std::vector<Table>& rules() {
  static const std::vector<Table> all = [] {
    std::vector<Table> t;
    Column level = col("level", Type::Integer, 1);
    level.key = true;
    // `key` catches a level held twice and `chain` catches a gap; neither asks for the rows to be
    // in order.
    level.chain = true;
    Column scenename = col("scenename", Type::Path);
    scenename.resourcePrefix = "map/";
    scenename.extensions = {".json"};
    t.push_back({"TollgateData", {col("id", Type::Integer), scenename, level}});

    Column roleid = col("roleid", Type::Text);
    roleid.key = true;
    roleid.required = {"r1"};
    roleid.requiredWhy = "the skin every new player owns";
    auto model = [](const char* name, const char* ext) {
      Column c = col(name, Type::Path);
      c.resourcePrefix = "";
      c.extensions = {ext};
      return c;
    };
    t.push_back({"RoleData",
                 {roleid, col("name", Type::Text), model("icon", ".png"), model("anim", ".json"),
                  model("particle", ".json"), model("trail", ".json")}});

    Column onSale = col("roleid", Type::Text);
    onSale.refTable = "RoleData";
    onSale.refColumn = "roleid";
    t.push_back({"ShopData", {col("id", Type::Integer), onSale, col("price", Type::Integer, 0)}});

    Column musicId = col("id", Type::Text);
    musicId.key = true;
    Column res = col("res", Type::Path);
    res.resourcePrefix = "music/";
    res.extensions = {".wav", ".ogg"};
    t.push_back({"MusicData", {musicId, res, col("scene", Type::Text), col("type", Type::Integer)}});

    Column key = col("key", Type::Integer);
    key.key = true;
    // Language::loadTable() looks up this same list at boot.
    for (int k : shownMessages()) key.required.push_back(k);
    key.requiredWhy = "a message the game shows";
    t.push_back({"LanguageData", {key, col("value", Type::Text), col("details", Type::Text)}});

    Column countId = col("id", Type::Integer);
    countId.key = true;
    t.push_back({"CountData", {countId, col("eventID", Type::Text), col("only", Type::Integer)}});

    Column dnum = col("dnum", Type::Integer);
    // Equal neighbours pass; only a drop is reported.
    dnum.ascending = true;
    Column times = col("times", Type::Integers, 1, kMostMultiplier);
    times.fewest = 1;
    Column probability = col("probability", Type::Numbers, 0, kMostWeight);
    // The two arrays are matched by length: times [2, 3, 5] with probability [50, 30] is reported,
    // and so is probability [0, 0, 0], whose total is not above 0.
    probability.sameLengthAs = "times";
    probability.positiveTotal = true;
    t.push_back({"DTimesData", {col("id", Type::Integer), dnum, times, probability}});
    return t;
  }();
  return all;
}

// The replace handler keeps dump() from throwing on a string that is not valid UTF-8, so a bad
// cell can still be quoted in its own report.
std::string valueText(const json& v) { return v.dump(-1, ' ', false, json::error_handler_t::replace); }

// Prints whole limits without a fraction, 1000.0 as "1000"; the 1e15 bound keeps the cast within
// int64_t. An infinite limit does not get here, since no finite value fails it.
std::string numberText(double v) {
  if (v == std::floor(v) && std::abs(v) < 1e15) return std::to_string(static_cast<int64_t>(v));
  return valueText(json(v));
}

// Holds references to the table, the rows and `hasValue`, so they must outlive it. It serves for
// one run(), which moves the problems out.
class Checker {
 public:
  Checker(const Table& table, const json& rows, const HasValue& hasValue, const eng::Resources* res, bool keys)
      : table_(table), rows_(rows), hasValue_(hasValue), res_(res), keys_(keys), label_("Data/" + std::string(table.name)) {}

  std::vector<std::string> run() {
    // A row is sound when its cells added no problem. wholeColumn() relies on this to read cells
    // without testing presence or type again. The flags are fixed before that pass, so a duplicate
    // key does not hide a row from the checks of later columns.
    std::vector<bool> sound(rows_.size(), false);
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (!rows_[i].is_object()) {
        problems_.push_back(label_ + ": row " + std::to_string(i + 1) + ": expected an object");
        continue;
      }
      const size_t before = problems_.size();
      for (const Column& c : table_.columns) cell(i, c);
      sound[i] = problems_.size() == before;
    }
    for (const Column& c : table_.columns) wholeColumn(c, sound);
    return std::move(problems_);
  }

 private:
  // Rows are counted from 0 in the code and from 1 in the message.
  void fail(size_t row, const Column& c, const std::string& what) {
    problems_.push_back(label_ + ": row " + std::to_string(row + 1) + ": column \"" + c.name + "\": " + what);
  }

  // False (after reporting) when `v` is not a number of the column's range.
  bool number(size_t row, const Column& c, const json& v, bool integer, const std::string& where) {
    if (integer) {
      // Goes by how the number is stored: 3.0 is a floating-point value and is refused. The comma
      // form reports the problem and then returns false.
      if (!v.is_number_integer()) return fail(row, c, where + "expected an integer"), false;
      constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
      constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
      // Unsigned values are compared as unsigned: 18446744073709551615 read as int64_t would
      // become -1 and pass the range test.
      if (v.is_number_unsigned() ? v.get<uint64_t>() > static_cast<uint64_t>(kMax)
                                 : v.get<int64_t>() < kMin || v.get<int64_t>() > kMax)
        return fail(row, c, where + "integer out of range"), false;
    } else if (!v.is_number() || !std::isfinite(v.get<double>())) {
      return fail(row, c, where + "expected a number"), false;
    }
    const double d = v.get<double>();
    if (d < c.least) return fail(row, c, where + "must be at least " + numberText(c.least) + " (is " + valueText(v) + ")"), false;
    if (d > c.most) return fail(row, c, where + "must be at most " + numberText(c.most) + " (is " + valueText(v) + ")"), false;
    return true;
  }

  // Reports the first thing wrong with a cell and stops there, because the later tests read the
  // value as the type that the earlier ones established.
  void cell(size_t row, const Column& c) {
    const json& r = rows_[row];
    auto it = r.find(c.name);
    if (it == r.end()) return fail(row, c, "missing");
    const json& v = *it;
    switch (c.type) {
      case Type::Integer:
        number(row, c, v, true, "");
        break;
      case Type::Text:
      case Type::Path:
        if (!v.is_string()) return fail(row, c, "expected a string");
        if (c.type == Type::Path && !eng::Resources::isSafePath(v.get_ref<const std::string&>()))
          return fail(row, c, "unsafe resource path " + valueText(v));
        break;
      case Type::Integers:
      case Type::Numbers: {
        if (!v.is_array()) return fail(row, c, "expected an array");
        double total = 0.0;
        for (size_t k = 0; k < v.size(); ++k) {
          if (!number(row, c, v[k], c.type == Type::Integers, "element " + std::to_string(k + 1) + ": ")) return;
          total += v[k].get<double>();
        }
        if (v.size() < c.fewest)
          return fail(row, c, c.fewest == 1 ? "expected at least one element" : "expected at least " + std::to_string(c.fewest) + " elements");
        if (c.sameLengthAs) {
          // Compared only when the other column is an array; if it is missing or of another type,
          // its own cell check reports that.
          auto other = r.find(c.sameLengthAs);
          if (other != r.end() && other->is_array() && other->size() != v.size())
            return fail(row, c, std::string("expected as many elements as \"") + c.sameLengthAs + "\"");
        }
        // An empty array is left out here, as it is a matter for the length rules above.
        if (c.positiveTotal && !v.empty() && !(total > 0.0)) fail(row, c, "the elements add up to 0: nothing can be drawn");
        break;
      }
    }
  }

  // Rules over the whole column; rows already reported are left out.
  void wholeColumn(const Column& c, const std::vector<bool>& sound) {
    std::map<std::string, size_t> seen;  // value text -> first row
    std::map<int64_t, size_t> chain;     // value -> row
    const json* previous = nullptr;
    for (size_t i = 0; i < rows_.size(); ++i) {
      if (!sound[i]) continue;
      const json& v = rows_[i][c.name];
      // emplace() keeps the first row of a value, so each later row holding it is the one
      // reported.
      if (c.key && keys_ && !seen.emplace(valueText(v), i).second) fail(i, c, "duplicate key " + valueText(v));
      if (c.refTable && hasValue_ && !hasValue_(c.refTable, c.refColumn, v))
        fail(i, c, valueText(v) + " is not a " + c.refColumn + " of Data/" + c.refTable);
      if (c.resourcePrefix && res_) {
        const std::string path = c.resourcePrefix + v.get<std::string>();
        // One matching file ending is enough: a clip may exist as .wav or as .ogg.
        const bool found = std::any_of(c.extensions.begin(), c.extensions.end(),
                                       [&](const char* ext) { return res_->resolve(path, {ext}).has_value(); });
        if (!found) fail(i, c, "the resource " + path + " does not exist");
      }
      if (c.chain) chain.emplace(v.get<int64_t>(), i);
      if (c.ascending && previous && v.get<double>() < previous->get<double>())
        fail(i, c, "rows must be in ascending order (" + valueText(v) + " comes after " + valueText(*previous) + ")");
      // Moves on even after a drop, so each row is compared with the sound row before it: in 1, 5,
      // 3, 4 only the 3 is reported.
      previous = &v;
    }
    if (c.chain) {
      // The map yields the values in ascending order whatever the file order. Levels 2, 1, 4 match
      // 1 and 2, then 4 meets an expected 3 and is reported; only the first gap is named.
      int64_t expect = 1;
      for (const auto& [value, row] : chain) {
        if (value != expect) {
          fail(row, c, "the levels must run 1..N without gaps: level " + std::to_string(expect) + " is missing");
          break;
        }
        ++expect;
      }
    }
    for (const json& want : c.required) {
      bool found = false;
      // JSON numbers compare by value, so a signed number from the rules equals an unsigned one
      // parsed from the file. An empty table passes the test for sound rows below and is reported
      // as lacking each required value.
      for (size_t i = 0; i < rows_.size() && !found; ++i) found = sound[i] && rows_[i][c.name] == want;
      // Only a table whose rows all read can be said to lack a value.
      if (!found && std::all_of(sound.begin(), sound.end(), [](bool b) { return b; }))
        problems_.push_back(label_ + ": column \"" + c.name + "\": no row holds " + valueText(want) + " (" + c.requiredWhy + ")");
    }
  }

  const Table& table_;
  const json& rows_;
  const HasValue& hasValue_;
  const eng::Resources* res_;
  bool keys_;
  std::string label_;
  std::vector<std::string> problems_;
};

}  // namespace

// Both the LanguageData rule and Language::loadTable() take their numbers from here, so a message
// left out of the list is demanded by neither.
const std::vector<int>& shownMessages() {
  // The level caption, the "not enough gold" toast and the fail panel's gold.
  static const std::vector<int> keys = {Language::LEVEL_CAPTION, Language::NOT_ENOUGH_GOLD, Language::GOLD_LINE};
  return keys;
}

const std::vector<std::string_view>& tables() {
  static const std::vector<std::string_view> names = [] {
    std::vector<std::string_view> n;
    for (const Table& t : rules()) n.push_back(t.name);
    return n;
  }();
  return names;
}

// `rows` must be a JSON array, since the rows are read by index. An empty `hasValue`, null
// `resources` or false `duplicateKeys` skips the reference, resource or duplicate check. A name
// without rules returns an empty list, just as a table without problems does.
std::vector<std::string> check(std::string_view name, const json& rows, const HasValue& hasValue, const eng::Resources* resources,
                               bool duplicateKeys) {
  for (const Table& t : rules())
    if (t.name == name) return Checker(t, rows, hasValue, resources, duplicateKeys).run();
  return {};
}

}  // namespace TableRules
