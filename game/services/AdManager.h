#pragma once

#include "eng/ProcessState.h"
#include <functional>
#include <memory>
#include <string>

namespace eng {
class AdNetwork;
}

/// The game's facade over the rewarded-video network. One request at a time: `playAd` makes a
/// request pending, the network's close event completes it and calls its callback once with
/// whether the video counts as watched.
class AdManager {
 public:
  /// The one instance; nullptr until `initAD`.
  static inline AdManager* adManager = nullptr;

  /// Network application key, from the settings.
  std::string appKey;
  const std::string Relive = "Relive";
  const std::string Reward = "Reward";

  /// Creates the instance on the engine's ad network (if there is none) and sets the network up.
  static void initAD();
  /// The same on a given network (a phone's SDK adapter, a test double). It must outlive the
  /// facade or `resetForTests` must run first.
  static void initAD(eng::AdNetwork& network);
  /// Test seam: drops the instance; events still arriving from the network are ignored.
  static void resetForTests();

  /// Starts a video for `adName`; `callback(watched)` runs when it closes. A newer request
  /// replaces a pending one, whose callback is then never called. The callback must not start a
  /// new request itself.
  void playAd(const std::string& adName, std::function<void(bool)> callback);
  /// Whether the network has a rewarded video ready; `adName` is not used.
  bool vADLoadOk(const std::string& adName) const;
  void vADLoad(const std::string& adName);
  /// Forwards the app's pause notification to the network.
  void onApplicationPause(bool paused);

  static void showRaterAD();
  static void setFistShowTime();
  static void initBanner();
  static void showInterAD();
  static void destroyInterAD();

  /// The placement of the pending request ("" when idle) and whether its video counts as
  /// watched so far; for diagnostics and tests.
  const std::string& pendingPlacement() const { return playName; }
  bool playOver() const { return isPlayOver; }

  explicit AdManager(eng::AdNetwork& network);

 private:
  void initADNetwork();
  void onOpened();
  void onClosed();
  void onAvailabilityChanged(bool available);
  void onStarted();
  void onEnded();
  void onRewarded(const std::string& placement);
  void onShowFailed(const std::string& error);

  bool isPlayOver = false;
  std::function<void(bool)> backHand;
  std::string playName;
  eng::AdNetwork* network = nullptr;

  static inline std::unique_ptr<AdManager> owner;
  static inline const bool tracked_ = [] {
    eng::ProcessState::track(adManager);
    eng::ProcessState::track(owner, nullptr);
    return true;
  }();
};
