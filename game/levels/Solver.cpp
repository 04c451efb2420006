#include "levels/Solver.h"

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "eng/Error.h"
#include "levels/LevelRun.h"

namespace {

constexpr int kMaxPresses = 1024;
constexpr int kLookBack = 70;     // frames before a loss where the saving touch is looked for
constexpr int kHorizon = 75;      // frames past the old loss a candidate must live through
constexpr int kStuckFrames = 90;  // no forward progress for this long is a loss
constexpr int kWindowCap = 8;     // slack is measured up to this many frames each side

// Written by whichever process of the search tree is running; processes run one at a time
// (every parent waits for its child), so plain fields suffice.
struct Shared {
  uint64_t frames = 0;
  int rollouts = 0;
  bool outOfBudget = false;
  // the last candidate played
  int state = 0;
  int frame = 0;
  int coins = 0;
  // the solution
  bool solved = false;
  int count = 0;
  int runFrames = 0;
  int runCoins = 0;
  int window = 0;
  Press presses[kMaxPresses];
  int windows[kMaxPresses];
};

struct Outcome {
  LevelRun::State state = LevelRun::State::Died;
  int frame = 0;
  int coins = 0;
};

struct Move {
  std::vector<Press> presses;  // relative to the move's start
};

class Search {
 public:
  Search(const SolverOptions& o, Shared* shared) : opt_(o), shared_(shared), start_(std::chrono::steady_clock::now()) {}

  bool node(LevelRun& run, const std::vector<Press>& plan, const std::vector<int>& windows, int lo) {
    if (budgetGone()) return false;
    Outcome o = play(run, plan, opt_.maxFrames);
    if (o.state == LevelRun::State::Finished) {
      finish(plan, windows, o);
      return true;
    }
    int lossFrame = o.frame;
    int from = std::max(lo, lossFrame - kLookBack);
    int to = lossFrame - 2;
    if (opt_.verbose)
      std::fprintf(stderr, "  depth %zu: lost at run frame %d, trying %d..%d\n", plan.size(), lossFrame, from, to);
    if (from > to) return false;
    for (const Move& m : moves()) {
      std::vector<std::pair<int, int>> spans = scan(run, plan, m, from, to, lossFrame + kHorizon);
      std::sort(spans.begin(), spans.end(), [](auto& a, auto& b) { return a.second - a.first > b.second - b.first; });
      for (auto [a, b] : spans) {
        if (budgetGone()) return false;
        int centre = (a + b) / 2;
        std::vector<Press> next = plan;
        std::vector<int> nextWindows = windows;
        for (size_t i = 0; i < m.presses.size(); ++i) {
          next.push_back({centre + m.presses[i].frame, m.presses[i].hold});
          nextWindows.push_back(i == 0 ? std::min(b - a + 1, 2 * kWindowCap + 1) : 0);
        }
        for (size_t i = 1; i < m.presses.size(); ++i)
          nextWindows[plan.size() + i] = slack(run, next, plan.size() + i, lossFrame + kHorizon);
        const Press& last = next.back();
        if (descend(run, next, nextWindows, last.frame + last.hold + 1)) return true;
      }
    }
    return false;
  }

 private:
  static const std::vector<Move>& moves() {
    static const std::vector<Move> all = {
        {{{0, 1}}},
        {{{0, 1}, {14, 1}}},
        {{{0, 30}}},
        {{{0, 1}, {20, 1}}},
        {{{0, 1}, {9, 1}}},
        {{{0, 1}, {14, 30}}},
    };
    return all;
  }

  bool budgetGone() {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (shared_->rollouts >= opt_.rolloutBudget || seconds > opt_.secondsBudget) shared_->outOfBudget = true;
    return shared_->outOfBudget;
  }

  // Plays the plan in a forked copy of `run` until the run ends, stalls or reaches `horizon`.
  Outcome play(LevelRun& run, const std::vector<Press>& plan, int horizon) {
    std::fflush(stdout);
    std::fflush(stderr);
    ++shared_->rollouts;
    pid_t pid = ::fork();
    if (pid == 0) {
      uint64_t before = run.framesSimulated();
      run.setPlan(plan);
      float bestX = run.runnerPosition().x;
      int bestFrame = run.runFrame();
      while (run.state() == LevelRun::State::Running && run.runFrame() < horizon) {
        run.frame();
        float x = run.runnerPosition().x;
        if (x > bestX + 0.5f) {
          bestX = x;
          bestFrame = run.runFrame();
        } else if (run.runFrame() - bestFrame > kStuckFrames) {
          break;
        }
      }
      bool stalled = run.state() == LevelRun::State::Running && run.runFrame() < horizon;
      shared_->state = static_cast<int>(stalled ? LevelRun::State::Died : run.state());
      shared_->frame = run.runFrame();
      shared_->coins = run.coins();
      shared_->frames += run.framesSimulated() - before;
      ::_exit(0);
    }
    Outcome o;
    if (pid < 0) return o;
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status)) return o;
    o.state = static_cast<LevelRun::State>(shared_->state);
    o.frame = shared_->frame;
    o.coins = shared_->coins;
    return o;
  }

  bool lives(LevelRun& run, const std::vector<Press>& plan, int horizon) {
    Outcome o = play(run, plan, horizon);
    return o.state == LevelRun::State::Finished || (o.state == LevelRun::State::Running && o.frame >= horizon);
  }

  static std::vector<Press> with(const std::vector<Press>& plan, const Move& m, int at) {
    std::vector<Press> p = plan;
    for (const Press& q : m.presses) p.push_back({at + q.frame, q.hold});
    return p;
  }

  // Spans [a, b] of start frames at which the move saves the run, from a scan every second frame
  // with the ends refined to the frame.
  std::vector<std::pair<int, int>> scan(LevelRun& run, const std::vector<Press>& plan, const Move& m, int from, int to,
                                        int horizon) {
    std::vector<std::pair<int, int>> spans;
    int spanStart = -1, spanEnd = -1;
    auto close = [&] {
      if (spanStart < 0) return;
      int a = spanStart, b = spanEnd;
      if (a - 1 >= from && lives(run, with(plan, m, a - 1), horizon)) --a;
      if (b + 1 <= to && lives(run, with(plan, m, b + 1), horizon)) ++b;
      spans.push_back({a, b});
      spanStart = -1;
    };
    for (int t = to; t >= from; t -= 2) {
      if (budgetGone()) break;
      if (lives(run, with(plan, m, t), horizon)) {
        if (spanStart < 0) spanEnd = t;
        spanStart = t;
      } else {
        close();
      }
    }
    close();
    return spans;
  }

  // Frames the press at `index` may move either way, the others staying, with the run still alive.
  int slack(LevelRun& run, const std::vector<Press>& plan, size_t index, int horizon) {
    int width = 1;
    for (int dir : {-1, 1}) {
      for (int d = 1; d <= kWindowCap; ++d) {
        std::vector<Press> p = plan;
        p[index].frame += dir * d;
        if (index > 0 && p[index].frame <= p[index - 1].frame + p[index - 1].hold) break;
        if (index + 1 < p.size() && p[index].frame + p[index].hold >= p[index + 1].frame) break;
        if (!lives(run, p, horizon)) break;
        ++width;
      }
    }
    return width;
  }

  bool descend(LevelRun& run, const std::vector<Press>& plan, const std::vector<int>& windows, int lo) {
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t pid = ::fork();
    if (pid == 0) {
      uint64_t before = run.framesSimulated();
      run.setPlan(plan);
      run.runUntil(lo);
      shared_->frames += run.framesSimulated() - before;
      bool ok = run.state() == LevelRun::State::Finished ? (finishHere(run, plan, windows), true)
                : run.state() == LevelRun::State::Running ? node(run, plan, windows, lo)
                                                          : false;
      ::_exit(ok ? 0 : 1);
    }
    if (pid < 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return shared_->solved;
  }

  void finishHere(LevelRun& run, const std::vector<Press>& plan, const std::vector<int>& windows) {
    Outcome o;
    o.state = LevelRun::State::Finished;
    o.frame = run.runFrame();
    o.coins = run.coins();
    finish(plan, windows, o);
  }

  void finish(const std::vector<Press>& plan, const std::vector<int>& windows, const Outcome& o) {
    shared_->solved = true;
    shared_->count = static_cast<int>(std::min<size_t>(plan.size(), kMaxPresses));
    for (int i = 0; i < shared_->count; ++i) {
      shared_->presses[i] = plan[static_cast<size_t>(i)];
      shared_->windows[i] = windows[static_cast<size_t>(i)];
    }
    shared_->runFrames = o.frame;
    shared_->runCoins = o.coins;
    int tightest = 0;
    for (int w : windows) tightest = tightest == 0 ? w : std::min(tightest, w);
    shared_->window = tightest;
  }

  const SolverOptions& opt_;
  Shared* shared_;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

SolveReport solveRoute(const SolverOptions& options) {
  auto t0 = std::chrono::steady_clock::now();
  SolveReport report;
  void* mem = ::mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (mem == MAP_FAILED) {
    report.failure = "no shared memory for the search";
    return report;
  }
  Shared* shared = new (mem) Shared();
  {
    LevelRun run({options.assets, options.level, options.relive, 0});
    shared->frames += run.framesSimulated();
    Search search(options, shared);
    search.node(run, {}, {}, 0);
  }
  report.solved = shared->solved;
  report.rollouts = shared->rollouts;
  report.framesSimulated = shared->frames;
  if (shared->solved) {
    report.plan.relive = options.relive;
    report.plan.presses.assign(shared->presses, shared->presses + shared->count);
    report.windows.assign(shared->windows, shared->windows + shared->count);
    report.plan.frames = shared->runFrames;
    report.plan.coins = shared->runCoins;
    report.plan.window = shared->window;
  } else {
    report.failure = shared->outOfBudget ? "search budget spent" : "no touch saves the run";
  }
  ::munmap(mem, sizeof(Shared));
  report.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return report;
}
