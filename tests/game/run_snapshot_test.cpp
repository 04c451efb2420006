// Runs kept in the run heap: a snapshot put back makes the run go on exactly as if it had never
// left that moment, whatever the run did in between (touches, a death, the finish).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "eng/Error.h"
#include "eng/ProcessState.h"
#include "levels/LevelPlan.h"
#include "levels/LevelRun.h"
#include "levels/RunHeap.h"

namespace {

constexpr int kEnd = 420;
const std::vector<Press> kPlan = {{61, 1}, {140, 12}, {177, 1}, {278, 1}};

std::vector<uint64_t> unbrokenHashes() {
  LevelRun run({RUNNER_ASSETS, 1, -1, 0});
  run.setPlan(kPlan);
  std::vector<uint64_t> hashes;
  for (int f = 0; f < kEnd && run.state() == LevelRun::State::Running; ++f) {
    run.frame();
    hashes.push_back(run.stepHash());
  }
  return hashes;
}

// The branches a search takes from a snapshot: other touches, no touch at all (the runner falls or
// hits a wall), and the level's stored route played to the finish.
std::vector<std::pair<std::string, std::vector<Press>>> branches(int at) {
  const LevelPlans plans = LevelPlans::load(std::string(RUNNER_ASSETS) + "/plans/level1.json");
  std::vector<Press> stored;
  for (const Press& p : plans.route(-1)->presses)
    if (p.frame >= at) stored.push_back(p);
  return {{"other touches", {{at + 1, 30}, {at + 40, 1}}}, {"no touch", {}}, {"the stored route to the finish", stored}};
}

}  // namespace

TEST(LevelRunSnapshot, ARestoredRunPlaysOnBitForBitAsAnUnbrokenOne) {
  const std::vector<uint64_t> unbroken = unbrokenHashes();
  ASSERT_EQ(static_cast<int>(unbroken.size()), kEnd);
  // Before any touch, on the frame a touch goes down, while a touch is held, and later.
  for (int at : {0, 61, 145, 300}) {
    SCOPED_TRACE("snapshot at run frame " + std::to_string(at));
    LevelRun run({.assets = RUNNER_ASSETS, .level = 1, .snapshots = true});
    run.setPlan(kPlan);
    run.runUntil(at);
    const uint64_t framesAtSave = run.framesSimulated();
    LevelRun::Snapshot s;
    run.save(s);
    for (const auto& [what, presses] : branches(at)) {
      SCOPED_TRACE("after a branch with " + what);
      run.setPlan(presses);
      run.runUntil(at + 2000);
      ASSERT_NE(run.stepHash(), at > 0 ? unbroken[static_cast<size_t>(at - 1)] : LevelRun::kStepHashSeed)
          << "the branch must leave the snapshot's state";
      run.restore(s);
      ASSERT_EQ(run.runFrame(), at);
      ASSERT_EQ(run.framesSimulated(), framesAtSave);
      ASSERT_EQ(run.state(), LevelRun::State::Running);
      if (at > 0) ASSERT_EQ(run.stepHash(), unbroken[static_cast<size_t>(at - 1)]);
    }
    // A snapshot inside a branch, put back before the outer one.
    LevelRun::Snapshot inner;
    run.runUntil(at + 30);
    run.save(inner);
    run.setPlan({{at + 31, 5}});
    run.runUntil(at + 200);
    run.restore(inner);
    ASSERT_EQ(run.stepHash(), unbroken[static_cast<size_t>(at + 29)]);
    run.restore(s);
    for (int f = at; f < kEnd; ++f) {
      run.frame();
      ASSERT_EQ(run.stepHash(), unbroken[static_cast<size_t>(f)]) << "differs after run frame " << f;
    }
  }
}

TEST(LevelRunSnapshot, OnlyARunMadeForSnapshotsKeepsThemAndOnlyOneAtATime) {
  LevelRun::Snapshot s;
  {
    LevelRun plain({RUNNER_ASSETS, 1, -1, 0});
    EXPECT_THROW(plain.save(s), eng::DataError);
  }
  {
    LevelRun kept({.assets = RUNNER_ASSETS, .level = 1, .snapshots = true});
    EXPECT_THROW(kept.restore(s), eng::DataError) << "an empty snapshot";
    // Putting one back would overwrite the other: a second one is refused.
    EXPECT_THROW(LevelRun({.assets = RUNNER_ASSETS, .level = 1, .snapshots = true}), eng::DataError);
  }
  // A run that fails to start leaves the heap to the next one.
  EXPECT_THROW(LevelRun({.assets = RUNNER_ASSETS, .level = 999, .snapshots = true}), eng::DataError);
  LevelRun next({.assets = RUNNER_ASSETS, .level = 1, .snapshots = true});
  next.save(s);
  EXPECT_EQ(s.runFrame, 0);
}

// A process-wide variable first used after a snapshot would keep pointing into memory the
// snapshot hands back as free: putting the run back refuses instead.
TEST(LevelRunSnapshot, AVariableTrackedAfterTheSnapshotIsRefused) {
  LevelRun run({.assets = RUNNER_ASSETS, .level = 1, .snapshots = true});
  LevelRun::Snapshot s;
  run.save(s);
  run.frame();
  static int late = 0;
  eng::ProcessState::track(late);
  EXPECT_THROW(run.restore(s), eng::DataError);
}

TEST(RunHeap, BlocksAreAlignedApartAndComeBackToTheirSize) {
  RunHeap::prepare();
  RunHeap::Scope scope;
  struct Case {
    size_t bytes, alignment;
  };
  const Case cases[] = {{1, 1}, {16, 16}, {17, 8}, {1000, 16}, {1025, 16}, {4096, 64}, {70000, 16}, {3 << 20, 32}};
  struct Block {
    unsigned char* at;
    size_t bytes, alignment;
  };
  std::vector<Block> blocks;
  for (const Case& c : cases) {
    auto* p = static_cast<unsigned char*>(RunHeap::allocate(c.bytes, c.alignment));
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(RunHeap::owns(p));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % std::max<size_t>(c.alignment, 16), 0u) << c.bytes << " bytes";
    std::memset(p, 0xab, c.bytes);
    blocks.push_back({p, c.bytes, c.alignment});
  }
  for (size_t i = 0; i < blocks.size(); ++i)
    for (size_t j = i + 1; j < blocks.size(); ++j)
      EXPECT_TRUE(blocks[i].at + blocks[i].bytes <= blocks[j].at || blocks[j].at + blocks[j].bytes <= blocks[i].at)
          << "blocks " << i << " and " << j << " overlap";
  // A freed block is the next one handed out for its size: the heap does not grow for churn.
  for (const Block& b : blocks) {
    RunHeap::release(b.at);
    const size_t top = RunHeap::usedBytes();
    void* again = RunHeap::allocate(b.bytes, b.alignment);
    EXPECT_EQ(again, b.at) << b.bytes << " bytes";
    EXPECT_EQ(RunHeap::usedBytes(), top);
    RunHeap::release(again);
  }
  int outside = 0;
  EXPECT_FALSE(RunHeap::owns(&outside));
}
