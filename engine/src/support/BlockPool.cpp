#include "eng/BlockPool.h"

#include <cstdlib>
#include <cstring>

namespace eng {
namespace {

// Every block starts with a 16-byte header: the block's class (or kLarge) and, for a block handed
// out with a larger alignment, how far the caller's pointer lies past the block's start.
struct Header {
  std::uint32_t sizeClass;
  std::uint32_t shift;
  std::uint64_t pad;
};
static_assert(sizeof(Header) == 16);
constexpr std::uint32_t kLarge = 0xffffffffu;

int classOf(std::size_t bytes) {
  int c = 0;
  std::size_t s = BlockPool::kMinBlock;
  while (s < bytes) {
    s <<= 1;
    ++c;
  }
  return c;
}

Header* headerOf(void* user) { return static_cast<Header*>(user) - 1; }

}  // namespace

BlockPool::~BlockPool() {
  for (void* c : chunks_) std::free(c);
}

void* BlockPool::carve(std::size_t bytes) {
  if (static_cast<std::size_t>(end_ - at_) < bytes) {
    // What is left of the old chunk stays unused: it is smaller than this block.
    const std::size_t n = bytes > kChunk ? (bytes + 15) & ~std::size_t{15} : kChunk;
    auto* c = static_cast<std::uint8_t*>(std::aligned_alloc(16, n));
    if (!c) return nullptr;
    ++heapRequests_;
    chunks_.push_back(c);
    at_ = c;
    end_ = c + n;
  }
  void* p = at_;
  at_ += bytes;
  return p;
}

void* BlockPool::allocate(std::size_t size, std::size_t alignment) {
  if (alignment < 16) alignment = 16;
  // Room for the header and for moving the caller's pointer up to a larger alignment.
  const std::size_t need = size + sizeof(Header) + (alignment - 16);
  std::uint8_t* block = nullptr;
  std::uint32_t sizeClass = kLarge;
  if (need <= kMaxBlock) {
    const int c = classOf(need);
    sizeClass = static_cast<std::uint32_t>(c);
    std::lock_guard<std::mutex> g(lock_);
    if (FreeBlock* f = free_[c]) {
      free_[c] = f->next;
      block = reinterpret_cast<std::uint8_t*>(f);
    } else {
      block = static_cast<std::uint8_t*>(carve(kMinBlock << c));
    }
  } else {
    block = static_cast<std::uint8_t*>(std::aligned_alloc(16, (need + 15) & ~std::size_t{15}));
    if (block) {
      std::lock_guard<std::mutex> g(lock_);
      ++heapRequests_;
    }
  }
  if (!block) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(block) + sizeof(Header);
  const std::uintptr_t user = (start + alignment - 1) & ~(static_cast<std::uintptr_t>(alignment) - 1);
  Header* h = headerOf(reinterpret_cast<void*>(user));
  h->sizeClass = sizeClass;
  h->shift = static_cast<std::uint32_t>(user - sizeof(Header) - reinterpret_cast<std::uintptr_t>(block));
  return reinterpret_cast<void*>(user);
}

void BlockPool::release(void* user) {
  if (!user) return;
  Header* h = headerOf(user);
  std::uint8_t* block = reinterpret_cast<std::uint8_t*>(h) - h->shift;
  if (h->sizeClass == kLarge) {
    std::free(block);
    return;
  }
  std::lock_guard<std::mutex> g(lock_);
  auto* f = reinterpret_cast<FreeBlock*>(block);
  f->next = free_[h->sizeClass];
  free_[h->sizeClass] = f;
}

void BlockPool::reserve(std::size_t bytes) {
  std::lock_guard<std::mutex> g(lock_);
  if (static_cast<std::size_t>(end_ - at_) >= bytes) return;
  // Carving opens a chunk with the room; the bytes go back to it at once.
  if (carve(bytes)) at_ -= bytes;
}

std::size_t BlockPool::heapRequests() const {
  std::lock_guard<std::mutex> g(lock_);
  return heapRequests_;
}

std::size_t BlockPool::spare() const {
  std::lock_guard<std::mutex> g(lock_);
  return static_cast<std::size_t>(end_ - at_);
}

BlockPool& BlockPool::physics() {
  // Never destroyed: the physics library may free blocks while the process exits.
  static BlockPool* pool = new BlockPool();
  return *pool;
}

}  // namespace eng
