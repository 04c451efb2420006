#pragma once

#include <atomic>
#include <cstddef>

/// Counts heap allocations of the whole bench process: every thread, every library (the C
/// allocator and global operator new are replaced).
namespace alloccount {
std::size_t count();

/// Call stacks of the allocations made while recording is on, to find where a bench's
/// allocations come from. Recording happens only when the environment names how many stacks to
/// print, RUNNER_ALLOC_STACKS=20; otherwise these calls cost nothing. A bench switches recording on
/// where it starts counting, off around work it leaves out of its figure, and prints at its end.
void recordStacks(bool on);
/// Stops recording and prints the recorded stacks to stderr under the bench's name (and argument
/// when not negative), most frequent first, each frame as "function (file:line)" where the symbols
/// allow, with the sizes asked; then forgets them.
void printStacks(const char* bench, long arg = -1);
}  // namespace alloccount
