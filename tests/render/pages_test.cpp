// The large-page room the renderer's pictures are cut from: blocks out at
// the same time never share bytes, the room is used again only once all
// are back, a full room hands out heap memory, and blocks stay usable
// after the room's owner let go of it.

#include "host/draw/pages.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace panel {
namespace {

bool overlap(const void* a, size_t an, const void* b, size_t bn)
{
    const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
    return x < y + bn && y < x + an;
}

TEST(PageRoom, BlocksOutTogetherNeverShareBytesAndAreReusedOnlyWhenAllAreBack)
{
    PageRoom* room = make_page_room(kLargePage);
    ASSERT_NE(room, nullptr);
    const size_t n = 300000;
    void* a = cut_block(room, n);
    void* b = cut_block(room, n);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 64, 0u);
    EXPECT_FALSE(overlap(a, n, b, n));
    std::memset(a, 0x11, n);
    std::memset(b, 0x22, n);
    give_back_block(a);
    // b is still out: a new block must not land on it.
    void* c = cut_block(room, n);
    ASSERT_NE(c, nullptr);
    EXPECT_FALSE(overlap(c, n, b, n));
    std::memset(c, 0x33, n);
    EXPECT_EQ(static_cast<unsigned char*>(b)[0], 0x22);
    EXPECT_EQ(static_cast<unsigned char*>(b)[n - 1], 0x22);
    give_back_block(b);
    give_back_block(c);
    // All back: the room starts again from its first byte.
    void* d = cut_block(room, n);
    EXPECT_EQ(d, a);
    give_back_block(d);
    let_go_of_page_room(room);
}

TEST(PageRoom, FullRoomGivesHeapBlocksAndOwnerLettingGoKeepsBlocksOut)
{
    PageRoom* room = make_page_room(1);   // rounded up to one large page
    ASSERT_NE(room, nullptr);
    // Sizes that cannot fit, among them one that would wrap around.
    EXPECT_EQ(cut_block(room, 2 * kLargePage), nullptr);
    EXPECT_EQ(cut_block(room, static_cast<size_t>(-16)), nullptr);
    std::vector<BlockOf<uint32_t>> blocks;
    bool heap_seen = false;
    for (int i = 0; i < 12; ++i) {
        blocks.push_back(take_block_of<uint32_t>(room, 50000));   // 200 KB: ten fit
        ASSERT_NE(blocks.back().get(), nullptr);
        heap_seen = heap_seen || blocks.back().get_deleter() != give_back_block;
        std::fill_n(blocks.back().get(), 50000, static_cast<uint32_t>(i));
    }
    EXPECT_TRUE(heap_seen);
    EXPECT_EQ(take_block_of<uint32_t>(room, static_cast<size_t>(-1) / 2).get(), nullptr);
    let_go_of_page_room(room);
    // The room stays until its last block is back: every block still
    // holds what was written into it, and can be written again.
    for (size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i][0], i);
        EXPECT_EQ(blocks[i][49999], i);
        blocks[i][0] = 7;
    }
    blocks.clear();
}

}  // namespace
}  // namespace panel
