/*
 * Replaces the global new and delete, so that containers and library code reach the run heap
 * without knowing of it. The forms of new end in `take`, which chooses by whether this thread has
 * a scope open; the forms of delete end in `give`, which chooses by address.
 */
#pragma once

// The global allocation functions of a program whose runs keep snapshots in process (the level
// solver, the tests): inside a `RunHeap::Scope` they take memory from the run heap, elsewhere from
// the C allocator. Include this from exactly one source file of the program.

#include <cstdlib>
#include <new>

#include "levels/RunHeap.h"

namespace runheap_hooks {

// Null means failure, which the nothrow forms pass on as it is. A full region also gives null
// instead of turning to malloc, whose block a snapshot would miss.
inline void* take(std::size_t n, std::size_t alignment) noexcept {
  if (RunHeap::active()) return RunHeap::allocate(n, alignment);
  // malloc(0) may return null, which `takeOrThrow` would report as out of memory.
  if (n == 0) n = 1;
  if (alignment <= alignof(std::max_align_t)) return std::malloc(n);
  // aligned_alloc wants a multiple of the alignment: 100 bytes at 64 become 128.
  return std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment);
}

inline void* takeOrThrow(std::size_t n, std::size_t alignment) {
  void* p = take(n, alignment);
  if (!p) throw std::bad_alloc();
  return p;
}

// A block may outlive the scope it was made in, so `active()` cannot tell where it belongs.
inline void give(void* p) noexcept {
  if (!p) return;
  if (RunHeap::owns(p)) RunHeap::release(p);
  else std::free(p);
}

// Set during static initialization; `RunHeap::prepare` throws without it.
const bool kInstalled = (RunHeap::markInstalled(), true);

}  // namespace runheap_hooks

void* operator new(std::size_t n) { return runheap_hooks::takeOrThrow(n, alignof(std::max_align_t)); }
void* operator new[](std::size_t n) { return runheap_hooks::takeOrThrow(n, alignof(std::max_align_t)); }
void* operator new(std::size_t n, std::align_val_t a) { return runheap_hooks::takeOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return runheap_hooks::takeOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return runheap_hooks::take(n, alignof(std::max_align_t)); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return runheap_hooks::take(n, alignof(std::max_align_t)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return runheap_hooks::take(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return runheap_hooks::take(n, static_cast<std::size_t>(a));
}
void operator delete(void* p) noexcept { runheap_hooks::give(p); }
void operator delete[](void* p) noexcept { runheap_hooks::give(p); }
// Size and alignment are not needed: a region block's head holds its bin and offset.
void operator delete(void* p, std::size_t) noexcept { runheap_hooks::give(p); }
void operator delete[](void* p, std::size_t) noexcept { runheap_hooks::give(p); }
void operator delete(void* p, std::align_val_t) noexcept { runheap_hooks::give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { runheap_hooks::give(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { runheap_hooks::give(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { runheap_hooks::give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { runheap_hooks::give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { runheap_hooks::give(p); }
