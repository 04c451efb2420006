#pragma once

#include <optional>
#include <string>
#include <vector>

/// A row of the music table ("Data/MusicData"), keyed by `id`. Music and sound effects share it.
class MusicData {
 public:
  std::string id;     ///< clip identifier ("m1", "m4", ...)
  std::string res;    ///< clip name under "music/"
  std::string scene;  ///< not read
  int type = 0;       ///< not read

  /// "music/" + res, computed on the first read.
  const std::string& Url();

 private:
  std::optional<std::string> _url;
};

struct MusicDataList {
  std::vector<MusicData> ROW;
};
