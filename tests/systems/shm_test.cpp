// Named shared memory: creation and zero fill, holders in this and in a
// second process, destruction after the last holder, holders that crash.
#include "platform/shm.h"
#include "tests/systems/child.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const PlatformShm* shm() { return platform_shm(); }

// Each test runs under a prefix of its own and checks at the end that the
// machine holds nothing under it any more: no block, no lock object.
class Shm : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int counter = 0;
        prefix_ = "systest-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-";
        setenv(PLATFORM_SHM_PREFIX_ENV, prefix_.c_str(), 1);
    }
    void TearDown() override
    {
        EXPECT_EQ(left_over(prefix_), std::vector<std::string>{});
        unsetenv(PLATFORM_SHM_PREFIX_ENV);
    }

    static std::vector<std::string> left_over(const std::string& prefix)
    {
        std::vector<std::string> names;
        if (DIR* dir = opendir("/dev/shm")) {
            while (dirent* e = readdir(dir))
                if (std::string(e->d_name).rfind(prefix, 0) == 0) names.push_back(e->d_name);
            closedir(dir);
        }
        return names;
    }

    bool exists(const char* name)
    {
        PlatformShmBlock* b = shm()->open_existing(name);
        shm()->close(b);
        return b != nullptr;
    }

    // A second process holding `name` (BYTES bytes), started and answered.
    bool start_peer(systest::Child& peer, const char* name, uint32_t bytes, int expect_existed)
    {
        if (!peer.start({SHM_PEER, name, std::to_string(bytes)})) return false;
        return peer.read_line() == "existed " + std::to_string(expect_existed);
    }

    std::string prefix_;
};

bool all_zero(const unsigned char* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0) return false;
    return true;
}

TEST_F(Shm, CreatedZeroFilledThenOpenedAsTheSameMemory)
{
    int existed = -1;
    PlatformShmBlock* a = shm()->create_or_open("Block", 1023, &existed);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(existed, 0);
    auto* va = static_cast<unsigned char*>(shm()->map(a, 1023));
    ASSERT_NE(va, nullptr);
    EXPECT_TRUE(all_zero(va, 1023));
    va[0x3FE] = 0x5A;

    PlatformShmBlock* b = shm()->create_or_open("Block", 1023, &existed);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(existed, 1);
    auto* vb = static_cast<unsigned char*>(shm()->map(b, 1023));
    ASSERT_NE(vb, nullptr);
    EXPECT_NE(va, vb);
    EXPECT_EQ(vb[0x3FE], 0x5A);

    shm()->unmap(va);
    shm()->close(a);
    EXPECT_TRUE(exists("Block"));   // b and its view still hold it
    shm()->unmap(vb);
    shm()->close(b);
    EXPECT_FALSE(exists("Block"));

    // Made anew after the last holder: zero-filled again.
    PlatformShmBlock* c = shm()->create_or_open("Block", 1023, &existed);
    auto* vc = static_cast<unsigned char*>(shm()->map(c, 1023));
    ASSERT_NE(vc, nullptr);
    EXPECT_EQ(existed, 0);
    EXPECT_TRUE(all_zero(vc, 1023));
    shm()->unmap(vc);
    shm()->close(c);
}

TEST_F(Shm, AViewAloneKeepsTheBlockAndAHandleAloneToo)
{
    int existed = -1;
    PlatformShmBlock* a = shm()->create_or_open("Block", 64, &existed);
    void* view = shm()->map(a, 64);
    ASSERT_NE(view, nullptr);
    shm()->close(a);
    EXPECT_TRUE(exists("Block"));
    shm()->unmap(view);
    EXPECT_FALSE(exists("Block"));

    a = shm()->create_or_open("Block", 64, &existed);
    view = shm()->map(a, 64);
    shm()->unmap(view);
    EXPECT_TRUE(exists("Block"));
    shm()->close(a);
    EXPECT_FALSE(exists("Block"));
}

TEST_F(Shm, ASecondProcessSharesTheBlockWhileEitherHoldsIt)
{
    // The peer creates and fills; this process opens and sees the bytes.
    {
        systest::Child peer;
        ASSERT_TRUE(start_peer(peer, "Shared", 118, 0));
        ASSERT_EQ(peer.ask("fill 7"), "ok");
        int existed = -1;
        PlatformShmBlock* b = shm()->create_or_open("Shared", 118, &existed);
        auto* v = static_cast<unsigned char*>(shm()->map(b, 118));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(existed, 1);
        EXPECT_EQ(v[117], 7);
        v[3] = 42;
        EXPECT_EQ(peer.ask("read 3"), "42");
        // The peer ends normally; this process still holds the block.
        EXPECT_EQ(peer.finish(), 0);
        EXPECT_TRUE(exists("Shared"));
        EXPECT_EQ(v[117], 7);
        shm()->unmap(v);
        shm()->close(b);
        EXPECT_FALSE(exists("Shared"));
    }
    // This process creates; the peer finds it existing.  A peer that keeps
    // only its view still holds the block after this process lets go.
    {
        int existed = -1;
        PlatformShmBlock* b = shm()->create_or_open("Shared", 118, &existed);
        auto* v = static_cast<unsigned char*>(shm()->map(b, 118));
        ASSERT_NE(v, nullptr);
        v[5] = 9;
        systest::Child peer;
        ASSERT_TRUE(start_peer(peer, "Shared", 118, 1));
        EXPECT_EQ(peer.ask("read 5"), "9");
        EXPECT_EQ(peer.ask("close-handle"), "ok");
        shm()->unmap(v);
        shm()->close(b);
        EXPECT_TRUE(exists("Shared"));
        EXPECT_EQ(peer.finish(), 0);
        EXPECT_FALSE(exists("Shared"));
    }
}

TEST_F(Shm, AHolderKilledHardStopsHolding)
{
    // The only holder crashes: the name left behind counts as not existing
    // and is made anew, zero-filled.
    {
        systest::Child peer;
        ASSERT_TRUE(start_peer(peer, "Crash", 1023, 0));
        ASSERT_EQ(peer.ask("fill 255"), "ok");
        peer.kill_hard();
        EXPECT_FALSE(exists("Crash"));
        int existed = -1;
        PlatformShmBlock* b = shm()->create_or_open("Crash", 1023, &existed);
        auto* v = static_cast<unsigned char*>(shm()->map(b, 1023));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(existed, 0);
        EXPECT_TRUE(all_zero(v, 1023));
        shm()->unmap(v);
        shm()->close(b);
    }
    // A holder crashes while another lives: the block stays with its
    // content, and goes with the survivor.
    {
        int existed = -1;
        PlatformShmBlock* b = shm()->create_or_open("Crash", 1023, &existed);
        auto* v = static_cast<unsigned char*>(shm()->map(b, 1023));
        ASSERT_NE(v, nullptr);
        systest::Child peer;
        ASSERT_TRUE(start_peer(peer, "Crash", 1023, 1));
        ASSERT_EQ(peer.ask("fill 3"), "ok");
        peer.kill_hard();
        EXPECT_TRUE(exists("Crash"));
        EXPECT_EQ(v[1000], 3);
        shm()->unmap(v);
        shm()->close(b);
        EXPECT_FALSE(exists("Crash"));
    }
}

TEST_F(Shm, AnExistingBlockKeepsItsSizeAndLargerViewsFail)
{
    systest::Child peer;
    ASSERT_TRUE(start_peer(peer, "Small", 16, 0));
    int existed = -1;
    PlatformShmBlock* b = shm()->create_or_open("Small", 6831, &existed);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(existed, 1);
    EXPECT_EQ(shm()->map(b, 6831), nullptr);
    EXPECT_EQ(shm()->map(b, 17), nullptr);
    void* v = shm()->map(b, 16);
    EXPECT_NE(v, nullptr);
    shm()->unmap(v);
    shm()->close(b);
    EXPECT_EQ(peer.finish(), 0);
}

TEST_F(Shm, OwnerOnlyWhateverTheUmask)
{
    mode_t old = umask(0277);
    int existed = -1;
    PlatformShmBlock* a = shm()->create_or_open("Mode", 32, &existed);
    umask(old);
    ASSERT_NE(a, nullptr);
    struct stat st;
    ASSERT_EQ(stat(("/dev/shm/" + prefix_ + "Mode").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Still openable read-write by its owner.
    PlatformShmBlock* b = shm()->create_or_open("Mode", 32, &existed);
    void* v = shm()->map(b, 32);
    EXPECT_NE(v, nullptr);
    shm()->unmap(v);
    shm()->close(b);
    shm()->close(a);
}

TEST_F(Shm, ThePrefixKeepsRunsApart)
{
    int existed = -1;
    PlatformShmBlock* a = shm()->create_or_open("Same", 8, &existed);
    ASSERT_NE(a, nullptr);
    std::string other = prefix_ + "other-";
    setenv(PLATFORM_SHM_PREFIX_ENV, other.c_str(), 1);
    PlatformShmBlock* b = shm()->create_or_open("Same", 8, &existed);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(existed, 0);
    shm()->close(b);
    setenv(PLATFORM_SHM_PREFIX_ENV, prefix_.c_str(), 1);
    EXPECT_TRUE(exists("Same"));
    shm()->close(a);

    // Without the setting the prefix is the user's.
    unsetenv(PLATFORM_SHM_PREFIX_ENV);
    std::string name = prefix_ + "default";
    PlatformShmBlock* c = shm()->create_or_open(name.c_str(), 8, &existed);
    ASSERT_NE(c, nullptr);
    struct stat st;
    std::string file = "/dev/shm/panel-" + std::to_string(getuid()) + "-" + name;
    EXPECT_EQ(stat(file.c_str(), &st), 0) << file;
    shm()->close(c);
    EXPECT_NE(stat(file.c_str(), &st), 0) << file;
    setenv(PLATFORM_SHM_PREFIX_ENV, prefix_.c_str(), 1);
}

TEST_F(Shm, UnusableRequestsGetNothing)
{
    int existed = 5;
    const std::string long_name(300, 'x');
    struct Case { const char* name; uint32_t bytes; };
    const Case cases[] = {
        /* name               bytes */
        {nullptr,             16},
        {"",                  16},
        {"a/b",               16},
        {long_name.c_str(),   16},
        {"NoBytes",            0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shm()->create_or_open(c.name, c.bytes, &existed), nullptr)
            << (c.name ? c.name : "(null)") << " " << c.bytes;
    }
    EXPECT_EQ(existed, 5);
    EXPECT_EQ(shm()->open_existing("Missing"), nullptr);
    // Handles and views of nobody's are ignored.
    int not_a_view = 0;
    shm()->unmap(&not_a_view);
    shm()->unmap(nullptr);
    shm()->close(nullptr);
    EXPECT_EQ(shm()->map(nullptr, 16), nullptr);
}

}  // namespace
