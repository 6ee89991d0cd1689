// pages.h - memory taken from the system in large pages where it gives
// them: the canvas, and one room the gauges' pictures are cut from.
#pragma once

#include <cstddef>
#include <memory>

namespace panel {

constexpr size_t kLargePage = size_t(2) << 20;   // the processor's large page: 2 MiB

// Has the system back the whole pages of [at, at + bytes) with memory now,
// in one call, rather than a page at a time as they are first written.
// Nothing is lost when it cannot: the pages then come as they are written.
void take_pages(void* at, size_t bytes);

// Asks the system to back each large page wholly inside [at, at + bytes)
// with one large page when it is first written.  Nothing happens where
// large pages are not to be had.
void mark_large_pages(void* at, size_t bytes);

// A room of address space marked for large pages that blocks are cut from
// one after another; a block is given back on its own (give_back_block)
// and the room is used again from its start once every block cut from it
// is back.  Its pages are taken from the system only as they are written.
struct PageRoom;

// A room of `bytes` (rounded up to whole large pages); null when the
// system gives no such room.
PageRoom* make_page_room(size_t bytes);

// A block of `bytes`, aligned to 64 bytes, its pixels not filled (zero
// the first time a page of the room is written, whatever was last there
// after); null when the room has no `bytes` left.
void* cut_block(PageRoom* room, size_t bytes);

// Gives back a block cut_block gave.
void give_back_block(void* block);

// A block of `bytes` cut from `room` while it has one, else taken from
// the heap (std::malloc), and the function that gives it back; `at` is
// null when no memory is to be had.
struct Block {
    void* at = nullptr;
    void (*give_back)(void*) = nullptr;
};
Block take_block(PageRoom* room, size_t bytes);

// `count` values, not filled, in a block of take_block's, given back when
// the pointer goes.
template <class T>
using BlockOf = std::unique_ptr<T[], void (*)(void*)>;

template <class T>
BlockOf<T> take_block_of(PageRoom* room, size_t count)
{
    if (count > static_cast<size_t>(-1) / sizeof(T)) return BlockOf<T>(nullptr, give_back_block);
    const Block b = take_block(room, count * sizeof(T));
    return BlockOf<T>(static_cast<T*>(b.at), b.give_back != nullptr ? b.give_back : give_back_block);
}

// The room's owner is done with it: the room goes back to the system when
// the last of its blocks is given back (at once when none is out).
void let_go_of_page_room(PageRoom* room);

}  // namespace panel
