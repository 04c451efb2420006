#pragma once

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace eng {

/// The process-wide variables that a run of the engine or the game changes: handle slots,
/// registries of live components, serial counters, singletons, counters of the game. A caller that
/// keeps whole runs in one process and puts a run back to an earlier point (the level solver)
/// saves these bytes together with the run's heap. Every module lists its own variables where it
/// defines them, with `ProcessState::track`.
///
/// A tracked variable is saved as its own bytes; memory it points to must be saved by whoever
/// saves the heap. `rehome` moves the buffers of tracked containers into the allocator in force
/// when it is called, so that a heap that starts keeping runs holds them.
class ProcessState {
 public:
  struct Span {
    void* at = nullptr;
    size_t bytes = 0;
    void (*rehome)(void*) = nullptr;
  };

  /// A trivially copyable variable (a number, a pointer, a handle, a raw pool).
  template <class T>
  static void track(T& v) {
    static_assert(std::is_trivially_copyable_v<T>, "a container needs its buffers moved: give a rehome function");
    add({&v, sizeof v, nullptr});
  }
  /// A variable whose buffers `rehome` moves (see `moveBuffer`); nullptr for one that owns no
  /// buffer of its own (a `std::unique_ptr` to an object of the run).
  template <class T>
  static void track(T& v, void (*rehome)(void*)) {
    add({&v, sizeof v, rehome});
  }
  /// Reallocates a container's buffer with the allocator in force, keeping its contents and capacity.
  template <class C>
  static void moveBuffer(C& c) {
    C fresh;
    if constexpr (requires { fresh.reserve(c.capacity()); }) {
      fresh.reserve(c.capacity());
      fresh.assign(c.begin(), c.end());
    } else {
      fresh.insert(c.begin(), c.end());
    }
    c.swap(fresh);
  }
  template <class C>
  static void rehomeContainer(void* p) {
    moveBuffer(*static_cast<C*>(p));
  }

  static const std::vector<Span>& spans();
  /// Bytes of all tracked variables.
  static size_t bytes();
  static void rehomeAll();

 private:
  static void add(const Span& s);
};

}  // namespace eng
