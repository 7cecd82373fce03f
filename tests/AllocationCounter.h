#pragma once

#include <cstddef>

// Counts heap allocations and mutex locks made by the current thread while a guard is alive.
// The counting allocator replaces malloc and friends for the whole process; in a build with
// AddressSanitizer it counts through the sanitizer's allocation hook instead.
namespace AllocationCounter
{
struct Counts
{
    size_t allocations = 0;
    size_t locks = 0;
    size_t largestAllocation = 0; // bytes
    size_t bytes = 0;             // all allocations together (a reallocation counts its new size)
};

class Guard
{
public:
    Guard();
    ~Guard();
};

Counts counted();
void clear();
} // namespace AllocationCounter
