#pragma once

#include <vector>

/// A row of the reward multiplier table ("Data/DTimesData"). Rows are in ascending `dnum`;
/// `times` and `probability` have the same, non-zero length (checked when the table loads).
class DTimesData {
 public:
  int id = 0;                      ///< not read
  int dnum = 0;                    ///< lowest gold count (inclusive) the row covers
  std::vector<int> times;          ///< the multipliers that can be drawn
  std::vector<float> probability;  ///< relative weight of each multiplier
};

struct DTimesDataList {
  std::vector<DTimesData> ROW;
};
