/*
 * Builds the map path on demand and keeps the first result, even if scenename changes later.
 */
#include "data/TollgateData.h"

const std::string& TollgateData::Url() {
  if (!url) url = "map/" + scenename;
  return *url;
}

std::string TollgateData::ToString() const {
  return "id:" + std::to_string(id) + " scenename:" + scenename + " Level:" + std::to_string(level);
}
