#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace eng {

/// Memory for a library that allocates as it goes (the physics library): blocks in power-of-two
/// size classes, carved from large chunks and kept on a free list of their class when released, so
/// that once a class has been used, taking a block of it again never asks the C heap. `reserve`
/// sets room aside up front (at load) for the classes a run meets for the first time later.
/// Every block is aligned to 16 bytes, or more when asked. Thread-safe.
class BlockPool {
 public:
  static constexpr std::size_t kMinBlock = 16;          ///< smallest class (bytes, header included)
  static constexpr std::size_t kMaxBlock = 1u << 20;    ///< larger blocks go to the C heap one by one
  static constexpr std::size_t kChunk = 1u << 20;       ///< chunks taken from the C heap (bytes)

  BlockPool() = default;
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;
  ~BlockPool();

  /// A block of at least `size` bytes aligned to `alignment` (a power of two); nullptr when the
  /// C heap has no more.
  void* allocate(std::size_t size, std::size_t alignment = 16);
  /// Gives back a block of this pool (nullptr is ignored).
  void release(void* block);
  /// Makes sure at least `bytes` can be carved without asking the C heap.
  void reserve(std::size_t bytes);

  /// Allocations the pool made from the C heap (chunks and single large blocks), all time.
  std::size_t heapRequests() const;
  /// Bytes carved and not yet handed out.
  std::size_t spare() const;

  /// The pool the physics library allocates from, for the whole process.
  static BlockPool& physics();

 private:
  static constexpr int kClasses = 17;  // 16 B .. 1 MB
  struct FreeBlock {
    FreeBlock* next;
  };
  void* carve(std::size_t bytes);

  mutable std::mutex lock_;
  FreeBlock* free_[kClasses] = {};
  std::vector<void*> chunks_;
  std::uint8_t* at_ = nullptr;
  std::uint8_t* end_ = nullptr;
  std::size_t heapRequests_ = 0;
};

}  // namespace eng
