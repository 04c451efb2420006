/*
 * Plays a text script against the engine, one command after another. load() turns lines into
 * commands, and run() looks them up in kCommands and executes them until one fails or the runner
 * stops. Input commands advance no frame: they queue entries stamped with a frame number, or the
 * ids of buttons to click, and the hooks installed by the constructor hand these to the engine.
 * Frames pass in advance(), which `wait`, `until` and `screenshot` call, so input needs one of
 * those after it to take effect. Handlers report failure by throwing Failed, which run() turns
 * into a message with the script line.
 */
#include "automation/ScriptRunner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <limits>
#include <span>
#include <sstream>
#include <thread>

#include "automation/StateDump.h"
#include "eng/Behaviour.h"
#include "eng/Engine.h"
#include "eng/Error.h"
#include "eng/Reflect.h"
#include "eng/Scene.h"
#include "eng/Services.h"
#include "eng/Ui.h"

namespace {

// Accepts a string only when the whole of it is a number: "12x" fails because the parse stops at
// the x, and an empty string or a value outside int fails too. `out` may have been written even
// then ("12x" leaves 12), so use it only after a true result.
bool parseInt(const std::string& s, int& out) {
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

// The hooks and the log listener capture `this`, so the runner must stay at one address and the
// engine must outlive it. They are plain assignments: a second runner on the same engine would
// replace the hooks of the first.
ScriptRunner::ScriptRunner(eng::Engine& engine, double frameSeconds, uint64_t maxFrames, bool watchLog)
    : engine_(engine), frameSeconds_(frameSeconds), maxFrames_(maxFrames) {
  engine_.onFrameStart = [this] {
    // Counts as nextFrame() does, so an entry stamped between two frames matches here. This relies
    // on frameCount not having gone up yet when the hook runs.
    uint64_t upcoming = engine_.time().frameCount + 1;
    auto& in = engine_.input();
    for (auto& p : pending_) {
      if (p.frame != upcoming) continue;
      if (p.down) in.queuedDown = true;
      else in.queuedUp = true;
    }
    // Entries for frames already past are dropped along with the ones just applied, so a stale
    // press cannot fire later.
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(), [&](const Pending& p) { return p.frame <= upcoming; }),
                   pending_.end());
    // Keys are combined bit by bit, so several `key` commands without a wait between them land in
    // one frame together.
    for (const PendingKeys& k : pendingKeys_)
      if (k.frame == upcoming) in.queuedKeys |= k.keys;
    pendingKeys_.erase(std::remove_if(pendingKeys_.begin(), pendingKeys_.end(),
                                      [&](const PendingKeys& k) { return k.frame <= upcoming; }),
                       pendingKeys_.end());
    // There is one pointer position per frame: of several moves stamped with it, the one queued
    // last wins.
    for (const PendingMove& m : pendingMoves_)
      if (m.frame == upcoming) {
        in.queuedAt = true;
        in.queuedX = m.x;
        in.queuedY = m.y;
      }
    pendingMoves_.erase(std::remove_if(pendingMoves_.begin(), pendingMoves_.end(),
                                       [&](const PendingMove& m) { return m.frame <= upcoming; }),
                        pendingMoves_.end());
  };
  engine_.applyQueuedClicks = [this] {
    // The cast relies on queueClick() being the sole writer of clicks_, which stores button ids.
    // An id that no longer resolves is skipped.
    for (eng::ObjectId id : clicks_)
      if (auto* b = static_cast<eng::Button*>(eng::Object::resolve(id))) b->click();
    clicks_.clear();
  };
  // The input hooks above are needed with or without a log. A ring left empty from here on is how
  // the destructor and untilLog() know that no listener was set.
  if (!watchLog) return;
  logRing_.resize(kLogKept);
  for (std::string& slot : logRing_) slot.reserve(kLogLineReserve);
  engine_.log().setListener([this](std::string_view line) {
    logRing_[logWritten_ % kLogKept].assign(line);
    ++logWritten_;
  });
}

ScriptRunner::~ScriptRunner() {
  // Both hooks point into this object and must be gone before it is.
  engine_.onFrameStart = nullptr;
  engine_.applyQueuedClicks = nullptr;
  // Without a ring this runner set no listener, so one that belongs to somebody else is left in
  // place.
  if (!logRing_.empty()) engine_.log().setListener(nullptr);
}

// Checks no command names or arguments; a mistake shows up when run() reaches that line. Commands
// are appended, so a second call adds to the script while its line numbers start again at 1.
void ScriptRunner::load(std::istream& in) {
  std::string text;
  int line = 0;
  while (std::getline(in, text)) {
    ++line;
    // getline leaves the carriage return of a CRLF file, which would otherwise end up in the text
    // kept for `until log`.
    if (!text.empty() && text.back() == '\r') text.pop_back();
    size_t first = text.find_first_not_of(" \t");
    // A '#' starts a comment only as the first visible character; further along it is part of an
    // ordinary word.
    if (first == std::string::npos || text[first] == '#') continue;
    std::istringstream words(text);
    Command c;
    c.line = line;
    std::string w;
    while (words >> w) c.words.push_back(w);
    if (c.words.empty()) continue;  // only white space of other kinds (a form feed, a vertical tab)
    if (c.words.size() >= 3 && c.words[0] == "until" && c.words[1] == "log") {
      // The search starts behind "until", so it hits the second word itself and not a "log" in the
      // text. For `until log  run 3 done 600` the rest is "run 3 done 600"; untilLog() splits off
      // the limit.
      size_t at = text.find("log", text.find("until") + 5) + 3;
      at = text.find_first_not_of(" \t", at);
      c.rest = at == std::string::npos ? std::string() : text.substr(at);
      while (!c.rest.empty() && (c.rest.back() == ' ' || c.rest.back() == '\t')) c.rest.pop_back();
    }
    commands_.push_back(std::move(c));
  }
}

namespace {
constexpr int kUnpacedFrameRate = 1000000;  // a frame period of a microsecond: no wait
}  // namespace

// A maxFrames_ of 0 means no limit. The count covers the frames advanced by this runner, not the
// engine's own frame number.
bool ScriptRunner::stopped() const {
  return quit_ || engine_.quitRequested() || (maxFrames_ > 0 && framesRun_ >= maxFrames_);
}

void ScriptRunner::advance() {
  // Once stopped, this returns without a frame, so a loop around advance() has to test stopped()
  // itself or it may never end.
  if (stopped()) return;
  // The step is the same for each frame whatever the real time taken, so waits given in seconds
  // convert to a fixed number of frames.
  engine_.frame(frameSeconds_);
  // With a window the frame is shown (and the GL work flushed) as it is drawn; a script does not
  // wait for the display's rate.
  if (!engine_.platform()->headless()) {
    engine_.platform()->present(kUnpacedFrameRate);
    if (realTimeRate_ > 0) {
      // Paced here rather than by the swap: a 144 Hz display's vsync would play the demo fast.
      using clock = std::chrono::steady_clock;
      const auto period = std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / realTimeRate_));
      const auto now = clock::now();
      // A delay of up to one period keeps the old schedule so that the average rate holds. At 50
      // frames per second (20 ms), a target missed by 5 ms gives a next wait of 15 ms; one missed
      // by 30 ms is given up and the wait is a full 20 ms from now, without a burst of fast frames
      // to catch up.
      if (nextShow_ < now - period || nextShow_ > now + 2 * period) nextShow_ = now;  // late or first: start over
      nextShow_ += period;
      std::this_thread::sleep_until(nextShow_);
    }
  }
  ++framesRun_;
}

// The number of the frame that the next advance() runs; valid as a stamp between frames.
uint64_t ScriptRunner::nextFrame() const { return engine_.time().frameCount + 1; }
void ScriptRunner::queueDown(uint64_t frame) { pending_.push_back({frame, true}); }
void ScriptRunner::queueUp(uint64_t frame) { pending_.push_back({frame, false}); }
// Keeps the id and not the pointer, since the button may be destroyed before the click is applied.
// `button` must not be null.
void ScriptRunner::queueClick(eng::Button* button) { clicks_.push_back(button->id()); }

eng::Button* ScriptRunner::findButtonByName(const std::string& name) const {
  eng::Scene* scene = engine_.scene();
  if (!scene) return nullptr;
  eng::Button* best = nullptr;
  for (eng::Component* c : scene->allComponents()) {
    auto* b = dynamic_cast<eng::Button*>(c);
    if (!b || b->destroyRequested() || !b->interactable || !b->isActiveAndEnabled()) continue;
    if (b->node()->name() != name) continue;
    if (!best || b->creationSerial() > best->creationSerial()) best = b;
  }
  return best;
}

// `index` counts behaviours, not buttons, and a behaviour counts even while its button is
// inactive, so the numbers of the others do not shift when a button is disabled. On a null result
// `why` holds the reason.
eng::Button* ScriptRunner::findButtonByHandler(const std::string& handler, int index, std::string& why) const {
  eng::Scene* scene = engine_.scene();
  if (!scene) {
    why = "no scene";
    return nullptr;
  }
  // Behaviours with a button bound to the handler, in creation order.
  std::vector<std::pair<eng::Component*, eng::Button*>> bound;
  for (eng::Component* c : scene->allComponents()) {
    auto* b = dynamic_cast<eng::Button*>(c);
    if (!b || b->destroyRequested()) continue;
    for (const auto& binding : b->onClick) {
      if (binding.operation != handler) continue;
      if (eng::Component* target = b->bindingTarget(binding)) bound.emplace_back(target, b);
    }
  }
  std::vector<eng::Component*> owners;
  for (auto& [owner, button] : bound)
    if (std::find(owners.begin(), owners.end(), owner) == owners.end()) owners.push_back(owner);
  // Numbering follows creation, whatever order allComponents() yields: with three owners, index 3
  // is the youngest.
  std::sort(owners.begin(), owners.end(),
            [](eng::Component* a, eng::Component* b) { return a->creationSerial() < b->creationSerial(); });
  if (index < 1 || static_cast<size_t>(index) > owners.size()) {
    why = "no behaviour number " + std::to_string(index) + " with a button bound to " + handler + " (found " +
          std::to_string(owners.size()) + ")";
    return nullptr;
  }
  eng::Component* owner = owners[static_cast<size_t>(index - 1)];
  eng::Button* pick = nullptr;
  // No early exit: if one behaviour has several usable buttons bound to the handler, the last one
  // found is taken.
  for (auto& [o, button] : bound)
    if (o == owner && button->interactable && button->isActiveAndEnabled()) pick = button;
  if (!pick) why = "the button bound to " + handler + " is not active and interactable";
  return pick;
}

// A missing word gives the fallback, but a word that is present and malformed or negative fails
// the command. Zero passes, so callers that need at least 1 clamp it themselves.
int ScriptRunner::parseCount(const Command& c, size_t index, int fallback) const {
  if (c.words.size() <= index) return fallback;
  int n = 0;
  if (!parseInt(c.words[index], n) || n < 0) throw Failed{"bad number '" + c.words[index] + "'"};
  return n;
}

// The condition is tested before the first frame, so one that already holds costs no frame. A
// limit of 3 means up to four tests with three frames between them. A stop while waiting returns
// quietly and is not a timeout.
void ScriptRunner::until(const Command& c, const std::string& what, int limit, const std::function<bool()>& cond) {
  for (int frames = 0;; ++frames) {
    if (cond()) return;
    if (stopped()) return;
    if (frames >= limit) throw Failed{"timed out after " + std::to_string(limit) + " frames waiting for " + what};
    advance();
  }
}

// `words` includes the command name, the message does not: `drag` requires 6 words and reports 5
// arguments.
void ScriptRunner::need(const Command& c, size_t words) {
  if (c.words.size() < words) throw Failed{"'" + c.words[0] + "' needs " + std::to_string(words - 1) + " argument(s)"};
}

void ScriptRunner::cmdWait(const Command& c) {
  const std::string& a = c.words[1];
  int frames = 0;
  if (!a.empty() && a.back() == 's') {
    double seconds = 0.0;
    // stod reports bad text and out-of-range values as logic_error subclasses. Failed is not one
    // of them, so the throw inside the block passes the catch untouched.
    try {
      size_t used = 0;
      seconds = std::stod(a.substr(0, a.size() - 1), &used);
      if (used != a.size() - 1 || !std::isfinite(seconds) || seconds < 0) throw Failed{"bad duration '" + a + "'"};
    } catch (const std::logic_error&) {
      throw Failed{"bad duration '" + a + "'"};
    }
    // Rounds up to whole frames: 0.05s at 0.02 seconds per frame is 2.5 and becomes 3. The small
    // subtraction absorbs division error, so a quotient of 5.0000000000001 stays 5 instead of
    // becoming 6.
    double whole = std::ceil(seconds / frameSeconds_ - 1e-9);
    // Must come before the cast, because converting a double beyond the range of int is undefined.
    if (whole > static_cast<double>(std::numeric_limits<int>::max())) throw Failed{"duration '" + a + "' is too long"};
    frames = static_cast<int>(whole);
  } else if (!parseInt(a, frames) || frames < 0) {
    throw Failed{"bad frame count '" + a + "'"};
  }
  for (int i = 0; i < frames && !stopped(); ++i) advance();
}

void ScriptRunner::cmdDown(const Command&) { queueDown(nextFrame()); }
void ScriptRunner::cmdUp(const Command&) { queueUp(nextFrame()); }

// Runs no frame, so both nextFrame() calls see the same number: down in frame N, up in N + 1.
void ScriptRunner::cmdTap(const Command&) {
  queueDown(nextFrame());
  queueUp(nextFrame() + 1);
}

namespace {

// What the window's keyboard and a game controller send: the same actions, and for Space, Up and
// the pad's A also the touch they stand for.
struct KeyName {
  const char* name;
  uint32_t keys;
  bool touch;
};
// "up" differs between the tables: on the keyboard it carries a touch, on the pad it does not.
constexpr KeyName kKeyNames[] = {{"space", eng::kKeyTap, true},    {"enter", eng::kKeySubmit, false},
                                 {"escape", eng::kKeyBack, false}, {"back", eng::kKeyBack, false},
                                 {"up", eng::kKeyUp, true},        {"down", eng::kKeyDown, false},
                                 {"left", eng::kKeyLeft, false},   {"right", eng::kKeyRight, false}};
constexpr KeyName kPadNames[] = {{"a", eng::kKeyTap | eng::kKeySubmit, true}, {"b", eng::kKeyBack, false},
                                 {"start", eng::kKeyBack, false},            {"up", eng::kKeyUp, false},
                                 {"down", eng::kKeyDown, false},             {"left", eng::kKeyLeft, false},
                                 {"right", eng::kKeyRight, false}};

}  // namespace

// Serves both `key` and `pad`; the command word picks the table and appears in the error text. The
// touch is queued exactly as cmdTap() does it.
void ScriptRunner::cmdKey(const Command& c) {
  const bool pad = c.words[0] == "pad";
  const KeyName* found = nullptr;
  for (const KeyName& k : pad ? std::span<const KeyName>(kPadNames) : std::span<const KeyName>(kKeyNames))
    if (c.words[1] == k.name) found = &k;
  if (!found) throw Failed{"unknown " + c.words[0] + " '" + c.words[1] + "'"};
  pendingKeys_.push_back({nextFrame(), found->keys});
  if (found->touch) {
    queueDown(nextFrame());
    queueUp(nextFrame() + 1);
  }
}

void ScriptRunner::cmdDrag(const Command& c) {
  float v[4] = {};
  for (int i = 0; i < 4; ++i) {
    try {
      size_t used = 0;
      v[i] = std::stof(c.words[1 + i], &used);
      // Thrown to reach the catch below, so trailing characters and non-finite values give the
      // same message as text that is no number.
      if (used != c.words[1 + i].size() || !std::isfinite(v[i])) throw std::invalid_argument("");
    } catch (const std::logic_error&) {
      throw Failed{"bad number '" + c.words[1 + i] + "'"};
    }
  }
  // At least 1, since n is the divisor below.
  const int n = std::max(parseCount(c, 5, 1), 1);
  const uint64_t first = nextFrame();
  queueDown(first);
  // Runs to n inclusive, so the start and the end are both exact positions. `drag 100 200 50 0 2`
  // with next frame 10 presses at (100, 200) in frame 10, moves to (125, 200) in 11, then reaches
  // (150, 200) and releases in 12.
  for (int i = 0; i <= n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n);
    pendingMoves_.push_back({first + static_cast<uint64_t>(i), v[0] + v[2] * t, v[1] + v[3] * t});
  }
  queueUp(first + static_cast<uint64_t>(n));
}

// `hold 3` with next frame 10 presses in frame 10 and releases in 13. `hold 0` acts as 1, which
// keeps press and release in separate frames.
void ScriptRunner::cmdHold(const Command& c) {
  int n = parseCount(c, 1, 1);
  queueDown(nextFrame());
  queueUp(nextFrame() + static_cast<uint64_t>(std::max(n, 1)));
}

// The button must be usable now, when the command runs; the click itself waits for the engine's
// next call of applyQueuedClicks.
void ScriptRunner::cmdClick(const Command& c) {
  eng::Button* b = findButtonByName(c.words[1]);
  if (!b) throw Failed{"no active, interactable button named " + c.words[1]};
  queueClick(b);
}

void ScriptRunner::cmdPress(const Command& c) {
  int index = parseCount(c, 2, 1);
  std::string why;
  eng::Button* b = findButtonByHandler(c.words[1], index, why);
  if (!b) throw Failed{why};
  queueClick(b);
}

// The name alone is not enough: the scene must have started and no other load may be pending, or
// the following commands could act on a scene about to be replaced. It is fetched anew on each
// test because it can change between frames.
void ScriptRunner::untilScene(const Command& c, int limit) {
  const std::string& arg = c.words[2];
  until(c, "scene " + arg, limit, [&] {
    eng::Scene* s = engine_.scene();
    return s && s->name() == arg && s->started() && !engine_.sceneLoadPending();
  });
}

void ScriptRunner::untilPanel(const Command& c, int limit) {
  const std::string& arg = c.words[2];
  until(c, "panel " + arg, limit, [&] { return StateDump::panelExists(engine_, arg); });
}

// A panel whose destruction has been requested already counts as gone, since panelExists() skips
// it.
void ScriptRunner::untilGone(const Command& c, int limit) {
  const std::string& arg = c.words[2];
  until(c, "no panel " + arg, limit, [&] { return !StateDump::panelExists(engine_, arg); });
}

void ScriptRunner::untilLog(const Command& c, int limit) {
  if (logRing_.empty()) throw Failed{"this runner keeps no log to wait on"};
  // The text runs to the end of the line (spaces kept); a trailing number is the frame limit.
  std::string text = c.rest;
  size_t lastSpace = text.find_last_of(' ');
  int n = 0;
  // More than three words are required, so `until log 600` waits for the text "600". With more, a
  // final number is taken as the limit: `until log level 3` looks for "level" within 3 frames, and
  // finding "level 3" takes `until log level 3 600`.
  if (c.words.size() > 3 && lastSpace != std::string::npos && parseInt(text.substr(lastSpace + 1), n) && n >= 0) {
    limit = n;
    text = text.substr(0, lastSpace);
    while (!text.empty() && text.back() == ' ') text.pop_back();
  }
  until(c, "log '" + text + "'", limit, [&] {
    // Lines older than the ring are gone; the search starts at the oldest still kept.
    const uint64_t oldest = logWritten_ > kLogKept ? logWritten_ - kLogKept : 0;
    for (uint64_t i = std::max(logCursor_, oldest); i < logWritten_; ++i)
      if (logRing_[i % kLogKept].find(text) != std::string::npos) {
        // Moves past the matching line, so the same line cannot satisfy two waits. Without a match
        // the cursor stays, which lets lines logged before this command, but after the previous
        // match, count too.
        logCursor_ = i + 1;
        return true;
      }
    return false;
  });
}

void ScriptRunner::untilRunner(const Command& c, int limit) {
  const std::string& arg = c.words[2];
  until(c, "runner state " + arg, limit, [&] {
    const std::string* s = StateDump::runnerState();
    return s && *s == arg;
  });
}

void ScriptRunner::cmdUntil(const Command& c) {
  struct Condition {
    const char* name;
    bool ownLimit;  ///< reads its frame limit from its own text
    void (ScriptRunner::*wait)(const Command&, int limit);
  };
  static constexpr Condition kConditions[] = {
      {"scene", false, &ScriptRunner::untilScene}, {"panel", false, &ScriptRunner::untilPanel},
      {"gone", false, &ScriptRunner::untilGone},   {"log", true, &ScriptRunner::untilLog},
      {"runner", false, &ScriptRunner::untilRunner},
  };
  const std::string& kind = c.words[1];
  // `log` must not go through parseCount() here: in `until log level done` the fourth word is text
  // and would be refused as a number.
  for (const Condition& cond : kConditions) {
    if (kind != cond.name) continue;
    (this->*cond.wait)(c, cond.ownLimit ? kDefaultUntilFrames : parseCount(c, 3, kDefaultUntilFrames));
    return;
  }
  // An unknown condition with a bad frame limit reports the number first, as it always has.
  parseCount(c, 3, kDefaultUntilFrames);
  throw Failed{"unknown condition '" + kind + "'"};
}

void ScriptRunner::cmdAd(const Command& c) {
  auto& ads = engine_.ads();
  const std::string& what = c.words[1];
  if (what == "ready") {
    // The command table asks for two words, which suits the other ad commands; `ready` alone needs
    // a third.
    need(c, 3);
    if (c.words[2] != "on" && c.words[2] != "off") throw Failed{"ad ready needs on or off"};
    ads.setReady(c.words[2] == "on");
  } else if (what == "watch") {
    if (!ads.watch()) throw Failed{"no video is being shown"};
  } else if (what == "close") {
    if (!ads.closeEarly()) throw Failed{"no video is being shown"};
  } else if (what == "fail") {
    if (!ads.fail()) throw Failed{"no video is being shown"};
  } else {
    throw Failed{"unknown ad command '" + what + "'"};
  }
}

void ScriptRunner::cmdDump(const Command& c) {
  // Replaces an earlier dump of the same name. The folder must exist already, as opening a stream
  // creates none.
  std::ofstream out(outputPath(c.words[1]), std::ios::binary | std::ios::trunc);
  if (!out) throw Failed{"cannot write " + c.words[1]};
  const std::string state = StateDump::toJson(engine_);
  out << state << "\n";
  if (!out) throw Failed{"cannot write " + c.words[1]};
#ifdef __EMSCRIPTEN__
  // In the page the driver reads the state from the console: one line, a fixed prefix.
  std::cout << "runner:dump " << state << std::endl;
#endif
}

void ScriptRunner::cmdScreenshot(const Command& c) {
  if (engine_.platform()->headless() || !engine_.renderer())
    throw Failed{noWindow_.empty() ? "screenshot needs a window (not --headless)" : "screenshot needs a window (" + noWindow_ + ")"};
  // Costs one script frame, in which input queued before the command takes effect and shows in the
  // picture.
  advance();
  if (!StateDump::saveScreenshot(engine_, outputPath(c.words[1]).string())) throw Failed{"cannot save screenshot " + c.words[1]};
}

// Just raises the flag; run() sees it before the next command and returns 0.
void ScriptRunner::cmdQuit(const Command&) { quit_ = true; }

// A new command is one row: its name, the words it needs at least (the name counted) and its handler.
const ScriptRunner::CommandKind ScriptRunner::kCommands[] = {
    {"wait", 2, &ScriptRunner::cmdWait},   {"down", 1, &ScriptRunner::cmdDown},
    {"up", 1, &ScriptRunner::cmdUp},       {"tap", 1, &ScriptRunner::cmdTap},
    {"hold", 2, &ScriptRunner::cmdHold},   {"click", 2, &ScriptRunner::cmdClick},
    {"press", 2, &ScriptRunner::cmdPress}, {"until", 3, &ScriptRunner::cmdUntil},
    {"ad", 2, &ScriptRunner::cmdAd},       {"dump", 2, &ScriptRunner::cmdDump},
    {"screenshot", 2, &ScriptRunner::cmdScreenshot}, {"quit", 1, &ScriptRunner::cmdQuit},
    {"key", 2, &ScriptRunner::cmdKey},     {"pad", 2, &ScriptRunner::cmdKey},
    {"drag", 6, &ScriptRunner::cmdDrag},
};

const ScriptRunner::CommandKind* ScriptRunner::findCommand(const std::string& name) {
  for (const CommandKind& k : kCommands)
    if (name == k.name) return &k;
  return nullptr;
}

// words[0] exists because load() drops lines without words. The count is checked before the call,
// so handlers may index up to their row's minimum unchecked.
void ScriptRunner::execute(const Command& c) {
  const CommandKind* kind = findCommand(c.words[0]);
  if (!kind) throw Failed{"unknown command '" + c.words[0] + "'"};
  need(c, kind->words);
  (this->*kind->handler)(c);
}

// The first failed command ends the script. Reaching the frame limit inside a command is no
// failure, and the loop then ends with 0. Exceptions other than Failed pass through to the caller.
int ScriptRunner::run(std::ostream& err) {
  for (const Command& c : commands_) {
    if (stopped()) break;
    try {
      execute(c);
    } catch (const Failed& f) {
      err << "script:" << c.line << ": " << f.reason << "\n";
      return 1;
    }
  }
  return 0;
}
