// The counting front ends of heap_count.h.  They stand in front of the C
// library's own allocator (glibc's __libc_* entry points), so that the
// counts cover C and C++ allocations of every library in the process.
#include "bench/common/heap_count.h"

#include <atomic>
#include <cstddef>
#include <new>

namespace {

std::atomic<uint64_t> g_news{0};
std::atomic<uint64_t> g_mallocs{0};

}  // namespace

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void  __libc_free(void* p);

void* malloc(size_t size)
{
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size)
{
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size)
{
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}
void free(void* p) { __libc_free(p); }
}

// (GCC takes the malloc/free pairing inside these replacements for a
// mismatch.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size)
{
    g_news.fetch_add(1, std::memory_order_relaxed);
    if (void* p = __libc_malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void  operator delete(void* p) noexcept { __libc_free(p); }
void  operator delete[](void* p) noexcept { __libc_free(p); }
void  operator delete(void* p, std::size_t) noexcept { __libc_free(p); }
void  operator delete[](void* p, std::size_t) noexcept { __libc_free(p); }
#pragma GCC diagnostic pop

namespace bench {

HeapCounts heap_counts()
{
    HeapCounts counts;
    counts.news    = g_news.load(std::memory_order_relaxed);
    counts.mallocs = g_mallocs.load(std::memory_order_relaxed);
    return counts;
}

}  // namespace bench
