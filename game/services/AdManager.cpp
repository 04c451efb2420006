/*
 * Passes rewarded-video requests to the ad network and turns its events into one answer per
 * completed request. playAd() stores the placement, callback and a cleared watched flag; the ended
 * and rewarded events set the flag, and the closed event delivers it and empties the request.
 * Network calls and event handlers run inside safeCall() under a label naming the step.
 */
#include "services/AdManager.h"

#include "eng/Engine.h"
#include "eng/Log.h"
#include "eng/Services.h"
#include "services/SafeCall.h"
#include "services/Settings.h"

namespace {

const char* trueFalse(bool value) { return value ? "True" : "False"; }

// Handlers reach the facade through `adManager`, so events arriving after a reset do nothing.
template <class... Args>
auto handler(void (AdManager::*method)(Args...), const char* name) {
  // The name is held as a bare pointer and must outlive the handler; the string literals passed
  // below do.
  return [method, name](Args... args) {
    services::safeCall(name, [&] {
      if (AdManager::adManager) (AdManager::adManager->*method)(args...);
    });
  };
}

}  // namespace

AdManager::AdManager(eng::AdNetwork& net) : appKey(Settings::load().adAppKey), network(&net) {}

void AdManager::initAD() { initAD(eng::Engine::get().ads()); }

void AdManager::initAD(eng::AdNetwork& net) {
  // Repeated calls keep the first instance and its network, even when a different network is
  // passed.
  if (adManager) return;
  owner = std::make_unique<AdManager>(net);
  adManager = owner.get();
  adManager->initADNetwork();
}

void AdManager::resetForTests() {
  // The pointer goes first, so that handlers never see an instance that is being destroyed.
  adManager = nullptr;
  owner.reset();
}

void AdManager::initADNetwork() {
  services::safeCall("ads: set-up", [&] {
    network->setClientSideCallbacks(true);
    eng::Debug::log("ads: advertiser id " + network->advertiserId());
    network->validateIntegration();
    eng::Debug::log("engine version " + eng::Application::version());
    network->start(appKey);
    network->setListener(eng::AdListener{
        handler(&AdManager::onOpened, "ads: opened"),
        handler(&AdManager::onClosed, "ads: closed"),
        handler(&AdManager::onAvailabilityChanged, "ads: availability"),
        handler(&AdManager::onStarted, "ads: started"),
        handler(&AdManager::onEnded, "ads: ended"),
        handler(&AdManager::onRewarded, "ads: rewarded"),
        handler(&AdManager::onShowFailed, "ads: show failed"),
    });
  });
}

void AdManager::playAd(const std::string& adName, std::function<void(bool)> callback) {
  // The request is complete before the network is called, so an event raised during the show call
  // already finds it. Availability is only logged and does not stop the attempt.
  playName = adName;
  backHand = std::move(callback);
  isPlayOver = false;
  eng::Debug::log(std::string("videoAd playAD: ") + trueFalse(vADLoadOk(adName)));
  services::safeCall("ads: show", [&] { network->showRewardedVideo(adName); });
}

bool AdManager::vADLoadOk(const std::string& adName) const {
  // Stays false unless the query gets as far as assigning it.
  bool available = false;
  services::safeCall("ads: availability query", [&] { available = network->isRewardedVideoAvailable(); });
  return available;
}

void AdManager::vADLoad(const std::string& adName) {}

void AdManager::onApplicationPause(bool paused) {
  services::safeCall("ads: pause", [&] { network->onApplicationPause(paused); });
}

void AdManager::showRaterAD() { eng::Debug::log("showRaterAD"); }
void AdManager::setFistShowTime() {}
void AdManager::initBanner() {}
void AdManager::showInterAD() {}
void AdManager::destroyInterAD() {}

void AdManager::onOpened() { eng::Debug::log("RewardedVideoAdOpenedEvent"); }

void AdManager::onClosed() {
  // A close event with no pending request, such as a second one for the same video, is ignored.
  if (!backHand) return;
  // A copy: the callback may replace the pending request while it runs.
  const std::function<void(bool)> callback = backHand;
  services::safeCall("ads: video callback", [&] { callback(isPlayOver); });
  // Cleared after the callback has returned, which is why the callback must not start a request:
  // it would be wiped here.
  isPlayOver = false;
  backHand = nullptr;
  playName.clear();
}

void AdManager::onAvailabilityChanged(bool available) {
  eng::Debug::log(std::string("RewardedVideoAvailabilityChangedEvent:") + trueFalse(available));
}

void AdManager::onStarted() { eng::Debug::log("RewardedVideoAdStartedEvent"); }

void AdManager::onEnded() {
  eng::Debug::log("RewardedVideoAdEndedEvent");
  // Reaching the end is enough by itself, without a reward event. A video closed before either
  // event gives the callback false.
  isPlayOver = true;
}

void AdManager::onRewarded(const std::string& placement) {
  eng::Debug::log("RewardedVideoAdRewardedEvent:" + placement);
  // With "Reward" pending, a reward event for "Relive" leaves the flag alone.
  if (placement == playName) isPlayOver = true;
}

void AdManager::onShowFailed(const std::string& error) {}
