#include "levels/RunHeap.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "eng/Error.h"
#include "eng/Physics.h"
#include "eng/ProcessState.h"
#include "eng/Resources.h"

namespace {

// Address space only: pages are touched as the runs use them.
constexpr size_t kReserveBytes = size_t{1} << 30;
constexpr size_t kGrain = 16;
constexpr size_t kSmallLimit = 1024;
constexpr size_t kBins = 192;
constexpr size_t kFirstSkippedBin = 64;  // free blocks of 1280 bytes and more

// Sizes up to 1 KiB in steps of 16 bytes, above that four sizes per doubling. Freed blocks wait in
// the list of their size for the next block of that size; nothing is merged, so a block keeps its
// place and a run's heap stays the same bytes whatever the order of frees.
size_t binOf(size_t n) {
  if (n <= kSmallLimit) return (n + kGrain - 1) / kGrain - 1;
  const size_t e = static_cast<size_t>(std::bit_width(n - 1)) - 1;
  const size_t sub = ((n - 1) >> (e - 2)) & 3;
  return 64 + (e - 10) * 4 + sub;
}
size_t binBytes(size_t bin) {
  if (bin < 64) return (bin + 1) * kGrain;
  const size_t e = 10 + (bin - 64) / 4, sub = (bin - 64) % 4;
  return (4 + sub + 1) << (e - 2);
}

// The region's own bookkeeping lives at its start, so a snapshot carries it too.
struct Control {
  size_t top = 0;
  void* bins[kBins] = {};
};

// Before every block handed out: its size's list and where the block starts.
struct BlockHead {
  uint32_t bin = 0;
  uint32_t offset = 0;
  uint64_t unused = 0;
};
static_assert(sizeof(BlockHead) == kGrain);

unsigned char* gBase = nullptr;
bool gInstalled = false;
thread_local int tDepth = 0;

Control& control() { return *reinterpret_cast<Control*>(gBase); }

// Bullet's blocks come from the region while a run is open; all others are the physics pool's.
void* physicsAllocate(size_t bytes, size_t alignment) {
  if (!RunHeap::active()) return nullptr;
  void* p = RunHeap::allocate(bytes, alignment);
  if (!p) {
    // A block outside the region would not be in the run's snapshots: stop rather than go on inexact.
    std::fputs("run heap: out of room for the physics\n", stderr);
    std::abort();
  }
  return p;
}
bool physicsRelease(void* p) {
  if (!RunHeap::owns(p)) return false;
  RunHeap::release(p);
  return true;
}

// Save and restore copy with the region closed: their own buffers are the caller's.
struct Closed {
  int depth = tDepth;
  Closed() { tDepth = 0; }
  ~Closed() { tDepth = depth; }
};

// A branch changes few of the pages a snapshot holds: comparing reads both copies but writes only
// the pages that differ.
void copyChanged(unsigned char* to, const unsigned char* from, size_t n) {
  constexpr size_t kPage = 4096;
  for (size_t i = 0; i < n; i += kPage) {
    const size_t len = std::min(kPage, n - i);
    if (std::memcmp(to + i, from + i, len) != 0) std::memcpy(to + i, from + i, len);
  }
}

// What the process shares between runs (the parsed templates) is made with the region closed.
void outsideRun(void (*body)(void*), void* context) {
  Closed closed;
  body(context);
}

}  // namespace

RunHeap::Scope::Scope(bool open) : open_(open) {
  if (open_) ++tDepth;
}
RunHeap::Scope::~Scope() {
  if (open_) --tDepth;
}

bool RunHeap::installed() { return gInstalled; }
void RunHeap::markInstalled() { gInstalled = true; }

bool RunHeap::active() { return tDepth > 0 && gBase; }

bool RunHeap::owns(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return gBase && b >= gBase && b < gBase + kReserveBytes;
}

void RunHeap::prepare() {
  if (!gInstalled)
    throw eng::DataError("this program does not hand its allocations to the run heap: a run cannot keep snapshots here");
  if (!gBase) {
    void* region = std::malloc(kReserveBytes);
    if (!region) throw eng::DataError("no address space for the run heap");
    gBase = static_cast<unsigned char*>(region);
    new (gBase) Control();
    control().top = (sizeof(Control) + kGrain - 1) / kGrain * kGrain;
    eng::PhysicsWorld::setAllocator(physicsAllocate, physicsRelease);
    eng::Resources::setOutsideRun(outsideRun);
  }
  // Containers the process kept from before move in, so that a snapshot holds all they point to.
  Scope scope;
  eng::ProcessState::rehomeAll();
}

void* RunHeap::allocate(size_t bytes, size_t alignment) {
  if (alignment < kGrain) alignment = kGrain;
  const size_t need = bytes + sizeof(BlockHead) + (alignment - kGrain);
  const size_t bin = binOf(need);
  if (bin >= kBins) return nullptr;
  Control& c = control();
  unsigned char* block = static_cast<unsigned char*>(c.bins[bin]);
  if (block) {
    std::memcpy(&c.bins[bin], block, sizeof(void*));
  } else {
    const size_t size = binBytes(bin);
    if (c.top + size > kReserveBytes) return nullptr;
    block = gBase + c.top;
    c.top += size;
  }
  const auto start = reinterpret_cast<uintptr_t>(block) + sizeof(BlockHead);
  auto* payload = reinterpret_cast<unsigned char*>((start + alignment - 1) / alignment * alignment);
  BlockHead head;
  head.bin = static_cast<uint32_t>(bin);
  head.offset = static_cast<uint32_t>(payload - block);
  std::memcpy(payload - sizeof(BlockHead), &head, sizeof head);
  return payload;
}

void RunHeap::release(void* p) {
  auto* payload = static_cast<unsigned char*>(p);
  BlockHead head;
  std::memcpy(&head, payload - sizeof(BlockHead), sizeof head);
  unsigned char* block = payload - head.offset;
  Control& c = control();
  std::memcpy(block, &c.bins[head.bin], sizeof(void*));
  c.bins[head.bin] = block;
}

size_t RunHeap::usedBytes() { return gBase ? control().top : 0; }

void RunHeap::save(Snapshot& s) {
  Closed closed;
  Control& c = control();
  // The bodies of large free blocks are left out: what they hold means nothing, and after the
  // churn of loading a level they are most of the region. Their first bytes (the list link) stay.
  s.skipped.clear();
  for (size_t bin = kFirstSkippedBin; bin < kBins; ++bin)
    for (void* q = c.bins[bin]; q;) {
      const size_t at = static_cast<size_t>(static_cast<unsigned char*>(q) - gBase);
      s.skipped.push_back({at + sizeof(BlockHead), at + binBytes(bin)});
      std::memcpy(&q, q, sizeof q);
    }
  std::sort(s.skipped.begin(), s.skipped.end());
  s.next.clear();
  size_t from = 0, bytes = 0;
  for (const auto& [lo, hi] : s.skipped) {
    if (lo > from) s.next.push_back({from, lo - from});
    from = hi;
  }
  if (c.top > from) s.next.push_back({from, c.top - from});
  for (const auto& piece : s.next) bytes += piece.second;
  // Saved again with the same pieces (a snapshot kept for one depth of a search), most pages
  // still hold what they held.
  bool sameLayout = s.next == s.pieces && s.used == bytes;
  if (s.capacity < bytes) {
    s.capacity = bytes + bytes / 8;
    s.heap.reset(new unsigned char[s.capacity]);
    sameLayout = false;  // nothing to compare with
  }
  s.pieces.swap(s.next);
  s.used = bytes;
  size_t at = 0;
  for (const auto& [lo, n] : s.pieces) {
    if (sameLayout) copyChanged(s.heap.get() + at, gBase + lo, n);
    else std::memcpy(s.heap.get() + at, gBase + lo, n);
    at += n;
  }
  const auto& spans = eng::ProcessState::spans();
  s.statics.resize(eng::ProcessState::bytes());
  s.spans = spans.size();
  at = 0;
  for (const eng::ProcessState::Span& span : spans) {
    std::memcpy(s.statics.data() + at, span.at, span.bytes);
    at += span.bytes;
  }
}

void RunHeap::restore(const Snapshot& s) {
  Closed closed;
  const auto& spans = eng::ProcessState::spans();
  // A variable first used after the snapshot would keep pointing at memory the snapshot gives back.
  if (spans.size() != s.spans)
    throw eng::DataError("a process-wide variable was first used after a run's snapshot: it must be used before");
  size_t at = 0;
  for (const auto& [lo, n] : s.pieces) {
    copyChanged(gBase + lo, s.heap.get() + at, n);
    at += n;
  }
  at = 0;
  for (const eng::ProcessState::Span& span : spans) {
    std::memcpy(span.at, s.statics.data() + at, span.bytes);
    at += span.bytes;
  }
}
