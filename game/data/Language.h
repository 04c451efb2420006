#pragma once

#include <string>
#include <vector>

/// Player-facing messages by number from the text table, with "{0}", "{1}", ... filled in.
/// Throws std::out_of_range for a number the text table lacks.
class Language {
 public:
  /// The messages the game shows; the text table must hold each of them (checked as it loads).
  static constexpr int LEVEL_CAPTION = 1;    ///< {0} = the level number
  static constexpr int NOT_ENOUGH_GOLD = 2;  ///< the toast of a purchase or revival that costs too much
  static constexpr int GOLD_LINE = 4;        ///< {0} = the player's gold, on the fail panel

  /// Loads the text table (the boot scene does, before any screen): a message the game shows and
  /// the table lacks ends the game there as bad data.
  static void loadTable();

  static std::string getMsgByKey(int key);
  static std::string getMsgByKey(int key, const std::string& args1);
  static std::string getMsgByKey(int key, const std::string& args1, const std::string& args2);
  static std::string getMsgByKey(int key, const std::string& args1, const std::string& args2,
                                 const std::string& args3);
  /// `args` may be nullptr (no arguments). Argument i replaces every "{i}", for i = 0, 1, ...
  /// in turn, so an argument holding a later placeholder is filled by that later argument.
  static std::string getMsgByKeyList(int key, const std::vector<std::string>* args);
};
