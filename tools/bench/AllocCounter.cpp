#include "AllocCounter.h"

#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> gCount{0};
}

namespace alloccount {
std::size_t count() { return gCount.load(std::memory_order_relaxed); }
}  // namespace alloccount

void* operator new(std::size_t n) {
  gCount.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
