#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace eng {

/// Events of a rewarded-video network, delivered on the main thread between frames.
struct AdListener {
  std::function<void()> opened;
  std::function<void()> closed;
  std::function<void(bool)> availabilityChanged;
  std::function<void()> started;
  std::function<void()> ended;
  std::function<void(const std::string& placement)> rewarded;
  std::function<void(const std::string& error)> showFailed;
};

/// A rewarded-video ad network.
class AdNetwork {
 public:
  virtual ~AdNetwork() = default;
  virtual void setClientSideCallbacks(bool on) = 0;
  virtual std::string advertiserId() const = 0;
  virtual void validateIntegration() = 0;
  virtual void start(const std::string& appKey) = 0;
  virtual void setListener(AdListener listener) = 0;
  virtual bool isRewardedVideoAvailable() const = 0;
  virtual void showRewardedVideo(const std::string& placement) = 0;
  virtual void onApplicationPause(bool paused) = 0;
};

/// The desktop ad network: a simulated "video" with a countdown. Scripts and the overlay drive it.
/// A show sends opened at once (or show failed "no fill" when no video is available); the video
/// then ends by `watch`, `closeEarly` or `fail`. Availability is reported through
/// availabilityChanged whenever it changes (the first time on the first update after start).
/// Nothing a listener throws escapes: it is logged in one line.
class AdSimulator : public AdNetwork {
 public:
  enum class Phase { Idle, Showing };

  void setClientSideCallbacks(bool on) override { clientCallbacks_ = on; }
  std::string advertiserId() const override { return "desktop-simulator"; }
  void validateIntegration() override {}
  void start(const std::string& appKey) override;
  void setListener(AdListener listener) override { listener_ = std::move(listener); }
  bool isRewardedVideoAvailable() const override { return started_ && ready_; }
  void showRewardedVideo(const std::string& placement) override;
  void onApplicationPause(bool paused) override { paused_ = paused; }

  /// Whether a video is ready (scripts: "ad ready on|off"); reports availability when it changes.
  void setReady(bool ready);
  /// The video being shown plays to its end: opened was sent at show; started, ended, rewarded, closed.
  bool watch();
  /// The video being shown is closed early: started (if not yet), closed.
  bool closeEarly();
  /// Showing fails: show failed; no close follows.
  bool fail();
  /// Windowed play: advances the countdown; when it runs out the video counts as watched.
  void update(float seconds);
  /// Seconds of "video" (windowed countdown) and the load delay before the first availability.
  float videoSeconds = 5.0f;
  float loadSeconds = 1.0f;
  /// When true, `update` plays the video out and loads the next one by itself (windowed play).
  bool automatic = false;

  Phase phase() const { return phase_; }
  const std::string& placement() const { return placement_; }
  float remainingSeconds() const { return remaining_; }
  bool paused() const { return paused_; }

 private:
  void safely(const std::function<void()>& f);
  void reportAvailability();
  AdListener listener_;
  bool clientCallbacks_ = false;
  bool started_ = false;
  bool ready_ = true;
  bool paused_ = false;
  bool startedEventSent_ = false;
  Phase phase_ = Phase::Idle;
  std::string placement_;
  float remaining_ = 0.0f;
  float loadLeft_ = 0.0f;
  bool reportedOnce_ = false;
  bool reportedAvailable_ = false;
};

/// Appends one compact JSON object per line to a file. Never throws; a failed write is dropped.
/// The file is never opened through a link, and an entry in its place that is not a regular file
/// is refused with one debug line.
class JsonLinesSink {
 public:
  explicit JsonLinesSink(std::filesystem::path file) : file_(std::move(file)) {}
  void append(const std::string& jsonLine);
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  bool refusedSaid_ = false;
};

/// Game analytics. The desktop build writes each call to analytics.jsonl; keys are not written.
class Analytics {
 public:
  explicit Analytics(std::filesystem::path file) : sink_(std::move(file)) {}
  void start(const std::string& appKey, const std::string& channel);
  void firstLaunch(const std::vector<std::string>& ids);
  void event(const std::string& id);
  void event(const std::string& id, const std::string& label);
  void levelStart(const std::string& level);
  void levelFinish(const std::string& level);
  void levelFail(const std::string& level);
  void purchase(const std::string& item, int amount, double price);
  void userLevel(int level);

 private:
  JsonLinesSink sink_;
};

/// Install attribution. The desktop build writes each call to attribution.jsonl; keys are not written.
class Attribution {
 public:
  explicit Attribution(std::filesystem::path file) : sink_(std::move(file)) {}
  void setDeveloperKey(const std::string& key) { (void)key; }
  void setAppId(const std::string& id) { (void)id; }
  void start(const std::string& developerKey, const std::string& callbackObject);
  void richEvent(const std::string& name, const std::map<std::string, std::string>& params);

 private:
  JsonLinesSink sink_;
};

/// The host activity of the app (the Android activity on a phone). On the desktop it records
/// each vibration request and rumbles a game controller where one is present.
class HostActivity {
 public:
  virtual ~HostActivity() = default;
  virtual void setVibrator() = 0;
};

class DesktopHost : public HostActivity {
 public:
  void setVibrator() override;
  int vibrations() const { return vibrations_; }
  std::function<void()> rumble;  ///< set by the windowed platform

 private:
  int vibrations_ = 0;
};

}  // namespace eng
