/*
 * Checks event tracking, settings loading and the ad facade by what they leave behind: JSON lines
 * in the service files, log lines, thrown errors and calls recorded by a fake ad network.
 * ServicesTest works on the engine's own services, while AdManagerTest passes initAD a
 * FakeAdNetwork and then plays the network's part by firing the listener that initAD registered.
 * The ad manager is one static instance, and a second initAD keeps it, so a clean start needs
 * resetForTests first.
 */
#include "game/DataTestEnv.h"

#include "data/DataCenter.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Services.h"
#include "services/AdManager.h"
#include "services/AttributionTracker.h"
#include "services/EventTracker.h"
#include "services/Settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using stats::EventTracker;

class ServicesTest : public DataTestEnv {
 protected:
  void SetUp() override {
    DataTestEnv::SetUp();
    DataCenter::Init();
  }
};

TEST_F(ServicesTest, InitStartsBothServicesAndWritesNoSetting) {
  EventTracker::init();
  // Comparing whole vectors also pins the order and rules out extra calls: analytics gets a start
  // and then the first-launch event, attribution a start alone.
  EXPECT_EQ(serviceLines("analytics.jsonl"),
            (std::vector<json>{{{"call", "start"}}, {{"call", "firstLaunch"}, {"ids", {"First_Main"}}}}));
  EXPECT_EQ(serviceLines("attribution.jsonl"), (std::vector<json>{{{"call", "start"}}}));

  AdManager::initAD();
  const Settings settings = Settings::load();
  EXPECT_EQ(AdManager::adManager->appKey, "0badc0de");
  // No value taken from the settings may turn up in the log or in the service files. An empty
  // value would fail here too, because find("") matches at position 0 of any text.
  const std::vector<std::string> secrets = {settings.adAppKey,          settings.analyticsAppKey,
                                            settings.analyticsChannel,  settings.attributionDevKey,
                                            settings.packageId,         settings.attributionCallbackObject};
  std::vector<std::string> texts = logLines();
  for (const char* file : {"analytics.jsonl", "attribution.jsonl", "debug.log"}) {
    texts.push_back(readFile(dataDir / file));
  }
  for (const std::string& secret : secrets) {
    for (const std::string& text : texts) EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
}

TEST_F(ServicesTest, MissingOrIncompleteSettingsAreDataErrors) {
  struct Case {
    const char* text;  // nullptr: no settings file
    const char* expected;
  };
  // The last two cases show that adAppKey is checked before analyticsAppKey: with a valid adAppKey
  // the complaint is about the next member, with the number 12 it is about adAppKey itself, though
  // the others are missing as well.
  const std::vector<Case> cases = {
      {nullptr, "settings: no such file"},
      {"{", "settings: expected a JSON object"},
      {R"({"adAppKey":"abc"})", "settings: member \"analyticsAppKey\" missing"},
      {R"({"adAppKey":12})", "settings: member \"adAppKey\": expected a non-empty string"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(root / "assets");
    startEngineWithAssets({});
    // Deleted after the engine has started, so the nullptr case has no file to load whatever the
    // start put in the folder.
    std::filesystem::remove(root / "assets" / "settings.json");
    if (c.text) writeFile(root / "assets" / "settings.json", c.text);
    // Stays in place when load() returns normally, so a missing error shows up as a mismatch. An
    // exception of another type is not caught here and fails the test.
    std::string message = "(nothing thrown)";
    try {
      Settings::load();
    } catch (const eng::DataError& e) {
      message = e.what();
    }
    EXPECT_EQ(message, c.expected);
  }
}

TEST_F(ServicesTest, EventsReachBothSinksExactlyAsFormed) {
  EventTracker::onEvent(1);
  EventTracker::onEventByLabel(3, "r2");
  EventTracker::onEventByEventIDByLabel("Reward_Get", "get_30_3");
  EventTracker::startLevel(3);
  EventTracker::finishLevel(3);
  EventTracker::failLevel(12);
  EventTracker::buy("r2", 50, 1);
  EventTracker::setPlayerLevel(4);
  // Goes straight to the attribution side, so "Plain" is expected in that file and not among the
  // analytics lines.
  AttributionTracker::onEvent("Plain", "");

  // Numeric ids come out as names, 1 as Main_Show and 3 as Skin_Buy, and level numbers get a
  // prefix, so failLevel(12) gives level_12.
  EXPECT_EQ(serviceLines("analytics.jsonl"), (std::vector<json>{
      {{"call", "event"}, {"id", "Main_Show"}},
      {{"call", "event"}, {"id", "Skin_Buy"}, {"label", "r2"}},
      {{"call", "event"}, {"id", "Reward_Get"}, {"label", "get_30_3"}},
      {{"call", "levelStart"}, {"level", "level_3"}},
      {{"call", "levelFinish"}, {"level", "level_3"}},
      {{"call", "levelFail"}, {"level", "level_12"}},
      {{"call", "purchase"}, {"item", "r2"}, {"amount", 1}, {"price", 50.0}},
      {{"call", "userLevel"}, {"level", 4}},
  }));
  auto rich = [](const std::string& name, const std::map<std::string, std::string>& params) {
    return json{{"call", "richEvent"}, {"name", name}, {"params", params}};
  };
  // A label is joined to the name with an underscore and is also the parameter's value: Skin_Buy
  // with r2 gives Skin_Buy_r2 and {"Skin_Buy": "r2"}. Without a label the name stands alone and
  // the value is empty. Level starts, finishes, fails and purchases do not reach this sink.
  EXPECT_EQ(serviceLines("attribution.jsonl"), (std::vector<json>{
      rich("Main_Show", {{"Main_Show", ""}}),
      rich("Skin_Buy_r2", {{"Skin_Buy", "r2"}}),
      rich("Reward_Get_get_30_3", {{"Reward_Get", "get_30_3"}}),
      rich("af_level_achieved_4", {{"af_level", "4"}}),
      rich("Plain", {{"Plain", ""}}),
  }));
  EXPECT_EQ(countLog("onEventByEventIDMain_Show"), 1u);
  EXPECT_EQ(countLog("onEventByEventIDByLabelSkin_Buy    r2"), 1u);
}

TEST_F(ServicesTest, EventsWithoutATableRowAreDroppedSilently) {
  EventTracker::onEvent(2);
  EventTracker::onEventByLabel(15, "label");
  EXPECT_TRUE(serviceLines("analytics.jsonl").empty());
  EXPECT_TRUE(serviceLines("attribution.jsonl").empty());
  EXPECT_TRUE(logLines().empty());
}

// A network whose events the test sends by hand.
class FakeAdNetwork : public eng::AdNetwork {
 public:
  void setClientSideCallbacks(bool on) override { calls.push_back(on ? "clientCallbacks:on" : "clientCallbacks:off"); }
  std::string advertiserId() const override { return "fake-advertiser"; }
  void validateIntegration() override { calls.push_back("validate"); }
  void start(const std::string& appKey) override { calls.push_back("start:" + appKey); }
  // Keeps the callbacks so that a test can fire them, and records the call so that its place after
  // start can be checked.
  void setListener(eng::AdListener l) override {
    calls.push_back("listener");
    listener = std::move(l);
  }
  bool isRewardedVideoAvailable() const override { return available; }
  void showRewardedVideo(const std::string& placement) override { calls.push_back("show:" + placement); }
  void onApplicationPause(bool paused) override { calls.push_back(paused ? "pause" : "resume"); }

  // Grows for as long as the fake lives; resetting the ad manager does not empty it.
  std::vector<std::string> calls;
  eng::AdListener listener;
  bool available = false;
};

class AdManagerTest : public DataTestEnv {
 protected:
  void SetUp() override {
    DataTestEnv::SetUp();
    AdManager::initAD(network);
    ads = AdManager::adManager;
  }

  FakeAdNetwork network;
  // Borrowed from the static instance when the fixture starts. A test that resets the manager has
  // to read AdManager::adManager again instead.
  AdManager* ads = nullptr;
};

TEST_F(AdManagerTest, SetUpOrderAndDebugLines) {
  EXPECT_EQ(network.calls,
            (std::vector<std::string>{"clientCallbacks:on", "validate", "start:0badc0de", "listener"}));
  EXPECT_EQ(countLog("ads: advertiser id fake-advertiser"), 1u);
  EXPECT_EQ(countLog("engine version " + eng::Application::version()), 1u);
  AdManager::initAD(network);  // a second call keeps the instance and sets nothing up again
  EXPECT_EQ(AdManager::adManager, ads);
  EXPECT_EQ(network.calls.size(), 4u);
}

TEST_F(AdManagerTest, CallbackContract) {
  // Steps: "play <placement> <callback>", "ended", "rewarded <placement>", "closed", "failed".
  struct Case {
    const char* name;
    std::vector<std::string> steps;
    // Values each request's callback received, by request id. An empty list means the request was
    // made but its callback never ran.
    std::map<std::string, std::vector<bool>> calls;
    bool overAfter = false;  // the ended event sets it even with nothing pending; a completed close clears it
  };
  // A close answers the pending request, with true if the video ended or its own placement was
  // rewarded. In "two requests" B replaces A, so A is never called. In "one call per request" the
  // second close finds nothing pending, so A keeps its single true and the second end stays set.
  const std::vector<Case> cases = {
      {"ended then closed", {"play Relive A", "ended", "closed"}, {{"A", {true}}}},
      {"reward for another placement", {"play Relive A", "rewarded Reward", "closed"}, {{"A", {false}}}},
      {"reward for the placement", {"play Reward A", "rewarded Reward", "closed"}, {{"A", {true}}}},
      {"closed early", {"play Relive A", "closed"}, {{"A", {false}}}},
      {"closed with nothing pending", {"ended", "closed"}, {}, true},
      {"two requests", {"play Relive A", "play Reward B", "ended", "closed"}, {{"A", {}}, {"B", {true}}}},
      {"failed show stays pending", {"play Relive A", "failed", "ended", "closed"}, {{"A", {true}}}},
      {"one call per request", {"play Relive A", "ended", "closed", "ended", "closed"}, {{"A", {true}}}, true},
      {"a request clears an earlier end", {"ended", "play Relive A", "closed"}, {{"A", {false}}}},
  };
  for (const Case& c : cases) {
    // Without the reset initAD would keep the old instance, and an end flag left by one case would
    // leak into the next.
    AdManager::resetForTests();
    AdManager::initAD(network);
    std::map<std::string, std::vector<bool>> calls;
    for (const std::string& step : c.steps) {
      if (step.rfind("play ", 0) == 0) {
        // For "play Relive A" the second space is at 11, so the placement is the 6 characters from
        // 5, "Relive", and the id is what follows the last space, "A".
        const std::string placement = step.substr(5, step.find(' ', 5) - 5);
        const std::string id = step.substr(step.rfind(' ') + 1);
        // Creates the empty entry up front, so a request that is never answered still appears in
        // the comparison.
        calls[id];
        // The id is copied because the callback runs in a later step, when this string is gone;
        // the map outlives the steps and is taken by reference.
        AdManager::adManager->playAd(placement, [&calls, id](bool watched) { calls[id].push_back(watched); });
      } else if (step == "ended") {
        network.listener.ended();
      } else if (step.rfind("rewarded ", 0) == 0) {
        network.listener.rewarded(step.substr(9));
      } else if (step == "closed") {
        network.listener.closed();
      } else if (step == "failed") {
        network.listener.showFailed("no fill");
      }
    }
    EXPECT_EQ(calls, c.calls) << c.name;
    // Holds for the whole table because each case finishes with "closed".
    EXPECT_EQ(AdManager::adManager->pendingPlacement(), "") << c.name;
    EXPECT_EQ(AdManager::adManager->playOver(), c.overAfter) << c.name;
  }
}

TEST_F(AdManagerTest, PlayAdShowsWhateverTheAvailability) {
  // Nothing is available yet, but the show request still goes out; availability only changes the
  // logged False or True.
  ads->playAd(ads->Relive, [](bool) {});
  EXPECT_EQ(ads->pendingPlacement(), "Relive");
  network.available = true;
  EXPECT_TRUE(ads->vADLoadOk(ads->Reward));
  ads->playAd(ads->Reward, [](bool) {});
  EXPECT_EQ(countLog("videoAd playAD: False"), 1u);
  EXPECT_EQ(countLog("videoAd playAD: True"), 1u);
  EXPECT_EQ(std::count(network.calls.begin(), network.calls.end(), "show:Relive"), 1);
  EXPECT_EQ(std::count(network.calls.begin(), network.calls.end(), "show:Reward"), 1);
  ads->onApplicationPause(true);
  EXPECT_EQ(network.calls.back(), "pause");
}

TEST_F(AdManagerTest, EventDebugLines) {
  network.listener.opened();
  network.listener.availabilityChanged(true);
  network.listener.availabilityChanged(false);
  network.listener.started();
  network.listener.ended();
  network.listener.rewarded("Reward");
  AdManager::showRaterAD();
  for (const char* line : {"RewardedVideoAdOpenedEvent", "RewardedVideoAvailabilityChangedEvent:True",
                           "RewardedVideoAvailabilityChangedEvent:False", "RewardedVideoAdStartedEvent",
                           "RewardedVideoAdEndedEvent", "RewardedVideoAdRewardedEvent:Reward", "showRaterAD"}) {
    EXPECT_EQ(countLog(line), 1u) << line;
  }
}

TEST_F(AdManagerTest, ThrowingCallbackStaysInsideTheFacade) {
  // The exception must not escape into the network's closed event, and the pending request and end
  // flag must be cleared all the same.
  ads->playAd(ads->Reward, [](bool) { throw std::runtime_error("panel gone"); });
  network.listener.ended();
  EXPECT_NO_THROW(network.listener.closed());
  EXPECT_EQ(ads->pendingPlacement(), "");
  EXPECT_FALSE(ads->playOver());
}

TEST_F(AdManagerTest, EventsAfterAResetAreIgnored) {
  AdManager::resetForTests();
  // The fake still holds the callbacks of the manager that was just reset, so late events must
  // cope with its absence.
  EXPECT_NO_THROW(network.listener.closed());
  EXPECT_NO_THROW(network.listener.ended());
}

TEST_F(ServicesTest, AdManagerOnTheEngineSimulator) {
  // Uses ServicesTest because AdManagerTest has already set up the fake, and this second initAD
  // would then change nothing.
  AdManager::initAD();
  AdManager* ads = AdManager::adManager;
  std::vector<bool> calls;
  engine->ads().setReady(true);
  ads->playAd(ads->Reward, [&](bool watched) { calls.push_back(watched); });
  // Watching to the end must report true and closing early false, in that order.
  ASSERT_TRUE(engine->ads().watch());
  ads->playAd(ads->Relive, [&](bool watched) { calls.push_back(watched); });
  ASSERT_TRUE(engine->ads().closeEarly());
  EXPECT_EQ(calls, (std::vector<bool>{true, false}));
}

}  // namespace
