#pragma once

#include <atomic>
#include <cstddef>

/// Counts heap allocations of the whole bench process (global operator new is replaced).
namespace alloccount {
std::size_t count();
}
