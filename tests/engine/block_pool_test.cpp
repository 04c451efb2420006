#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "eng/BlockPool.h"

namespace {

struct Ask {
  std::size_t size;
  std::size_t alignment;
};

// Every block is aligned as asked, holds its whole size and overlaps no other live block.
TEST(BlockPool, BlocksAreAlignedWholeAndApart) {
  const Ask asks[] = {{1, 16}, {8, 16}, {15, 16}, {16, 16}, {17, 16}, {100, 16}, {1000, 16}, {4096, 16},
                      {33, 64}, {200, 64}, {5000, 128}, {1, 1}, {3, 4}, {70000, 16}, {(1u << 20) - 16, 16},
                      {(1u << 20) + 1, 16}, {3u << 20, 32}};
  eng::BlockPool pool;
  std::vector<std::uint8_t*> blocks;
  for (const Ask& a : asks) {
    auto* p = static_cast<std::uint8_t*>(pool.allocate(a.size, a.alignment));
    ASSERT_NE(p, nullptr) << a.size;
    const std::size_t align = a.alignment < 16 ? 16 : a.alignment;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % align, 0u) << a.size << " aligned to " << a.alignment;
    std::memset(p, static_cast<int>(blocks.size() + 1), a.size);
    blocks.push_back(p);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i)
    for (std::size_t k = 0; k < asks[i].size; ++k)
      ASSERT_EQ(blocks[i][k], static_cast<std::uint8_t>(i + 1)) << "block " << i << " byte " << k << " was overwritten";
  for (std::uint8_t* p : blocks) pool.release(p);
  pool.release(nullptr);
}

// A released block serves the next request of its class, and what reserve set aside serves
// classes met for the first time: neither asks the C heap.
TEST(BlockPool, ReleasedAndReservedRoomServesWithoutTheHeap) {
  eng::BlockPool pool;
  pool.reserve(256 * 1024);
  const std::size_t heapAfterReserve = pool.heapRequests();
  EXPECT_EQ(heapAfterReserve, 1u);
  EXPECT_GE(pool.spare(), 256u * 1024u);

  // Growing arrays the way the physics library does: each new size once, the old one released.
  void* last = nullptr;
  for (std::size_t n = 16; n <= 64 * 1024; n *= 2) {
    void* grown = pool.allocate(n, 16);
    ASSERT_NE(grown, nullptr);
    pool.release(last);
    last = grown;
  }
  EXPECT_EQ(pool.heapRequests(), heapAfterReserve);

  // The same growth again reuses the released blocks: nothing more is carved.
  pool.release(last);
  const std::size_t spare = pool.spare();
  std::vector<void*> again;
  for (std::size_t n = 16; n <= 64 * 1024; n *= 2) again.push_back(pool.allocate(n, 16));
  EXPECT_EQ(pool.spare(), spare);
  EXPECT_EQ(pool.heapRequests(), heapAfterReserve);
  for (void* p : again) pool.release(p);

  // Blocks larger than the largest class come from the heap one by one and go back to it.
  void* big = pool.allocate(2u << 20, 16);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(pool.heapRequests(), heapAfterReserve + 1);
  pool.release(big);
}

// Reserving no more than is spare takes nothing; room for more opens a chunk big enough.
TEST(BlockPool, ReserveTakesAChunkOnlyWhenTheSpareRoomIsShort) {
  eng::BlockPool pool;
  pool.reserve(1000);
  EXPECT_EQ(pool.heapRequests(), 1u);
  pool.reserve(eng::BlockPool::kChunk / 2);
  EXPECT_EQ(pool.heapRequests(), 1u);
  pool.reserve(3 * eng::BlockPool::kChunk);
  EXPECT_EQ(pool.heapRequests(), 2u);
  EXPECT_GE(pool.spare(), 3 * eng::BlockPool::kChunk);
}

}  // namespace
