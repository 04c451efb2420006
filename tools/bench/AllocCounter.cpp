#include "AllocCounter.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>
#include <vector>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>

// Every heap allocation of the process is counted, whoever makes it: our code, the standard
// library, SDL, the GL driver and its worker threads. The C allocator's entry points are replaced
// here and hand over to glibc's own.
extern "C" {
void* __libc_malloc(std::size_t n);
void* __libc_calloc(std::size_t count, std::size_t n);
void* __libc_realloc(void* p, std::size_t n);
void* __libc_memalign(std::size_t alignment, std::size_t n);
void __libc_free(void* p);
}

namespace {
std::atomic<std::size_t> gCount{0};

// The stack table is fixed in size and lives outside the heap, so that recording allocates
// nothing; a stack met after it is full is counted as "unrecorded".
constexpr int kDepth = 28;
constexpr int kSlots = 4096;
struct Stack {
  std::uint64_t hash = 0;
  std::size_t count = 0;
  std::size_t smallest = 0, largest = 0;  // bytes asked
  int depth = 0;
  void* frames[kDepth] = {};
};
Stack gStacks[kSlots];
std::size_t gUnrecorded = 0;
std::atomic<bool> gRecording{false};
std::atomic_flag gTableLock = ATOMIC_FLAG_INIT;
thread_local bool tInside = false;

int stacksWanted() {
  static const int wanted = [] {
    const char* v = std::getenv("RUNNER_ALLOC_STACKS");
    return v ? std::max(0, std::atoi(v)) : 0;
  }();
  return wanted;
}

__attribute__((noinline)) void record(std::size_t bytes) {
  tInside = true;  // backtrace() may allocate on its first use in a thread
  void* frames[kDepth + 2];
  int n = backtrace(frames, kDepth + 2);
  // The first frames are the counter's own: the stack starts at the caller of the allocator.
  int skip = std::min(n, 2);
  std::uint64_t h = 1469598103934665603ull;
  for (int i = skip; i < n; ++i) h = (h ^ reinterpret_cast<std::uintptr_t>(frames[i])) * 1099511628211ull;
  while (gTableLock.test_and_set(std::memory_order_acquire)) {
  }
  bool stored = false;
  for (int probe = 0; probe < kSlots && !stored; ++probe) {
    Stack& s = gStacks[(h + static_cast<std::uint64_t>(probe)) % kSlots];
    if (s.count == 0) {
      s.hash = h;
      s.depth = n - skip;
      std::memcpy(s.frames, frames + skip, sizeof(void*) * static_cast<std::size_t>(s.depth));
    }
    if (s.hash == h) {
      s.smallest = s.count == 0 ? bytes : std::min(s.smallest, bytes);
      s.largest = std::max(s.largest, bytes);
      ++s.count;
      stored = true;
    }
  }
  if (!stored) ++gUnrecorded;
  gTableLock.clear(std::memory_order_release);
  tInside = false;
}

// The first backtrace loads the unwinder, which allocates: at start-up, before any bench counts.
const bool gUnwinderLoaded = [] {
  if (stacksWanted() == 0) return false;
  void* warm[4];
  tInside = true;
  backtrace(warm, 4);
  tInside = false;
  return true;
}();

__attribute__((noinline)) void counted(std::size_t bytes) {
  gCount.fetch_add(1, std::memory_order_relaxed);
  if (gRecording.load(std::memory_order_relaxed) && !tInside) record(bytes);
}

// "function (file:line)" for each address, through addr2line per object file; "[object+offset]"
// where the object has no symbols to tell (an exported name close below the address is added).
std::vector<std::string> describe(const std::vector<void*>& addrs) {
  std::vector<std::string> out(addrs.size());
  std::map<std::string, std::vector<std::size_t>> byObject;
  std::vector<std::uintptr_t> offset(addrs.size(), 0);
  for (std::size_t i = 0; i < addrs.size(); ++i) {
    Dl_info info{};
    // The return address points after the call; one byte back lies inside it.
    void* at = static_cast<char*>(addrs[i]) - 1;
    if (!dladdr(at, &info) || !info.dli_fname) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%p", addrs[i]);
      out[i] = buf;
      continue;
    }
    offset[i] = reinterpret_cast<std::uintptr_t>(at) - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    const char* base = std::strrchr(info.dli_fname, '/');
    char buf[64];
    std::snprintf(buf, sizeof buf, "+0x%zx", static_cast<std::size_t>(offset[i]));
    out[i] = std::string("[") + (base ? base + 1 : info.dli_fname) + buf + "]";
    // The loader knows only exported names: one far before the address is not its function.
    const auto fromSymbol = reinterpret_cast<std::uintptr_t>(at) - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    if (info.dli_sname && fromSymbol < 4096) {
      std::string name = info.dli_sname;
      if (int st = 0; char* d = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &st)) {
        name = d;
        std::free(d);
      }
      out[i] = name + " " + out[i];
    }
    byObject[info.dli_fname].push_back(i);
  }
  Dl_info own{};
  dladdr(reinterpret_cast<void*>(&describe), &own);
  const std::string self = own.dli_fname ? own.dli_fname : "";
  for (auto& [object, which] : byObject) {
    std::string cmd = "addr2line -f -C -e '" + object + "'";
    for (std::size_t i : which) {
      char buf[32];
      std::snprintf(buf, sizeof buf, " 0x%zx", static_cast<std::size_t>(offset[i]));
      cmd += buf;
    }
    cmd += " 2>/dev/null";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) continue;
    char fn[4096], loc[4096];
    for (std::size_t i : which) {
      if (!std::fgets(fn, sizeof fn, p) || !std::fgets(loc, sizeof loc, p)) break;
      fn[std::strcspn(fn, "\n")] = 0;
      loc[std::strcspn(loc, "\n")] = 0;
      // In a stripped library addr2line knows no line and only the nearest exported name, which
      // is rarely the function: the object and offset say more there. The bench itself keeps
      // its full symbol table.
      if (std::strcmp(fn, "??") == 0 || (std::strncmp(loc, "??", 2) == 0 && object != self)) continue;
      const char* file = std::strrchr(loc, '/');
      out[i] = std::string(fn) + " (" + (file ? file + 1 : loc) + ")";
    }
    ::pclose(p);
  }
  return out;
}
}  // namespace

namespace alloccount {
std::size_t count() { return gCount.load(std::memory_order_relaxed); }

void recordStacks(bool on) {
  if (stacksWanted() == 0) return;
  gRecording.store(on, std::memory_order_relaxed);
}

void printStacks(const char* bench, long arg) {
  if (stacksWanted() == 0) return;
  gRecording.store(false, std::memory_order_relaxed);
  std::vector<const Stack*> found;
  std::size_t total = gUnrecorded;
  for (const Stack& s : gStacks)
    if (s.count) {
      found.push_back(&s);
      total += s.count;
    }
  std::sort(found.begin(), found.end(), [](const Stack* a, const Stack* b) { return a->count > b->count; });
  if (found.size() > static_cast<std::size_t>(stacksWanted())) found.resize(static_cast<std::size_t>(stacksWanted()));
  std::vector<void*> addrs;
  for (const Stack* s : found) addrs.insert(addrs.end(), s->frames, s->frames + s->depth);
  std::vector<std::string> names = describe(addrs);
  char title[256];
  if (arg >= 0) std::snprintf(title, sizeof title, "%s/%ld", bench, arg);
  else std::snprintf(title, sizeof title, "%s", bench);
  std::fprintf(stderr, "== allocation stacks of %s: %zu allocations recorded, %zu in stacks the table had no room for\n",
               title, total, gUnrecorded);
  std::size_t at = 0;
  for (const Stack* s : found) {
    std::fprintf(stderr, "-- %zu allocations (%.1f%%) of %zu to %zu bytes\n", s->count,
                 total ? 100.0 * static_cast<double>(s->count) / static_cast<double>(total) : 0.0, s->smallest, s->largest);
    // The benchmark library's frames below the bench's own say nothing.
    for (int i = 0; i < s->depth; ++i) {
      const std::string& name = names[at + static_cast<std::size_t>(i)];
      if (name.rfind("benchmark::", 0) == 0 || name.rfind("[libbenchmark", 0) == 0) break;
      std::fprintf(stderr, "   %s\n", name.c_str());
    }
    at += static_cast<std::size_t>(s->depth);
  }
  for (Stack& s : gStacks) s = Stack{};
  gUnrecorded = 0;
}
}  // namespace alloccount

extern "C" {
void* malloc(std::size_t n) {
  counted(n);
  return __libc_malloc(n);
}
void* calloc(std::size_t count, std::size_t n) {
  counted(count * n);
  return __libc_calloc(count, n);
}
void* realloc(void* p, std::size_t n) {
  counted(n);
  return __libc_realloc(p, n);
}
void free(void* p) { __libc_free(p); }
void* memalign(std::size_t alignment, std::size_t n) {
  counted(n);
  return __libc_memalign(alignment, n);
}
void* aligned_alloc(std::size_t alignment, std::size_t n) {
  counted(n);
  return __libc_memalign(alignment, n);
}
int posix_memalign(void** out, std::size_t alignment, std::size_t n) {
  counted(n);
  void* p = __libc_memalign(alignment, n);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}

void* operator new(std::size_t n) {
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
