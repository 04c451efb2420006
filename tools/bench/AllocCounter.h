#pragma once

#include <atomic>
#include <cstddef>

/// Counts heap allocations of the whole bench process: every thread, every library (the C
/// allocator and global operator new are replaced).
namespace alloccount {
std::size_t count();
}
