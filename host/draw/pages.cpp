// pages.cpp - memory taken from the system in large pages where it gives
// them.

#include "host/draw/pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>

namespace panel {

void take_pages(void* at, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t from = (reinterpret_cast<uintptr_t>(at) + page - 1) & ~(page - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(at) + bytes) & ~(page - 1);
    if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)at;
    (void)bytes;
#endif
}

void mark_large_pages(void* at, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t start = reinterpret_cast<uintptr_t>(at);
    const uintptr_t from = (start + kLargePage - 1) & ~(kLargePage - 1);
    const uintptr_t to = (start + bytes) & ~(kLargePage - 1);
    if (to > from) (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)at;
    (void)bytes;
#endif
}

// Each block is preceded by a header naming its room, so that a block can
// be given back through a plain function of the block alone (a cairo
// surface's user data is freed that way).
struct PageRoom {
    std::mutex     lock;
    unsigned char* base  = nullptr;   // kLargePage aligned
    size_t         bytes = 0;
    size_t         used  = 0;
    size_t         out   = 0;         // blocks not given back
    bool           owned = true;      // false once its owner let go of it
};

namespace {

constexpr size_t kBlockHeader = 64;

void unmap(PageRoom* room)
{
    (void)munmap(room->base, room->bytes);
    delete room;
}

}  // namespace

PageRoom* make_page_room(size_t bytes)
{
    bytes = (bytes + kLargePage - 1) & ~(kLargePage - 1);
    if (bytes == 0) return nullptr;
    // A large page's worth more is mapped so that a large page boundary
    // can start the room; the parts before and after it are unmapped.
    const size_t mapped = bytes + kLargePage;
    void* at = mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (at == MAP_FAILED) return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(at);
    const uintptr_t base = (start + kLargePage - 1) & ~(kLargePage - 1);
    if (base > start) (void)munmap(at, base - start);
    const uintptr_t end = start + mapped;
    if (end > base + bytes) (void)munmap(reinterpret_cast<void*>(base + bytes), end - (base + bytes));
    mark_large_pages(reinterpret_cast<void*>(base), bytes);
    PageRoom* room = new (std::nothrow) PageRoom;
    if (room == nullptr) {
        (void)munmap(reinterpret_cast<void*>(base), bytes);
        return nullptr;
    }
    room->base = reinterpret_cast<unsigned char*>(base);
    room->bytes = bytes;
    return room;
}

void* cut_block(PageRoom* room, size_t bytes)
{
    if (room == nullptr) return nullptr;
    const size_t need = kBlockHeader + ((bytes + kBlockHeader - 1) & ~(kBlockHeader - 1));
    std::lock_guard<std::mutex> hold(room->lock);
    if (room->out == 0) room->used = 0;
    if (need < bytes || need > room->bytes - room->used) return nullptr;
    unsigned char* header = room->base + room->used;
    room->used += need;
    ++room->out;
    *reinterpret_cast<PageRoom**>(header) = room;
    return header + kBlockHeader;
}

void give_back_block(void* block)
{
    if (block == nullptr) return;
    PageRoom* room = *reinterpret_cast<PageRoom**>(static_cast<unsigned char*>(block) - kBlockHeader);
    bool gone = false;
    {
        std::lock_guard<std::mutex> hold(room->lock);
        --room->out;
        gone = room->out == 0 && !room->owned;
    }
    if (gone) unmap(room);
}

Block take_block(PageRoom* room, size_t bytes)
{
    if (void* at = cut_block(room, bytes); at != nullptr) return {at, give_back_block};
    if (void* at = std::malloc(bytes); at != nullptr) return {at, std::free};
    return {};
}

void let_go_of_page_room(PageRoom* room)
{
    if (room == nullptr) return;
    bool gone = false;
    {
        std::lock_guard<std::mutex> hold(room->lock);
        room->owned = false;
        gone = room->out == 0;
    }
    if (gone) unmap(room);
}

}  // namespace panel
