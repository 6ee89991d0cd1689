// heap_count.h - counts the heap allocations of a benchmark program.
//
// A benchmark that links the `bench_heap_count` object library has counting
// front ends before the C library's malloc, calloc and realloc and its own
// operator new, so every allocation of the process is seen: the host's, the
// modules', the drawing libraries'.  The benchmarks report them as counters
// and fail where an update path must not allocate.
#pragma once

#include <cstdint>

namespace bench {

struct HeapCounts {
    uint64_t news    = 0;  // operator new and new[]
    uint64_t mallocs = 0;  // malloc, calloc, realloc called directly (operator new's own not counted again)

    uint64_t all() const { return news + mallocs; }
};

// The allocations counted since the program started.
HeapCounts heap_counts();

}  // namespace bench
