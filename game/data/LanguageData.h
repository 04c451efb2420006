#pragma once

#include <string>
#include <vector>

/// A row of the localised text table ("Data/LanguageData"): message number and text.
class LanguageData {
 public:
  int key = 0;
  std::string value;    ///< the message, with placeholders "{0}", "{1}", ...
  std::string details;  ///< not read
};

struct LanguageDataList {
  std::vector<LanguageData> ROW;
};
