#pragma once

#include <string>
#include <vector>

/// A row of the analytics event table ("Data/CountData"): event number → event identifier.
class CountData {
 public:
  int id = 0;
  std::string eventID;
  int only = 0;  ///< not read
};

struct CountDataList {
  std::vector<CountData> ROW;
};
