#pragma once

#include <string>

/// Keys and identifiers of the outside services, read from the asset "settings". They are never
/// written to a log or a service log.
struct Settings {
  std::string adAppKey;                   ///< rewarded-video network application key
  std::string analyticsAppKey;            ///< analytics application key
  std::string analyticsChannel;           ///< analytics channel name
  std::string attributionDevKey;          ///< attribution developer key
  std::string packageId;                  ///< the application's package identifier
  std::string attributionCallbackObject;  ///< scene object receiving attribution callbacks

  /// Reads the settings through the engine's resources; throws eng::DataError when the file is
  /// missing, malformed or lacks a member.
  static Settings load();
};
