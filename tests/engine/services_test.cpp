#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "eng/Engine.h"
#include "eng/Log.h"
#include "eng/Services.h"
#include "support/TestEngine.h"

namespace {

namespace fs = std::filesystem;

// A missing file gives an empty list, so a log that has not been written yet counts as zero lines.
std::vector<std::string> linesOf(const fs::path& p) {
  std::vector<std::string> out;
  std::ifstream in(p);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Subscribes to every ad event and keeps them as text, in order.
eng::AdListener recorder(std::vector<std::string>& events) {
  // The callbacks hold a reference to events, so the vector must be alive for every event sent
  // through the listener.
  eng::AdListener l;
  l.opened = [&] { events.push_back("opened"); };
  l.closed = [&] { events.push_back("closed"); };
  l.availabilityChanged = [&](bool on) { events.push_back(on ? "available" : "unavailable"); };
  l.started = [&] { events.push_back("started"); };
  l.ended = [&] { events.push_back("ended"); };
  l.rewarded = [&](const std::string& p) { events.push_back("rewarded:" + p); };
  l.showFailed = [&](const std::string& e) { events.push_back("showFailed:" + e); };
  return l;
}

using Events = std::vector<std::string>;

TEST(AdSimulator, ShowSequencesFollowTheScriptedOutcome) {
  struct Case {
    const char* what;
    bool start;
    bool ready;
    // Returns what the simulator returns: whether there was a showing video for the outcome to act
    // on.
    std::function<bool(eng::AdSimulator&)> outcome;
    bool outcomeApplies;
    Events expected;
  };
  auto watch = [](eng::AdSimulator& a) { return a.watch(); };
  auto close = [](eng::AdSimulator& a) { return a.closeEarly(); };
  auto fail = [](eng::AdSimulator& a) { return a.fail(); };
  // The reward comes after the end and before the close, and a video closed early earns none. A
  // failed video sends no close event, and without a video to show not even "opened" is sent.
  std::vector<Case> cases{
      {"watched", true, true, watch, true, {"opened", "started", "ended", "rewarded:Relive", "closed"}},
      {"closed early", true, true, close, true, {"opened", "started", "closed"}},
      {"failed", true, true, fail, true, {"opened", "showFailed:simulated failure"}},
      {"no video ready", true, false, watch, false, {"showFailed:no fill"}},
      {"network not started", false, true, watch, false, {"showFailed:no fill"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    eng::AdSimulator ads;
    Events events;
    if (c.start) ads.start("key");
    ads.setListener(recorder(events));
    ads.setReady(c.ready);
    ads.update(0.016f);  // the availability report lands between frames
    // Drops the availability report, which is tested elsewhere, so that the expected lists hold
    // just the events of the show.
    events.clear();
    ads.showRewardedVideo("Relive");
    // Having opened, the simulator waits in Showing for an outcome; a refused show leaves it idle.
    EXPECT_EQ(ads.phase() == eng::AdSimulator::Phase::Showing, c.outcomeApplies);
    EXPECT_EQ(c.outcome(ads), c.outcomeApplies);
    EXPECT_EQ(events, c.expected);
    EXPECT_EQ(ads.phase(), eng::AdSimulator::Phase::Idle);
    // Nothing is showing any more: a second outcome does nothing.
    events.clear();
    EXPECT_FALSE(ads.watch());
    EXPECT_FALSE(ads.closeEarly());
    EXPECT_FALSE(ads.fail());
    EXPECT_TRUE(events.empty());
  }
}

TEST(AdSimulator, ReportsAvailabilityOnlyWhenItChanges) {
  eng::AdSimulator ads;
  Events events;
  ads.start("key");
  ads.setListener(recorder(events));
  EXPECT_TRUE(events.empty());  // subscribed after start: reported on the next update
  ads.update(0.016f);
  // Nothing changed since the last update, so this one must stay silent.
  ads.update(0.016f);
  EXPECT_EQ(events, (Events{"available"}));
  EXPECT_TRUE(ads.isRewardedVideoAvailable());
  ads.setReady(false);
  ads.setReady(false);
  ads.update(0.016f);
  ads.setReady(true);
  // The last "available" is there although no update followed setReady(true), so a change made
  // while a listener is attached is reported at once.
  EXPECT_EQ(events, (Events{"available", "unavailable", "available"}));
  // A second show while one is on screen fails without disturbing the first.
  events.clear();
  ads.showRewardedVideo("Reward");
  ads.showRewardedVideo("Relive");
  EXPECT_EQ(ads.placement(), "Reward");
  ASSERT_TRUE(ads.watch());
  // "started" comes after the refusal of the second show because, without automatic mode, it is
  // sent when the outcome arrives and not when the video opens.
  EXPECT_EQ(events, (Events{"opened", "showFailed:already showing", "started", "ended", "rewarded:Reward", "closed"}));
}

TEST(AdSimulator, AutomaticModeCountsTheVideoDownAndReloads) {
  eng::AdSimulator ads;
  ads.automatic = true;
  // The two times are chosen so the updates overshoot clearly: loading takes 1.0 and gets 0.5 +
  // 0.6, the video takes 2.0 and gets 0.5 + 1.6.
  ads.videoSeconds = 2.0f;
  ads.loadSeconds = 1.0f;
  Events events;
  ads.setListener(recorder(events));
  ads.start("key");
  ads.update(0.5f);
  EXPECT_FALSE(ads.isRewardedVideoAvailable());
  ads.update(0.6f);
  EXPECT_TRUE(ads.isRewardedVideoAvailable());
  EXPECT_EQ(events, (Events{"unavailable", "available"}));

  events.clear();
  ads.showRewardedVideo("Reward");
  EXPECT_FALSE(ads.isRewardedVideoAvailable());  // the shown video is used up
  ads.update(0.5f);
  EXPECT_NEAR(ads.remainingSeconds(), 1.5f, 1e-4f);
  ads.onApplicationPause(true);
  // Far longer than the 1.5 seconds left, so the video would end here if the pause were ignored.
  ads.update(10.0f);  // paused: the video waits
  EXPECT_EQ(ads.phase(), eng::AdSimulator::Phase::Showing);
  ads.onApplicationPause(false);
  ads.update(1.6f);
  EXPECT_EQ(ads.phase(), eng::AdSimulator::Phase::Idle);
  // 2.1 seconds of updates passed during the video, more than the 1.0 a load takes, and no
  // "available" appeared: loading the next video waits until this one is over.
  EXPECT_EQ(events, (Events{"opened", "unavailable", "started", "ended", "rewarded:Reward", "closed"}));
  events.clear();
  ads.update(1.1f);
  EXPECT_EQ(events, (Events{"available"}));
}

TEST(AdSimulator, AThrowingListenerIsLoggedAndTheSequenceGoesOn) {
  test::TestEngine eng;
  eng::AdSimulator ads;
  Events events;
  eng::AdListener l = recorder(events);
  // One listener throws a standard exception, whose text goes into the log, and the other an int,
  // which has no text to give. They replace the recording callbacks, so "started" and "ended" are
  // missing from the events below.
  l.started = [] { throw std::runtime_error("boom"); };
  l.ended = [] { throw 42; };
  ads.setListener(l);
  ads.start("key");
  ads.showRewardedVideo("Relive");
  EXPECT_NO_THROW(ads.watch());
  EXPECT_EQ(events, (Events{"opened", "rewarded:Relive", "closed"}));
  const auto& log = eng.engine->log().captured();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "ads: listener failed: boom");
  EXPECT_EQ(log[1], "ads: listener failed");
}

TEST(ServiceLogs, EachCallAppendsExactlyItsLine) {
  test::TempDir dir;
  eng::Analytics analytics(dir.path() / "analytics.jsonl");
  eng::Attribution attribution(dir.path() / "attribution.jsonl");
  struct Case {
    std::function<void()> call;
    const char* file;
    // Compared as a whole string, so the order of the JSON fields and the form of the numbers are
    // fixed too.
    std::string line;
  };
  // The cases share two objects and run in this order, so each log sees its start first. A whole
  // price such as 50 is written as 50.0 because it is a floating-point number, a newline in a
  // label stays escaped so that a call keeps to one line, and the invalid byte 0xFF becomes the
  // replacement character EF BF BD.
  std::vector<Case> cases{
      {[&] { analytics.start("0123456789abcdef01234567", "abcde"); }, "analytics.jsonl", R"({"call":"start"})"},
      {[&] { analytics.firstLaunch({"First_Main"}); }, "analytics.jsonl", R"({"call":"firstLaunch","ids":["First_Main"]})"},
      {[&] { analytics.event("E"); }, "analytics.jsonl", R"({"call":"event","id":"E"})"},
      {[&] { analytics.event("E", "L"); }, "analytics.jsonl", R"({"call":"event","id":"E","label":"L"})"},
      {[&] { analytics.levelStart("level_3"); }, "analytics.jsonl", R"({"call":"levelStart","level":"level_3"})"},
      {[&] { analytics.levelFinish("level_3"); }, "analytics.jsonl", R"({"call":"levelFinish","level":"level_3"})"},
      {[&] { analytics.levelFail("level_12"); }, "analytics.jsonl", R"({"call":"levelFail","level":"level_12"})"},
      {[&] { analytics.purchase("r2", 1, 50); }, "analytics.jsonl", R"({"call":"purchase","item":"r2","amount":1,"price":50.0})"},
      {[&] { analytics.purchase("r3", 2, 12.5); }, "analytics.jsonl", R"({"call":"purchase","item":"r3","amount":2,"price":12.5})"},
      {[&] { analytics.userLevel(4); }, "analytics.jsonl", R"({"call":"userLevel","level":4})"},
      {[&] { analytics.event("E", "say \"hi\"\n"); }, "analytics.jsonl", R"({"call":"event","id":"E","label":"say \"hi\"\n"})"},
      {[&] { analytics.event("bad\xff"); }, "analytics.jsonl", "{\"call\":\"event\",\"id\":\"bad\xEF\xBF\xBD\"}"},
      {[&] {
         // Three calls but one expected line: the two setters write nothing.
         attribution.setDeveloperKey("AbCdEfGhIjKlMnOpQrStUv");
         attribution.setAppId("com.example.app");
         attribution.start("AbCdEfGhIjKlMnOpQrStUv", "AttributionCallbacks");
       },
       "attribution.jsonl", R"({"call":"start"})"},
      {[&] { attribution.richEvent("N", {{"K", "V"}}); }, "attribution.jsonl", R"({"call":"richEvent","name":"N","params":{"K":"V"}})"},
      {[&] { attribution.richEvent("af_level_achieved_4", {{"af_level", "4"}}); }, "attribution.jsonl",
       R"({"call":"richEvent","name":"af_level_achieved_4","params":{"af_level":"4"}})"},
      {[&] { attribution.richEvent("E", {{"E", ""}}); }, "attribution.jsonl", R"({"call":"richEvent","name":"E","params":{"E":""}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Counted per file, since the cases of both logs add to the same folder.
    size_t before = linesOf(dir.path() / c.file).size();
    c.call();
    std::vector<std::string> lines = linesOf(dir.path() / c.file);
    // An ASSERT, because back() on an empty list is undefined.
    ASSERT_EQ(lines.size(), before + 1);
    EXPECT_EQ(lines.back(), c.line);
  }
  // Keys and settings never reach the files.
  for (const char* f : {"analytics.jsonl", "attribution.jsonl"}) {
    for (const std::string& line : linesOf(dir.path() / f)) {
      EXPECT_EQ(line.find("0123456789abcdef"), std::string::npos) << line;
      EXPECT_EQ(line.find("AbCdEf"), std::string::npos) << line;
      EXPECT_EQ(line.find("abcde"), std::string::npos) << line;
      EXPECT_EQ(line.find("com.example"), std::string::npos) << line;
    }
  }
}

TEST(ServiceLogs, AnUnwritableFileIsDroppedQuietly) {
  test::TempDir dir;
  eng::Analytics analytics(dir.path() / "missing" / "analytics.jsonl");
  EXPECT_NO_THROW(analytics.event("E"));
  // The log must not create the folder it lacks.
  EXPECT_FALSE(fs::exists(dir.path() / "missing"));
}

// A service log whose name is taken by a link (to a file outside the data folder), a folder or a
// pipe is not written through it: one debug line, and the calls after it are dropped quietly.
TEST(ServiceLogs, AnEntryThatIsNotARegularFileIsRefusedWithOneLine) {
  test::TestEngine eng;  // for its log
  test::TempDir dir;
  const fs::path outside = dir.path() / "outside.txt";
  { std::ofstream(outside) << "not yours\n"; }
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"link to a file outside", [&](const fs::path& p) { fs::create_symlink(outside, p); }},
      {"link to a file not there yet", [&](const fs::path& p) { fs::create_symlink(dir.path() / "made.txt", p); }},
      {"folder", [](const fs::path& p) { fs::create_directories(p); }},
      {"pipe", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir data;
    // Both names are taken before the services are created, so they meet the odd entry from the
    // start.
    c.make(data.path() / "analytics.jsonl");
    c.make(data.path() / "attribution.jsonl");
    eng.engine->log().clearCaptured();
    eng::Analytics analytics(data.path() / "analytics.jsonl");
    eng::Attribution attribution(data.path() / "attribution.jsonl");
    // Two calls for each service, while one log line each is expected: the second call must be
    // dropped without repeating the report.
    analytics.start("k", "c");
    analytics.event("E");
    attribution.start("k", "o");
    attribution.richEvent("N", {});
    const auto& log = eng.engine->log().captured();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], "services: " + (data.path() / "analytics.jsonl").string() + " is not a regular file; not written");
    EXPECT_EQ(log[1], "services: " + (data.path() / "attribution.jsonl").string() + " is not a regular file; not written");
  }
  EXPECT_EQ(linesOf(outside), std::vector<std::string>{"not yours"});
  // Opening the dangling link for writing would have created its target.
  EXPECT_FALSE(fs::exists(dir.path() / "made.txt"));
}

// A link in the debug log's place, to a file outside the data folder or to one not there yet, is
// kept aside as the previous log; nothing is written through it.
TEST(DebugLog, ALinkInTheLogsPlaceIsNeverWrittenThrough) {
  test::TempDir dir;
  fs::create_directories(dir.path() / "data");
  const fs::path file = dir.path() / "data" / "debug.log";
  const fs::path outside = dir.path() / "outside.txt";
  { std::ofstream(outside) << "not yours\n"; }
  // The first target exists and could be appended to or emptied; the second does not and could be
  // created.
  for (const fs::path& target : {outside, dir.path() / "made.txt"}) {
    SCOPED_TRACE(target.string());
    // Clears the link kept by the previous pass; on the first pass there is nothing to remove,
    // which is not an error.
    fs::remove(file.string() + ".prev");
    fs::create_symlink(target, file);
    {
      // The inner scope closes the log before its files are examined.
      eng::Log log;
      log.openFile(file.string());
      log.write("a line");
    }
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(linesOf(file), std::vector<std::string>{"a line"});
    // The link itself was renamed, not the file it points to.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file.string() + ".prev")));
    // Creating the next link would fail if the name were still taken.
    fs::remove(file);
  }
  EXPECT_EQ(linesOf(outside), std::vector<std::string>{"not yours"});
  EXPECT_FALSE(fs::exists(dir.path() / "made.txt"));
}

TEST(DesktopHost, CountsVibrationsAndRumblesWhenAControllerIsThere) {
  eng::DesktopHost host;
  // Called before a rumble handler is set: it must count without calling the empty function, which
  // is why three vibrations go with two rumbles.
  host.setVibrator();
  int rumbles = 0;
  host.rumble = [&] { ++rumbles; };
  host.setVibrator();
  host.setVibrator();
  EXPECT_EQ(host.vibrations(), 3);
  EXPECT_EQ(rumbles, 2);
}

TEST(DebugLog, EveryLineReachesFileCaptureAndListenerAtOnce) {
  test::TempDir dir;
  fs::path file = dir.path() / "debug.log";
  {
    // Closed at the end of its scope, so the line is on disk before the new log moves the file
    // aside.
    std::ofstream previous(file);
    previous << "line of the last run\n";
  }
  std::vector<std::string> heard;
  {
    eng::Log log;
    log.openFile(file.string());
    log.setCapture(true);
    // Copies the text, since a view need not outlive the call.
    log.setListener([&](std::string_view l) { heard.emplace_back(l); });
    log.write("RewardedVideoAdOpenedEvent");
    // On disk before the log goes away: a crash right after a line keeps it.
    EXPECT_EQ(linesOf(file), (std::vector<std::string>{"RewardedVideoAdOpenedEvent"}));
    log.write("Particle play over");
    EXPECT_EQ(log.captured(), (std::vector<std::string>{"RewardedVideoAdOpenedEvent", "Particle play over"}));
    EXPECT_EQ(heard, log.captured());
    log.clearCaptured();
    EXPECT_TRUE(log.captured().empty());
  }
  // Two lines even after the log was destroyed and its capture cleared: closing adds nothing, and
  // clearing touches memory alone.
  EXPECT_EQ(linesOf(file).size(), 2u);
  // The previous run's log is kept beside the new one.
  EXPECT_EQ(linesOf(dir.path() / "debug.log.prev"), (std::vector<std::string>{"line of the last run"}));
}

// A file that stops taking lines (here the process's file size limit, as a full disk would) is
// said once on standard error, with the file and the reason; the lines still reach the listeners.
TEST(DebugLog, AFileThatCannotBeWrittenIsSaidOnceOnStandardError) {
  test::TempDir dir;
  const fs::path file = dir.path() / "debug.log";
  eng::Log log;
  log.openFile(file.string());
  log.setCapture(true);
  // A long first line: the limit must leave room for the captured standard error.
  const std::string first(2000, 'a');
  log.write(first);
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  // By default this signal ends the process when a write passes the limit. Ignored, the write
  // fails with an error instead, the one the message must quote.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit full = before;
  // Lowers the soft limit to the current size, so that not one more byte fits. The hard limit
  // stays as it was, which lets the process raise the soft one again afterwards.
  full.rlim_cur = static_cast<rlim_t>(fs::file_size(file));
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
  testing::internal::CaptureStderr();
  log.write("save: cannot write sdk_runer_userinfo");
  log.write("another line");
  // Taken before any check runs, so that the limit and the signal handler are back in place by the
  // time a failure would be printed.
  const std::string err = testing::internal::GetCapturedStderr();
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(err, "runner: the debug log " + file.string() + " cannot be written (File too large)\n");
  // The long first line and the two that never reached the file.
  EXPECT_EQ(log.captured().size(), 3u);
  EXPECT_EQ(linesOf(file), std::vector<std::string>{first});

  // Lines go in again as soon as the file takes them.
  log.write("back");
  // The two lines refused in between are not written later; the file goes on from where it
  // stopped.
  EXPECT_EQ(linesOf(file), (std::vector<std::string>{first, "back"}));

  // A log that cannot even be opened says so too.
  const fs::path nowhere = dir.path() / "missing" / "debug.log";
  eng::Log blocked;
  testing::internal::CaptureStderr();
  // The folder does not exist and is not created. The failed open and both writes together must
  // give a single message.
  blocked.openFile(nowhere.string());
  blocked.write("lost");
  blocked.write("lost too");
  const std::string openErr = testing::internal::GetCapturedStderr();
  EXPECT_EQ(openErr, "runner: the debug log " + nowhere.string() + " cannot be written (No such file or directory)\n");
}

}  // namespace
