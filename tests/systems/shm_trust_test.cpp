// Named shared memory against what other parties put under a block's name:
// a symbolic link, another user's block or lock object, a block others may
// read, a lock held for ever, a block of the wrong size; and a block another
// process holds as well.  Each refusal is told to the process's notices
// table, never printed, and nothing planted is used, followed or removed.
#include "platform/notices.h"
#include "platform/platform.h"
#include "platform/shm.h"
#include "tests/systems/child.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

extern "C" PlatformOverrides panel_platform_overrides;

namespace {

struct Heard {
    uint32_t    kind;
    std::string subject, detail;
};

std::mutex         heard_mutex;
std::vector<Heard> heard;

void record_notice(uint32_t kind, const char* subject, const char* detail)
{
    std::lock_guard<std::mutex> guard(heard_mutex);
    heard.push_back({kind, subject != nullptr ? subject : "", detail != nullptr ? detail : ""});
}

const PlatformNotices kRecorder = {sizeof(PlatformNotices), PLATFORM_NOTICES_VERSION, record_notice};

const PlatformShm* shm() { return platform_shm(); }

constexpr uid_t kOtherUser = 65534;

// Each test runs under a prefix of its own, listens to the notices, and
// removes what it planted at the end.
class ShmTrust : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int counter = 0;
        prefix_ = "systrust-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-";
        setenv(PLATFORM_SHM_PREFIX_ENV, prefix_.c_str(), 1);
        heard.clear();
        panel_platform_overrides.notices = &kRecorder;
    }
    void TearDown() override
    {
        panel_platform_overrides.notices = nullptr;
        if (DIR* dir = opendir("/dev/shm")) {
            std::vector<std::string> names;
            while (dirent* e = readdir(dir))
                if (std::string(e->d_name).rfind(prefix_, 0) == 0) names.push_back(e->d_name);
            closedir(dir);
            for (const auto& n : names) unlink(("/dev/shm/" + n).c_str());
        }
        for (int fd : held_) close(fd);
        unsetenv(PLATFORM_SHM_PREFIX_ENV);
    }

    std::string file(const std::string& name) const { return "/dev/shm/" + prefix_ + name; }

    // Puts a plain object of `bytes` bytes under `name`, with `mode` and
    // `owner`; `held` keeps a shared mark on it as a live holder would.
    bool plant(const std::string& name, uint32_t bytes, mode_t mode, uid_t owner, bool held)
    {
        int fd = open(file(name).c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        bool ok = ftruncate(fd, bytes) == 0 && fchmod(fd, mode) == 0 &&
                  (owner == geteuid() || fchown(fd, owner, static_cast<gid_t>(-1)) == 0) &&
                  (!held || flock(fd, LOCK_SH) == 0);
        if (held) held_.push_back(fd);
        else close(fd);
        return ok;
    }

    std::vector<Heard> refusals() const
    {
        std::vector<Heard> out;
        for (const auto& h : heard)
            if (h.kind == PLATFORM_NOTICE_SHM_REFUSED) out.push_back(h);
        return out;
    }

    std::string prefix_;
    std::vector<int> held_;
};

bool root() { return geteuid() == 0; }

TEST_F(ShmTrust, WhatOthersPutUnderTheNameIsRefusedAndSaidWhy)
{
    struct Case {
        const char* what;
        bool        needs_root;     // only root can give an object to another user
        const char* expected;       // in the notice's detail
    };
    const Case cases[] = {
        {"symbolic link to a file",              false, "is a symbolic link, not followed"},
        {"held block others may read and write", false, "has mode 0666, not 0600"},
        {"held block of another user",           true,  "belongs to user 65534, not to this user"},
        {"stale block of another user",          true,  "belongs to user 65534, not to this user"},
        {"lock object of another user",          true,  "its lock /dev/shm/"},
        {"lock object others may write",         false, "its lock /dev/shm/"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needs_root && !root()) continue;
        const std::string name = "Planted" + std::to_string(++n);
        const std::string target = file(name) + "-target";
        std::string what(c.what);
        if (what == "symbolic link to a file") {
            int fd = open(target.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(write(fd, "keep", 4), 4);
            close(fd);
            ASSERT_EQ(symlink(target.c_str(), file(name).c_str()), 0);
        } else if (what == "held block others may read and write") {
            ASSERT_TRUE(plant(name, 1023, 0666, geteuid(), true));
        } else if (what == "held block of another user") {
            ASSERT_TRUE(plant(name, 1023, 0666, kOtherUser, true));
        } else if (what == "stale block of another user") {
            ASSERT_TRUE(plant(name, 1023, 0600, kOtherUser, false));
        } else if (what == "lock object of another user") {
            ASSERT_TRUE(plant(name + ".lock", 0, 0600, kOtherUser, false));
        } else {
            ASSERT_TRUE(plant(name + ".lock", 0, 0666, geteuid(), false));
        }

        heard.clear();
        int existed = -1;
        EXPECT_EQ(shm()->create_or_open(name.c_str(), 1023, &existed), nullptr);
        EXPECT_EQ(existed, -1);
        EXPECT_EQ(shm()->open_existing(name.c_str()), nullptr);
        const auto said = refusals();
        ASSERT_EQ(said.size(), 2u);   // one for each call
        EXPECT_EQ(said[0].subject, name);
        EXPECT_NE(said[0].detail.find(c.expected), std::string::npos) << said[0].detail;
        EXPECT_NE(said[0].detail.find(file(name)), std::string::npos) << said[0].detail;
        EXPECT_EQ(said[0].detail.find('\n'), std::string::npos);

        // Nothing planted was followed, written or removed.
        struct stat st;
        EXPECT_EQ(lstat(file(name).c_str(), &st) == 0 || lstat((file(name) + ".lock").c_str(), &st) == 0, true);
        if (what == "symbolic link to a file") {
            ASSERT_EQ(stat(target.c_str(), &st), 0);
            EXPECT_EQ(st.st_size, 4);
        }
        if (what == "stale block of another user") {
            ASSERT_EQ(stat(file(name).c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, kOtherUser);
        }
    }
}

TEST_F(ShmTrust, ABlockTooSmallIsSaidWhenMapped)
{
    systest::Child peer;
    ASSERT_TRUE(peer.start({SHM_PEER, "Small", "16"}));
    ASSERT_EQ(peer.read_line(), "existed 0");
    int existed = -1;
    PlatformShmBlock* b = shm()->create_or_open("Small", 1023, &existed);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(shm()->map(b, 1023), nullptr);
    shm()->close(b);
    const auto said = refusals();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].subject, "Small");
    EXPECT_NE(said[0].detail.find(file("Small") + " is 16 bytes, 1023 needed"), std::string::npos) << said[0].detail;
    EXPECT_EQ(peer.finish(), 0);
}

// A process that holds the block's lock object exclusively and never lets
// go: opening gives up after a bounded wait and names the lock and its
// holder; closing does not hang either.
TEST_F(ShmTrust, ALockHeldForEverIsWaitedForABoundedTime)
{
    int existed = -1;
    PlatformShmBlock* held = shm()->create_or_open("Stuck", 64, &existed);
    ASSERT_NE(held, nullptr);

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        int fd = open(file("Stuck.lock").c_str(), O_RDWR | O_CREAT, 0600);
        char ok = fd >= 0 && flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        for (;;) pause();
    }
    char ok = 'n';
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(ok, 'y');

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(shm()->create_or_open("Stuck", 64, &existed), nullptr);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 1.0);
    EXPECT_LT(waited, 10.0);
    shm()->close(held);   // returns although the lock stays held

    const auto said = refusals();
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].subject, "Stuck");
    const std::string expected =
        "its lock " + file("Stuck.lock") + " is held by process " + std::to_string(holder) + " (waited 1500 ms)";
    EXPECT_EQ(said[0].detail, expected);

    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    // With the holder gone, the name left behind counts as not existing.
    PlatformShmBlock* again = shm()->create_or_open("Stuck", 64, &existed);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(existed, 0);
    shm()->close(again);
}

TEST_F(ShmTrust, ABlockAnotherProcessHoldsAsWellIsSaidAndOrdinaryUseIsSilent)
{
    // Alone: nothing to say.
    int existed = -1;
    PlatformShmBlock* a = shm()->create_or_open("Own", 118, &existed);
    void* view = shm()->map(a, 118);
    PlatformShmBlock* b = shm()->create_or_open("Own", 118, &existed);
    EXPECT_EQ(existed, 1);
    shm()->close(b);
    shm()->unmap(view);
    shm()->close(a);
    EXPECT_TRUE(heard.empty());

    systest::Child peer;
    ASSERT_TRUE(peer.start({SHM_PEER, "Both", "118"}));
    ASSERT_EQ(peer.read_line(), "existed 0");
    PlatformShmBlock* c = shm()->create_or_open("Both", 118, &existed);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(existed, 1);
    shm()->close(c);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].kind, static_cast<uint32_t>(PLATFORM_NOTICE_SHM_SHARED));
    EXPECT_EQ(heard[0].subject, "Both");
    EXPECT_EQ(heard[0].detail, std::to_string(peer.pid()));
    EXPECT_EQ(peer.finish(), 0);
}

}  // namespace
