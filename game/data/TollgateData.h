#pragma once

#include <optional>
#include <string>
#include <vector>

/// A row of the level table ("Data/TollgateData"), keyed by `level`.
class TollgateData {
 public:
  int id = 0;
  std::string scenename;  ///< the level map's template name under "map/"
  int level = 0;          ///< level number, counted from 1

  /// "map/" + scenename, computed on the first read.
  const std::string& Url();
  /// "id:<id> scenename:<scenename> Level:<level>", for diagnostics.
  std::string ToString() const;

 private:
  std::optional<std::string> url;
};

struct TollgateList {
  std::vector<TollgateData> ROW;
};
