#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace eng {
class Resources;
}

/// What a valid row of each data table holds, column by column: the type, the range of its
/// numbers, the other table a value must name, the values that must be present. The table loader
/// (`DataCenter`) refuses a table that breaks a rule with the first problem; `levelcheck` lists
/// them all. Each problem is one line: `Data/TABLE: row N: column "C": what` (rows count from 1).
namespace TableRules {

enum class Type {
  Integer,   ///< a JSON integer that fits 32 bits
  Text,      ///< a JSON string
  Path,      ///< a string that is a safe resource path (stays under the asset root)
  Integers,  ///< an array of Integer
  Numbers,   ///< an array of finite JSON numbers
};

/// Answers whether `table` has a row whose `column` holds `value` (the loader asks its cache,
/// `levelcheck` the table file).
using HasValue = std::function<bool(std::string_view table, std::string_view column, const nlohmann::json& value)>;

/// Checks the rows (the "ROW" array, already unquoted) of the table `name` ("TollgateData", ...).
/// `hasValue` answers references to other tables (none are checked when it is empty); with
/// `resources`, every resource a column names must exist. Without `duplicateKeys` a key column
/// may repeat a value (the loader reports that itself as it adds the rows, keeping those before
/// it). Unknown tables have no rules.
std::vector<std::string> check(std::string_view name, const nlohmann::json& rows, const HasValue& hasValue,
                               const eng::Resources* resources = nullptr, bool duplicateKeys = true);

/// The message numbers the game shows; the text table must hold each of them.
const std::vector<int>& shownMessages();

/// The table names with rules, in load order of a normal start.
const std::vector<std::string_view>& tables();

}  // namespace TableRules
