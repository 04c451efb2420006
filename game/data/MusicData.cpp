/*
 * Caches the clip path, so a later change of `res` goes unseen.
 */
#include "data/MusicData.h"

const std::string& MusicData::Url() {
  if (!_url) _url = "music/" + res;
  return *_url;
}
