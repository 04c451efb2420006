#include "levels/Solver.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "eng/Error.h"
#include "levels/LevelRun.h"

namespace {

constexpr int kMaxPresses = 1024;
constexpr int kMaxSpans = 64;
constexpr int kLookBack = 70;     // frames before a loss where the saving touch is looked for
constexpr int kHorizon = 40;      // frames past the old loss a candidate must live through
constexpr int kStuckFrames = 90;  // no forward progress for this long is a loss
constexpr int kWindowCap = 8;     // slack is measured up to this many frames each side
constexpr int kScanStep = 4;      // the coarse scan samples every this many frames, then refines the span ends
constexpr int kWindowTail = 60;
constexpr float kSameX = 0.01f;   // runner x within this is the same place
constexpr int kRhythmFrames = 30; // presses this close after a shifted one move with it (a double jump)   // a shifted press must keep the run alive this long past the press after next

// What a branch of the search hands back to the branch it was tried from: the run itself is put
// back when a branch ends, so everything a branch finds is written here.
struct Shared {
  uint64_t frames = 0;
  uint64_t saves = 0;
  uint64_t restores = 0;
  size_t snapshotBytes = 0;  // the largest snapshot copied
  double snapshotSeconds = 0.0;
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
  float pressX[kMaxPresses];  // runner x at each press of the plan being measured
  int pressWait[kMaxPresses];
  int spanCount = 0;
  int spans[64][2]; // frames the runner had been at that x (a tutorial stop, a wall)
};

// One snapshot per depth of branching, kept for the whole process: every route of every level
// saves into the same buffers, whose pages are then already the process's.
std::vector<std::unique_ptr<LevelRun::Snapshot>>& snapshotStore() {
  static std::vector<std::unique_ptr<LevelRun::Snapshot>> store;
  return store;
}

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
  /// Plays `plan` to the end; a win is the solution.
  bool trySeed(LevelRun& run, const std::vector<Press>& plan) {
    Outcome o = play(run, plan, opt_.maxFrames);
    if (o.state != LevelRun::State::Finished) return false;
    finish(plan, std::vector<int>(plan.size(), 0), o);
    return true;
  }

  bool fromSeed(LevelRun& run, const std::vector<Press>& seed) {
    Outcome o = play(run, seed, opt_.maxFrames);
    std::vector<Press> kept;
    for (const Press& p : seed)
      if (p.frame + p.hold < o.frame - 2) kept.push_back(p);
    for (int tries = 0; tries < 3; ++tries) {
      const int lo = kept.empty() ? 0 : kept.back().frame + kept.back().hold + 1;
      if (node(run, kept, std::vector<int>(kept.size(), 0), lo)) return true;
      if (kept.empty() || budgetGone()) return false;
      kept.pop_back();
    }
    return false;
  }

  /// Centres every press of a found plan in its slack, then measures each press's window on the
  /// plan that is kept; fills `plan`, `windows` and the run's end.
  /// Centring one press can widen or narrow the windows of the presses around it, so the
  /// windows reported are measured again on the plan kept.
  void polish(LevelRun& run, std::vector<Press>& plan, std::vector<int>& windows, Outcome& end) {
    std::vector<Press> centred = plan;
    std::vector<int> ignored;
    Outcome o;
    if (walkWindows(run, centred, ignored, true, o)) plan = centred;
    walkWindows(run, plan, windows, false, end);
  }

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

  // Runs `body` on `run` from a snapshot and puts the run back to it afterwards, so the caller
  // goes on as if `body` had played a copy. The snapshot of each depth is saved into again (a
  // branch from where the last one at its depth started copies nothing).
  template <class F>
  void branch(LevelRun& run, F&& body) {
    if (depth_ == snapshots_.size()) snapshots_.push_back(std::make_unique<LevelRun::Snapshot>());
    LevelRun::Snapshot& s = *snapshots_[depth_];
    if (s.version != run.version()) {
      const auto t0 = std::chrono::steady_clock::now();
      ++shared_->saves;
      run.save(s);
      shared_->snapshotBytes = std::max(shared_->snapshotBytes, s.heap.used + s.heap.statics.size());
      shared_->snapshotSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const float trackX = trackX_;
    const int trackFrame = trackFrame_;
    struct Deeper {
      size_t& depth;
      explicit Deeper(size_t& d) : depth(d) { ++depth; }
      ~Deeper() { --depth; }
    } deeper(depth_);
    body();
    if (s.version != run.version()) {
      const auto t0 = std::chrono::steady_clock::now();
      ++shared_->restores;
      run.restore(s);
      shared_->snapshotSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    trackX_ = trackX;
    trackFrame_ = trackFrame;
  }

  bool budgetGone() {
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (shared_->rollouts >= opt_.rolloutBudget || seconds > opt_.secondsBudget) shared_->outOfBudget = true;
    return shared_->outOfBudget;
  }

  // Plays the plan in a branch of `run` until the run ends, stalls or reaches `horizon`.
  // Presses from index `anchored` on are not timed by frame but by place: each goes down when the
  // runner has been at the x it had at that press in the measured plan as long as it had there
  // (`Shared::pressX`, `pressWait`), the way a player answers an obstacle rather than a clock.
  Outcome play(LevelRun& run, const std::vector<Press>& plan, int horizon, size_t anchored = SIZE_MAX) {
    ++shared_->rollouts;
    branch(run, [&] {
      uint64_t before = run.framesSimulated();
      size_t timed = std::min(anchored, plan.size());
      int lastTimed = timed > 0 ? plan[timed - 1].frame : -1;
      run.setPlan(std::vector<Press>(plan.begin(), plan.begin() + static_cast<std::ptrdiff_t>(timed)));
      size_t next = timed;
      int arrived = -1;
      float bestX = trackFrame_ >= 0 ? trackX_ : run.runnerPosition().x;
      int bestFrame = trackFrame_ >= 0 ? trackFrame_ : run.runFrame();
      while (run.state() == LevelRun::State::Running && run.runFrame() < horizon) {
        if (next < plan.size() && run.runFrame() > lastTimed) {
          if (arrived < 0 && run.runnerPosition().x >= shared_->pressX[next] - kSameX) arrived = run.runFrame();
          if (arrived >= 0 && run.runFrame() >= arrived + shared_->pressWait[next]) {
            run.setPlan({{run.runFrame(), plan[next].hold}});
            lastTimed = run.runFrame();
            arrived = -1;
            ++next;
          }
        }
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
    });
    Outcome o;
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

  // Spans [a, b] of start frames at which the move saves the run, from a coarse scan with the
  // span ends refined to the frame by halving. The candidates share the run up to their touch,
  // so a cursor walks forward through the scanned frames and every candidate branches from it
  // just before its own touch instead of replaying from the search node.
  std::vector<std::pair<int, int>> scan(LevelRun& run, const std::vector<Press>& plan, const Move& m, int from, int to,
                                        int horizon) {
    std::vector<std::pair<int, int>> spans;
    shared_->spanCount = 0;
    branch(run, [&] {
      uint64_t before = run.framesSimulated();
      run.setPlan(plan);
      track(run);
      auto alive = [&](int t) { return lives(run, with(plan, m, t), horizon); };
      // The alive frame next to `out` between a known alive `in` and a known dead `out`.
      auto edge = [&](int in, int out) {
        while (std::abs(out - in) > 1) {
          int mid = (in + out) / 2;
          if (alive(mid)) in = mid;
          else out = mid;
        }
        return in;
      };
      auto add = [&](int a, int b) {
        if (shared_->spanCount < kMaxSpans) {
          shared_->spans[shared_->spanCount][0] = a;
          shared_->spans[shared_->spanCount][1] = b;
          ++shared_->spanCount;
        }
      };
      bool prevAlive = false;
      int prevT = from - 1, spanLo = -1;
      for (int t = from; t <= to; t += kScanStep) {
        if (budgetGone() || run.state() != LevelRun::State::Running) break;
        bool now = alive(t);
        if (now && !prevAlive) spanLo = edge(t, prevT);
        if (!now && prevAlive) add(spanLo, edge(prevT, t));
        prevAlive = now;
        prevT = t;
        advance(run, t + 1);
      }
      if (prevAlive) add(spanLo, prevT < to && run.state() == LevelRun::State::Running ? edge(prevT, to + 1) : prevT);
      shared_->frames += run.framesSimulated() - before;
    });
    for (int i = 0; i < shared_->spanCount; ++i) spans.push_back({shared_->spans[i][0], shared_->spans[i][1]});
    return spans;
  }

  // Frames of slack of every press of a finished plan: how far each may move either way, the
  // others staying where they are, with the run still alive well past the press after next. The
  // variants of a press are played from a walker that has run the plan up to just before it.
  // With `centre` each press is first moved to the middle of its slack, so that the plan stored
  // is the forgiving one; the walker then plays the plan to the end and the plan is kept only
  // if it still wins. Returns false (plan unchanged) when it does not.
  bool walkWindows(LevelRun& run, std::vector<Press>& plan, std::vector<int>& windows, bool centre, Outcome& end) {
    windows.assign(plan.size(), 1);
    markPlaces(run, plan);
    shared_->count = static_cast<int>(std::min<size_t>(plan.size(), kMaxPresses));
    branch(run, [&] {
      uint64_t before = run.framesSimulated();
      std::vector<Press> p = plan;
      run.setPlan(p);
      track(run);
      for (size_t k = 0; k < p.size() && k < static_cast<size_t>(kMaxPresses); ++k) {
        advance(run, std::max(run.runFrame(), p[k].frame - kWindowCap - 1));
        shared_->frames += run.framesSimulated() - before;
        before = run.framesSimulated();
        int horizon = k + 2 < p.size() ? p[k + 2].frame + kWindowTail : opt_.maxFrames;
        int width = 1;
        if (run.state() == LevelRun::State::Running) {
          int left = reach(run, p, k, -1, horizon), right = reach(run, p, k, 1, horizon);
          if (centre && std::abs(right - left) >= 2) p[k].frame += (right - left) / 2;
          width = 1 + left + right;
        }
        shared_->windows[k] = width;
        shared_->presses[k] = p[k];
        run.setPlan(p);
      }
      run.runUntil(opt_.maxFrames);
      shared_->frames += run.framesSimulated() - before;
      shared_->state = static_cast<int>(run.state());
      shared_->frame = run.runFrame();
      shared_->coins = run.coins();
    });
    if (shared_->state != static_cast<int>(LevelRun::State::Finished)) return false;
    for (size_t k = 0; k < plan.size() && k < static_cast<size_t>(kMaxPresses); ++k) {
      windows[k] = shared_->windows[k];
      plan[k] = shared_->presses[k];
    }
    end.state = LevelRun::State::Finished;
    end.frame = shared_->frame;
    end.coins = shared_->coins;
    return true;
  }

  // Frames the press at `index` may move in direction `dir` with the run alive: the presses
  // before it stay, the ones in its rhythm (a double jump's second touch) move with it, and the
  // later ones are made where the runner is at them in the plan.
  int reach(LevelRun& run, const std::vector<Press>& plan, size_t index, int dir, int horizon) {
    size_t rhythm = index + 1;
    while (rhythm < plan.size() && plan[rhythm].frame - plan[index].frame <= kRhythmFrames) ++rhythm;
    int d = 0;
    while (d < kWindowCap) {
      std::vector<Press> p = plan;
      for (size_t i = index; i < rhythm; ++i) p[i].frame += dir * (d + 1);
      if (index > 0 && p[index].frame <= p[index - 1].frame + p[index - 1].hold) break;
      if (rhythm < p.size() && p[rhythm - 1].frame + p[rhythm - 1].hold >= p[rhythm].frame) break;
      Outcome o = play(run, p, horizon + kWindowCap, rhythm);
      if (!(o.state == LevelRun::State::Finished || (o.state == LevelRun::State::Running && o.frame >= horizon + kWindowCap)))
        break;
      ++d;
    }
    return d;
  }

  // Records in `Shared::pressX` where the runner is at each press of `plan`, and in `pressWait`
  // how many frames it had been there.
  void markPlaces(LevelRun& run, const std::vector<Press>& plan) {
    branch(run, [&] {
      uint64_t before = run.framesSimulated();
      run.setPlan(plan);
      std::vector<float> xs;
      xs.reserve(static_cast<size_t>(plan.empty() ? 1 : plan.back().frame + 1));
      for (size_t k = 0; k < plan.size() && k < static_cast<size_t>(kMaxPresses); ++k) {
        while (run.runFrame() < plan[k].frame && run.state() == LevelRun::State::Running) {
          xs.push_back(run.runnerPosition().x);
          run.frame();
        }
        float x = run.runnerPosition().x;
        int first = run.runFrame();
        while (first > 0 && static_cast<size_t>(first - 1) < xs.size() && xs[static_cast<size_t>(first - 1)] >= x - kSameX) --first;
        shared_->pressX[k] = x;
        shared_->pressWait[k] = run.runFrame() - first;
      }
      shared_->frames += run.framesSimulated() - before;
    });
  }

  bool descend(LevelRun& run, const std::vector<Press>& plan, const std::vector<int>& windows, int lo) {
    branch(run, [&] {
      uint64_t before = run.framesSimulated();
      run.setPlan(plan);
      run.runUntil(lo);
      shared_->frames += run.framesSimulated() - before;
      if (run.state() == LevelRun::State::Finished) finishHere(run, plan, windows);
      else if (run.state() == LevelRun::State::Running) node(run, plan, windows, lo);
    });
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

  // A cursor that walks a run forward and branches candidates from it (a scan cursor, the window
  // walker) keeps the runner's progress, so that a candidate branched from it judges a stall by
  // the whole time the runner has stood still, not only the part after the branch.
  void track(LevelRun& run) {
    trackX_ = run.runnerPosition().x;
    trackFrame_ = run.runFrame();
  }
  void advance(LevelRun& run, int untilFrame) {
    while (run.state() == LevelRun::State::Running && run.runFrame() < untilFrame) {
      run.frame();
      if (run.runnerPosition().x > trackX_ + 0.5f) track(run);
    }
  }

  const SolverOptions& opt_;
  Shared* shared_;
  float trackX_ = 0.0f;
  int trackFrame_ = -1;
  std::vector<std::unique_ptr<LevelRun::Snapshot>>& snapshots_ = snapshotStore();
  size_t depth_ = 0;
  std::chrono::steady_clock::time_point start_;
};

}  // namespace

SolveReport solveRoute(const SolverOptions& options) {
  auto t0 = std::chrono::steady_clock::now();
  SolveReport report;
  auto sharedStore = std::make_unique<Shared>();
  Shared* shared = sharedStore.get();
  {
    LevelRun run({.assets = options.assets, .level = options.level, .relive = options.relive, .snapshots = true, .hashSteps = false});
    report.bootSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    shared->frames += run.framesSimulated();
    Search search(options, shared);
    bool found = !options.seed.empty() && search.trySeed(run, options.seed);
    if (!found && options.searchFromSeed && !options.seed.empty()) found = search.fromSeed(run, options.seed);
    if (!found) search.node(run, {}, {}, 0);
    if (shared->solved) {
      std::vector<Press> plan(shared->presses, shared->presses + shared->count);
      int runFrames = shared->runFrames, runCoins = shared->runCoins;
      std::vector<int> windows;
      Outcome end;
      search.polish(run, plan, windows, end);
      int tightest = 0;
      for (size_t i = 0; i < plan.size(); ++i) {
        shared->presses[i] = plan[i];
        shared->windows[i] = windows[i];
        tightest = tightest == 0 ? windows[i] : std::min(tightest, windows[i]);
      }
      shared->count = static_cast<int>(plan.size());
      shared->window = tightest;
      shared->runFrames = end.state == LevelRun::State::Finished ? end.frame : runFrames;
      shared->runCoins = end.state == LevelRun::State::Finished ? end.coins : runCoins;
    }
  }
  report.snapshotBytes = shared->snapshotBytes;
  report.snapshotsSaved = shared->saves;
  report.snapshotsRestored = shared->restores;
  report.snapshotSeconds = shared->snapshotSeconds;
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
  report.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return report;
}
