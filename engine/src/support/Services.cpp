/*
 * Simulates rewarded video ads and records analytics and attribution calls as lines of JSON. The
 * ad simulator loads a video over time, goes to Showing when one is shown, and returns to Idle
 * through watch, closeEarly or fail, telling the listener at each step. Time moves only through
 * update, which also reports changes of availability. Exceptions thrown by a listener or while
 * logging a call are caught here, so they do not reach the game.
 */
#include "eng/Services.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>

#include <nlohmann/json.hpp>

#include "eng/DataFile.h"
#include "eng/Log.h"

namespace eng {
namespace {

using Json = nlohmann::ordered_json;

// An indent of -1 keeps the record on one line, and line breaks inside strings are escaped, so one
// line of the file is one call.
std::string line(const Json& j) {
  // Replace rather than throw on text that is not UTF-8: a log line must never stop the game.
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

// ---- ad simulator ----

void AdSimulator::safely(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    Debug::log(std::string("ads: listener failed: ") + e.what());
  } catch (...) {
    Debug::log("ads: listener failed");
  }
}

void AdSimulator::start(const std::string& appKey) {
  (void)appKey;  // a real network would use it; it is never written anywhere
  started_ = true;
  if (automatic) {
    ready_ = false;
    loadLeft_ = loadSeconds;
  }
  // The first availability is reported between frames, once the listener is subscribed.
}

// Tells the listener only when availability differs from the last report; the first report is sent
// whatever its value. Without a listener nothing is marked as reported, so one subscribed later
// still gets the current state. The marks are set before the call, so a listener that leads back
// here does not get the same report again.
void AdSimulator::reportAvailability() {
  if (!started_) return;
  bool available = isRewardedVideoAvailable();
  if (reportedOnce_ && available == reportedAvailable_) return;
  if (!listener_.availabilityChanged) return;
  reportedOnce_ = true;
  reportedAvailable_ = available;
  safely([&] { listener_.availabilityChanged(available); });
}

void AdSimulator::setReady(bool ready) {
  ready_ = ready;
  // With no load time left, update no longer counts down, so setReady(false) holds until a new
  // load begins.
  loadLeft_ = 0.0f;
  reportAvailability();
}

// A refused call reports showFailed and changes nothing, so a video already showing runs on.
void AdSimulator::showRewardedVideo(const std::string& placement) {
  if (phase_ == Phase::Showing) {
    if (listener_.showFailed) safely([&] { listener_.showFailed("already showing"); });
    return;
  }
  if (!isRewardedVideoAvailable()) {
    if (listener_.showFailed) safely([&] { listener_.showFailed("no fill"); });
    return;
  }
  phase_ = Phase::Showing;
  placement_ = placement;
  remaining_ = videoSeconds;
  startedEventSent_ = false;
  if (automatic) {
    // The shown video is used up; the next one takes a while to load.
    ready_ = false;
    loadLeft_ = loadSeconds;
  }
  // Called after the state is set, so a listener may end the video from inside `opened`.
  if (listener_.opened) safely([&] { listener_.opened(); });
  if (automatic) reportAvailability();
}

// Ends the video as seen to the end: started if it is still due, then ended, rewarded, closed. The
// state is reset and the placement copied before the first call, so a listener that shows another
// video finds the simulator idle and cannot change the placement being rewarded.
bool AdSimulator::watch() {
  if (phase_ != Phase::Showing) return false;
  std::string placement = placement_;
  bool sendStarted = !startedEventSent_;
  phase_ = Phase::Idle;
  remaining_ = 0.0f;
  startedEventSent_ = false;
  if (sendStarted && listener_.started) safely([&] { listener_.started(); });
  if (listener_.ended) safely([&] { listener_.ended(); });
  if (listener_.rewarded) safely([&] { listener_.rewarded(placement); });
  if (listener_.closed) safely([&] { listener_.closed(); });
  return true;
}

// Ends like watch but without ended and rewarded, so no reward is given.
bool AdSimulator::closeEarly() {
  if (phase_ != Phase::Showing) return false;
  bool sendStarted = !startedEventSent_;
  phase_ = Phase::Idle;
  remaining_ = 0.0f;
  startedEventSent_ = false;
  if (sendStarted && listener_.started) safely([&] { listener_.started(); });
  if (listener_.closed) safely([&] { listener_.closed(); });
  return true;
}

// Only showFailed is sent, with neither started nor closed, even if started went out before.
bool AdSimulator::fail() {
  if (phase_ != Phase::Showing) return false;
  phase_ = Phase::Idle;
  remaining_ = 0.0f;
  startedEventSent_ = false;
  if (listener_.showFailed) safely([&] { listener_.showFailed("simulated failure"); });
  return true;
}

// Loading and playing never advance in the same call. With loadSeconds 2 and steps of 0.5 the
// video is ready on the fourth update. While paused or not automatic both timers stand still, but
// availability is still reported.
void AdSimulator::update(float seconds) {
  if (automatic && !paused_) {
    if (phase_ == Phase::Showing) {
      if (!startedEventSent_) {
        startedEventSent_ = true;
        if (listener_.started) safely([&] { listener_.started(); });
      }
      remaining_ -= seconds;
      // If the started listener has already closed the video, watch finds it idle and does
      // nothing.
      if (remaining_ <= 0.0f) watch();
    } else if (started_ && !ready_ && loadLeft_ > 0.0f) {
      loadLeft_ -= seconds;
      if (loadLeft_ <= 0.0f) {
        loadLeft_ = 0.0f;
        ready_ = true;
      }
    }
  }
  reportAvailability();
}

// ---- service logs ----

void JsonLinesSink::append(const std::string& jsonLine) {
  try {
    std::string reason;
    // Opened anew for each line; O_APPEND puts every write at the current end of the file.
    int fd = openDataFile(file_, O_WRONLY | O_CREAT | O_APPEND, reason);
    if (fd < 0) {
      // Something else in the file's place (a link out of the data folder, a folder, a pipe):
      // said once, then the calls are dropped as for any file that cannot be written.
      if (reason == kNotRegularFile && !refusedSaid_) {
        refusedSaid_ = true;
        Debug::log("services: " + file_.string() + " is " + reason + "; not written");
      }
      return;
    }
    // Line and newline share one buffer, so that they normally reach the file in a single write.
    std::string whole = jsonLine;
    whole.push_back('\n');
    const char* p = whole.data();
    size_t left = whole.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      p += n;
      left -= static_cast<size_t>(n);
    }
    ::close(fd);
  } catch (...) {
    // A service log is best effort; the game goes on without it.
  }
}

namespace {

// Takes a function rather than a finished value, so that a failure while building the JSON is
// caught as well.
template <class Build>
void appendSafely(JsonLinesSink& sink, Build build) {
  try {
    sink.append(line(build()));
  } catch (...) {
  }
}

}  // namespace

void Analytics::start(const std::string& appKey, const std::string& channel) {
  (void)appKey;
  (void)channel;
  // The library turns a list of pairs that start with a string into an object, here with the
  // single field "call". Neither the key nor the channel is logged.
  appendSafely(sink_, [] { return Json{{"call", "start"}}; });
}

void Analytics::firstLaunch(const std::vector<std::string>& ids) {
  appendSafely(sink_, [&] { return Json{{"call", "firstLaunch"}, {"ids", ids}}; });
}

void Analytics::event(const std::string& id) {
  appendSafely(sink_, [&] { return Json{{"call", "event"}, {"id", id}}; });
}

void Analytics::event(const std::string& id, const std::string& label) {
  appendSafely(sink_, [&] { return Json{{"call", "event"}, {"id", id}, {"label", label}}; });
}

void Analytics::levelStart(const std::string& level) {
  appendSafely(sink_, [&] { return Json{{"call", "levelStart"}, {"level", level}}; });
}

void Analytics::levelFinish(const std::string& level) {
  appendSafely(sink_, [&] { return Json{{"call", "levelFinish"}, {"level", level}}; });
}

void Analytics::levelFail(const std::string& level) {
  appendSafely(sink_, [&] { return Json{{"call", "levelFail"}, {"level", level}}; });
}

void Analytics::purchase(const std::string& item, int amount, double price) {
  appendSafely(sink_, [&] { return Json{{"call", "purchase"}, {"item", item}, {"amount", amount}, {"price", price}}; });
}

void Analytics::userLevel(int level) {
  appendSafely(sink_, [&] { return Json{{"call", "userLevel"}, {"level", level}}; });
}

void Attribution::start(const std::string& developerKey, const std::string& callbackObject) {
  (void)developerKey;
  (void)callbackObject;
  appendSafely(sink_, [] { return Json{{"call", "start"}}; });
}

void Attribution::richEvent(const std::string& name, const std::map<std::string, std::string>& params) {
  appendSafely(sink_, [&] {
    // Starts as an object, so that empty params are written as an empty object and not as null.
    Json p = Json::object();
    for (const auto& [k, v] : params) p[k] = v;
    return Json{{"call", "richEvent"}, {"name", name}, {"params", p}};
  });
}

// ---- host ----

void DesktopHost::setVibrator() {
  // Counted even when no rumble hook is set.
  ++vibrations_;
  if (rumble) rumble();
}

}  // namespace eng
