#pragma once

#include <string>
#include <vector>

/// Player-facing messages by number from the text table, with "{0}", "{1}", ... filled in.
/// Throws std::out_of_range for a number the text table lacks.
class Language {
 public:
  static std::string getMsgByKey(int key);
  static std::string getMsgByKey(int key, const std::string& args1);
  static std::string getMsgByKey(int key, const std::string& args1, const std::string& args2);
  static std::string getMsgByKey(int key, const std::string& args1, const std::string& args2,
                                 const std::string& args3);
  /// `args` may be nullptr (no arguments). Argument i replaces every "{i}", for i = 0, 1, ...
  /// in turn, so an argument holding a later placeholder is filled by that later argument.
  static std::string getMsgByKeyList(int key, const std::vector<std::string>* args);
};
