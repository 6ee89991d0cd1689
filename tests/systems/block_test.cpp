// The shared block formats and the operations that open and close them.
#include "systems/block.h"
#include "systems/block_open.h"
#include "tests/systems/child.h"
#include "tests/systems/shm_faults.h"

#include "platform/platform.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <string>

// Checks the shared block formats byte by byte, then opens, shares and closes real shared blocks.
// The format tests work on plain local blocks. The `Blocks` tests go through
// `panel_platform_overrides.shm`, which the fixture points at a shared memory layer that fails on
// request, under a name prefix fresh for each test. A test must close its holds before it ends,
// because the teardown expects all three block names to be gone.
extern "C" PlatformOverrides panel_platform_overrides;

namespace {

using namespace systems;

// ------------------------------------------------------------------ format

TEST(SystemsBlockFormat, FieldsLieAtTheirOddOffsetsLittleEndian)
{
    // Starts from zero bytes, so a write that spills past its field shows up in the neighbour
    // checks below.
    SystemsBlock block{};
    set(block, sb::source1_output, 1.5);          // 0x4F, an f64 at an odd offset
    set(block, sb::HubservAccum, uint32_t{160});  // 0xDB
    set(block, sb::supply_ok, int32_t{-2});       // 0x65
    set(block, sb::gps_com_view, 0x12345678u);    // 0x97
    set_text(block, sb::preset_text, " 500");     // 0xB2

    // 1.5 is 0x3FF8000000000000 as an f64; with the low byte first, F8 3F come last.
    const unsigned char one_and_a_half[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    EXPECT_EQ(std::memcmp(block.bytes + 0x4F, one_and_a_half, 8), 0);
    const unsigned char accum[4] = {0xA0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(block.bytes + 0xDB, accum, 4), 0);
    const unsigned char minus_two[4] = {0xFE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(block.bytes + 0x65, minus_two, 4), 0);
    const unsigned char view[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(block.bytes + 0x97, view, 4), 0);
    // Five bytes are compared: the four characters and the zero that ends the text.
    EXPECT_EQ(std::memcmp(block.bytes + 0xB2, " 500\0", 5), 0);

    EXPECT_EQ(get(block, sb::source1_output), 1.5);
    EXPECT_EQ(get(block, sb::HubservAccum), 160u);
    EXPECT_EQ(get(block, sb::supply_ok), -2);
    EXPECT_EQ(get_text(block, sb::preset_text), " 500");
    // Neighbours untouched.
    EXPECT_EQ(block.bytes[0x4E], 0);
    // First byte after the f64: 0x4F + 8 = 0x57. Likewise 0xDA and 0xDF enclose the four bytes at
    // 0xDB.
    EXPECT_EQ(block.bytes[0x57], 0);
    EXPECT_EQ(block.bytes[0xDA], 0);
    EXPECT_EQ(block.bytes[0xDF], 0);
}

// The reserved ranges of the format: 4 bytes at 0x04, 1 at 0x69, 5 at 0x6C,
// 4 at 0x72, 4 at 0x78, 5 at 0x7D, 4 at 0x83, 4 at 0x89, 6 at 0x8E, 10 at
// 0xA0, 28 at 0xB7 and 800 from 0xDF to the last byte.  Every other byte
// belongs to exactly one named field.
TEST(SystemsBlockFormat, NamedFieldsCoverExactlyTheNonReservedBytes)
{
    struct Range { uint32_t offset, size; };
    const Range reserved[] = {
        {0x04, 4}, {0x69, 1}, {0x6C, 5}, {0x72, 4}, {0x78, 4}, {0x7D, 5},
        {0x83, 4}, {0x89, 4}, {0x8E, 6}, {0xA0, 10}, {0xB7, 28}, {0xDF, 800},
    };
    // Counts the fields that claim each byte: 0 is a gap, 2 or more an overlap. The reserved
    // ranges add up to 875 of the 1023 bytes, which leaves 148 for named fields.
    int owners[kSystemsBlockBytes] = {};
    for (const BlockField& f : kSystemsBlockFields)
        for (uint32_t i = 0; i < f.size; ++i) ++owners[f.offset + i];
    bool is_reserved[kSystemsBlockBytes] = {};
    for (const Range& r : reserved)
        for (uint32_t i = 0; i < r.size; ++i) is_reserved[r.offset + i] = true;
    for (uint32_t at = 0; at < kSystemsBlockBytes; ++at)
        EXPECT_EQ(owners[at], is_reserved[at] ? 0 : 1) << "byte 0x" << std::hex << at;
    // Coverage alone would not notice one field split in two or two neighbours merged; the count
    // does.
    EXPECT_EQ(std::size(kSystemsBlockFields), 45u);
}

TEST(GpsComBlockFormat, TheTwoWordsTheServerUses)
{
    GpsComBlock block{};
    set(block, gps::steering_flag, int32_t{1});
    set(block, gps::power_off_flag, int32_t{1});
    // The low byte comes first, so a 1 lands on the field's own offset. Byte 117 is the high byte
    // of the word at 114 and stays 0.
    EXPECT_EQ(block.bytes[78], 1);
    EXPECT_EQ(block.bytes[114], 1);
    EXPECT_EQ(block.bytes[117], 0);
}

// -------------------------------------------------------------- opening

class Blocks : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps parallel runs apart and the counter keeps tests within one run
        // apart, giving for instance "systest-4321-b2-".
        static int counter = 0;
        prefix_ = "systest-" + std::to_string(getpid()) + "-b" + std::to_string(++counter) + "-";
        // Set in the environment, so that a child process started by a test inherits the same
        // prefix.
        setenv(PLATFORM_SHM_PREFIX_ENV, prefix_.c_str(), 1);
        systest::shm_faults().clear();
        panel_platform_overrides.shm = &systest::kFaultyShm;
    }
    void TearDown() override
    {
        panel_platform_overrides.shm = nullptr;
        // These probes come before the prefix is unset, so they look for the names the test itself
        // used.
        EXPECT_FALSE(exists(kSystemsBlockName));
        EXPECT_FALSE(exists(kGpsComBlockName));
        EXPECT_FALSE(exists(kGpsPgrBlockName));
        unsetenv(PLATFORM_SHM_PREFIX_ENV);
    }
    // Asks the built-in layer directly, so faults set for the override do not affect the answer.
    // The probe closes its own handle at once, otherwise it would itself keep the block alive.
    static bool exists(const char* name)
    {
        PlatformShmBlock* b = platform_shm_builtin.open_existing(name);
        platform_shm_builtin.close(b);
        return b != nullptr;
    }
    std::string prefix_;
};

TEST_F(Blocks, TwoModulesShareTheSystemsBlockUntilBothClose)
{
    // Two separate holds in one process stand for two modules, each with its own mapping and view.
    SystemsBlockHold server, client;
    SystemsBlock* a = open_systems_block(client);
    ASSERT_NE(a, nullptr);
    for (unsigned char byte : a->bytes) ASSERT_EQ(byte, 0);
    set(*a, sb::HubservAccum, 160u);
    SystemsBlock* b = open_systems_block(server);
    ASSERT_NE(b, nullptr);
    // The second open must join the existing block without zeroing it: the 160 written through the
    // first view is still there.
    EXPECT_EQ(get(*b, sb::HubservAccum), 160u);
    EXPECT_EQ(open_systems_block(server), b);   // a held view is kept

    close_systems_block(client);
    EXPECT_EQ(client.view, nullptr);
    EXPECT_EQ(client.mapping, nullptr);
    EXPECT_TRUE(exists(kSystemsBlockName));
    close_systems_block(server);
    close_systems_block(server);   // holding nothing: nothing to do
}

TEST_F(Blocks, ASystemsBlockThatCannotBeHadLeavesNothingHeld)
{
    // With "map" the open succeeds and only the mapping fails, so the block already opened has to
    // be released again; the `exists` check below catches a leak.
    for (const char* fault : {"open", "map"}) {
        systest::shm_faults().clear();
        (std::string(fault) == "open" ? systest::shm_faults().fail_open : systest::shm_faults().fail_map) =
            kSystemsBlockName;
        SystemsBlockHold hold;
        EXPECT_EQ(open_systems_block(hold), nullptr) << fault;
        EXPECT_EQ(hold.mapping, nullptr) << fault;
        EXPECT_FALSE(exists(kSystemsBlockName)) << fault;
    }
}

TEST_F(Blocks, GpsBlocksCreatedByTheServerWhenNoProgramRuns)
{
    SystemsBlock block{};
    set(block, sb::gps_com_view, 7u);
    set(block, sb::gps_pgr_view, 7u);
    // Both outputs hold 7 beforehand, so the checks below prove that the call replaced them with
    // the views' addresses.
    GpsViews views;
    int32_t code = open_gps_blocks(views, slot(block, sb::gps_com_view), slot(block, sb::gps_pgr_view));
    EXPECT_EQ(code, kGpsCreatedOrHeld);
    ASSERT_NE(views.com, nullptr);
    ASSERT_NE(views.pgr, nullptr);
    EXPECT_EQ(get(block, sb::gps_com_view), address_field_value(views.com));
    EXPECT_EQ(get(block, sb::gps_pgr_view), address_field_value(views.pgr));
    for (unsigned char byte : views.com->bytes) ASSERT_EQ(byte, 0);
    EXPECT_TRUE(exists(kGpsComBlockName));   // the view alone keeps it

    // Views held: nothing is reopened and the outputs keep their values.
    GpsComBlock* first = views.com;
    set(block, sb::gps_com_view, 9u);
    EXPECT_EQ(open_gps_blocks(views, slot(block, sb::gps_com_view), slot(block, sb::gps_pgr_view)),
              kGpsCreatedOrHeld);
    EXPECT_EQ(views.com, first);
    // 9 was written over the address after the first call; its survival shows that a repeated call
    // leaves the output alone.
    EXPECT_EQ(get(block, sb::gps_com_view), 9u);

    close_gps_blocks(views);
    EXPECT_EQ(views.com, nullptr);
    EXPECT_EQ(views.pgr, nullptr);
}

TEST_F(Blocks, GpsBlocksOfARunningProgramInAnotherProcess)
{
    systest::Child com, pgr;
    ASSERT_TRUE(com.start({SHM_PEER, kGpsComBlockName, "118"}));
    // Waiting for this line also fixes the order: the child has created the block before the test
    // opens it. "existed 0" means that nobody had it earlier.
    ASSERT_EQ(com.read_line(), "existed 0");
    ASSERT_TRUE(pgr.start({SHM_PEER, kGpsPgrBlockName, "6831"}));
    ASSERT_EQ(pgr.read_line(), "existed 0");
    ASSERT_EQ(com.ask("fill 1"), "ok");

    SystemsBlock block{};
    GpsViews views;
    EXPECT_EQ(open_gps_blocks(views, slot(block, sb::gps_com_view), slot(block, sb::gps_pgr_view)),
              kGpsProgramFound);
    ASSERT_NE(views.com, nullptr);
    // The child filled every byte with 1, so a four-byte field reads 0x01010101.
    EXPECT_EQ(get(*views.com, gps::steering_flag), 0x01010101);
    set(*views.com, gps::power_off_flag, int32_t{0});
    // The child sees the 0 written through this process's view, which proves that both share the
    // memory. Byte 113, just before the field, keeps its 1.
    EXPECT_EQ(com.ask("read 114"), "0");
    EXPECT_EQ(com.ask("read 113"), "1");
    EXPECT_NE(get(block, sb::gps_pgr_view), 0u);
    // Drops this process's views first; `finish` then closes each child's input and waits for it
    // to exit, so no holder is left at teardown.
    close_gps_blocks(views);
    EXPECT_EQ(com.finish(), 0);
    EXPECT_EQ(pgr.finish(), 0);
}

TEST_F(Blocks, GpsBlockFailures)
{
    struct Case {
        const char* what;
        const char* fail_open;
        const char* fail_map;
        int32_t     code;
        bool        com_view;
        bool        pgr_view;
    };
    // The two blocks are not equal. Without com the call reports an error and pgr gets no view
    // either; without pgr it still reports success and com stays usable.
    const Case cases[] = {
        /* what                   fail open          fail map           code              com    pgr */
        {"com cannot be opened",  kGpsComBlockName,  "",                kGpsCannotOpen,   false, false},
        {"com cannot be mapped",  "",                kGpsComBlockName,  kGpsCannotMap,    false, false},
        {"pgr cannot be opened",  kGpsPgrBlockName,  "",                kGpsCreatedOrHeld, true, false},
        {"pgr cannot be mapped",  "",                kGpsPgrBlockName,  kGpsCreatedOrHeld, true, false},
    };
    for (const Case& c : cases) {
        // Both faults are assigned on every round, so the previous row's fault does not carry
        // over.
        systest::shm_faults().fail_open = c.fail_open;
        systest::shm_faults().fail_map  = c.fail_map;
        SystemsBlock block{};
        set(block, sb::gps_com_view, 5u);
        set(block, sb::gps_pgr_view, 5u);
        GpsViews views;
        EXPECT_EQ(open_gps_blocks(views, slot(block, sb::gps_com_view), slot(block, sb::gps_pgr_view)), c.code)
            << c.what;
        EXPECT_EQ(views.com != nullptr, c.com_view) << c.what;
        EXPECT_EQ(views.pgr != nullptr, c.pgr_view) << c.what;
        EXPECT_EQ(get(block, sb::gps_com_view) != 0, c.com_view) << c.what;
        // The pgr output goes from 5 to 0 in all four rows, so a failed open clears an old address
        // instead of leaving it in the block.
        EXPECT_EQ(get(block, sb::gps_pgr_view), 0u) << c.what;
        // Also runs with one view or none held, and has to come before the probes, since a com
        // view still open would keep its block in existence.
        close_gps_blocks(views);
        EXPECT_FALSE(exists(kGpsComBlockName)) << c.what;
        EXPECT_FALSE(exists(kGpsPgrBlockName)) << c.what;
    }
}

}  // namespace
