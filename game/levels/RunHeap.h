#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

/// The heap of the runs that the level solver keeps in process. While a `RunHeap::Scope` is open on
/// a thread, every `operator new` of that thread and every allocation of the physics library takes
/// memory from one region of ours, whose place never changes; a snapshot of a run is then a copy
/// of the region's used bytes together with the process-wide variables the run changes
/// (`eng::ProcessState`), and putting the copy back brings the run back exactly, whatever it holds.
///
/// The global allocation functions hand over to the region only in a program that installs them
/// (`levels/RunHeapHooks.h`, included by one source file of the program); memory of the region is
/// given back to it whoever frees it, and everything else goes to the C allocator as usual.
/// Nothing outside a run may keep memory of the region across a snapshot: the code that plays the
/// run allocates its own things with no scope open.
class RunHeap {
 public:
  /// Opens the region for this thread for as long as it lives; scopes nest.
  class Scope {
   public:
    explicit Scope(bool open = true);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    bool open_ = true;
  };

  /// The region's bytes in use, the process-wide variables, and where the run stood.
  struct Snapshot {
    /// The pieces of the region, one after the other; grown as needed and never cleared (a new
    /// buffer's pages are touched for the first time by the copy itself).
    std::unique_ptr<unsigned char[]> heap;
    size_t capacity = 0;
    std::vector<unsigned char> statics;
    std::vector<std::pair<size_t, size_t>> pieces;   ///< offset and length of each piece copied
    std::vector<std::pair<size_t, size_t>> skipped;  ///< what lies between them: bodies of free blocks
    std::vector<std::pair<size_t, size_t>> next;     ///< scratch of the next save
    size_t used = 0;   ///< bytes of `heap` that hold the pieces
    size_t spans = 0;  ///< process-wide variables saved
  };

  /// Whether this program hands its allocations over (see above).
  static bool installed();
  /// Reserves the region (once per process), moves the process-wide containers into it and installs
  /// the physics allocator. Throws eng::DataError when the program does not hand its allocations
  /// over or the region cannot be reserved.
  static void prepare();

  /// Bytes of the region up to its high-water mark.
  static size_t usedBytes();
  static void save(Snapshot& s);
  static void restore(const Snapshot& s);

  // The allocation entry points of the hooks.
  static bool active();
  static bool owns(const void* p);
  static void* allocate(size_t bytes, size_t alignment);
  static void release(void* p);
  static void markInstalled();
};
