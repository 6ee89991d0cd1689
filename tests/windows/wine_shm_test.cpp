// Named shared memory between Windows processes under wine, the 32-bit and
// the 64-bit build of the platform layer mixed: who created a block and who
// found it, data seen both ways, the block gone with its last holder, also
// when a holder is killed hard, and a view alone keeping the name.
#include "tests/windows/wine_peer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

const std::string kPeer32 = WINDOWS_X86_PROGRAMS "/shm_peer.exe";
const std::string kPeer64 = WINDOWS_X64_PROGRAMS "/shm_peer.exe";

class WineShm : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Names of this test alone: the peers read the prefix from their
        // environment, which wine hands on from this process.
        const std::string prefix = "wine-shm-" + std::to_string(getpid()) + "-" +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-";
        setenv("PANEL_SHM_PREFIX", prefix.c_str(), 1);
    }
    void TearDown() override { unsetenv("PANEL_SHM_PREFIX"); }

    static void start(wintest::WinePeer& peer, const std::string& program, const char* name, int bytes,
                      const std::string& expected_greeting)
    {
        ASSERT_TRUE(peer.start(program, {name, std::to_string(bytes)})) << program;
        ASSERT_EQ(peer.greeting(), expected_greeting) << program;
    }
};

TEST_F(WineShm, CreatedThenFoundAcrossArchitecturesWithDataBothWays)
{
    for (const auto& [first, second] : {std::pair{kPeer32, kPeer64}, std::pair{kPeer64, kPeer32}}) {
        SCOPED_TRACE(first + " then " + second);
        wintest::WinePeer a, b;
        start(a, first, "KeloV600", 1023, "existed 0");
        EXPECT_EQ(a.ask("read 1022"), "0") << "a new block is zero-filled";
        start(b, second, "KeloV600", 1023, "existed 1");
        EXPECT_EQ(a.ask("fill 7"), "ok");
        EXPECT_EQ(b.ask("read 0"), "7");
        EXPECT_EQ(b.ask("read 1022"), "7");
        EXPECT_EQ(b.ask("fill 201"), "ok");
        EXPECT_EQ(a.ask("read 511"), "201");
        EXPECT_EQ(a.finish(), 0);
        EXPECT_EQ(b.finish(), 0);
    }
}

TEST_F(WineShm, GoneAfterTheLastHolderWhetherItEndsOrIsKilled)
{
    {
        wintest::WinePeer a, b;
        start(a, kPeer32, "HALDOR31_COM_IPC_11", 118, "existed 0");
        start(b, kPeer64, "HALDOR31_COM_IPC_11", 118, "existed 1");
        EXPECT_EQ(b.ask("fill 3"), "ok");
        EXPECT_EQ(a.finish(), 0);
        EXPECT_EQ(b.ask("read 117"), "3") << "the block lives while one holder is left";
        EXPECT_EQ(b.finish(), 0);
    }
    {
        wintest::WinePeer c;
        start(c, kPeer32, "HALDOR31_COM_IPC_11", 118, "existed 0");
        EXPECT_EQ(c.ask("read 117"), "0") << "made anew";
        EXPECT_EQ(c.ask("fill 9"), "ok");
        c.kill_hard();
    }
    wintest::WinePeer d;
    start(d, kPeer64, "HALDOR31_COM_IPC_11", 118, "existed 0");
    EXPECT_EQ(d.ask("read 0"), "0") << "a holder killed hard holds nothing";
    EXPECT_EQ(d.finish(), 0);
}

TEST_F(WineShm, AViewAloneKeepsTheBlockAndItsName)
{
    wintest::WinePeer a;
    start(a, kPeer64, "HALDOR31_PGR_IPC_11", 6831, "existed 0");
    EXPECT_EQ(a.ask("fill 42"), "ok");
    EXPECT_EQ(a.ask("close-handle"), "ok");
    wintest::WinePeer b;
    start(b, kPeer32, "HALDOR31_PGR_IPC_11", 6831, "existed 1");
    EXPECT_EQ(b.ask("read 6830"), "42");
    EXPECT_EQ(a.finish(), 0);
    EXPECT_EQ(b.finish(), 0);
}

TEST_F(WineShm, ALargerViewThanTheBlockIsRefused)
{
    wintest::WinePeer a, b;
    start(a, kPeer32, "small", 118, "existed 0");
    // Views come in whole pages: more than a page beyond the block's end.
    start(b, kPeer64, "small", 118 + 8192, "error");
    EXPECT_EQ(b.finish(), 1);
    EXPECT_EQ(a.finish(), 0);
}

TEST_F(WineShm, NamesAsTheyStandWithoutThePrefixSetting)
{
    // Without PANEL_SHM_PREFIX the block is under its own name, where the
    // other program finds it only when it has no prefix either.
    const std::string name = "wine-unprefixed-" + std::to_string(getpid());
    unsetenv("PANEL_SHM_PREFIX");
    wintest::WinePeer a;
    start(a, kPeer32, name.c_str(), 64, "existed 0");
    {
        setenv("PANEL_SHM_PREFIX", "elsewhere-", 1);
        wintest::WinePeer other;
        start(other, kPeer64, name.c_str(), 64, "existed 0");
        EXPECT_EQ(other.finish(), 0);
    }
    unsetenv("PANEL_SHM_PREFIX");
    wintest::WinePeer b;
    start(b, kPeer64, name.c_str(), 64, "existed 1");
    EXPECT_EQ(a.finish(), 0);
    EXPECT_EQ(b.finish(), 0);
}

}  // namespace
