// The clock, per-line text files, the loader binding of module entry
// routines, and how a process replaces a service.
#include "platform/clock.h"
#include "platform/library.h"
#include "platform/loader.h"
#include "platform/platform.h"
#include "platform/shm.h"
#include "platform/text_file.h"
#include "tests/common/scratch_folder.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// The overrides record modules and this process look up (overrides_record.cpp).
extern "C" PlatformOverrides panel_platform_overrides;

namespace {

// Reads the file's exact bytes, so a test can check where each newline falls. A file that cannot
// be opened reads as an empty string.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TextFile : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The slots not named here are set to null, so the next test gets the built-in services.
        panel_platform_overrides = PlatformOverrides{sizeof(PlatformOverrides), PLATFORM_OVERRIDES_VERSION};
    }
    const test::ScratchFolder scratch_{"systems-text"};
};

TEST_F(TextFile, TruncatesOrAppendsOneLineAtATime)
{
    const PlatformTextFile* files = platform_text_file();
    const std::string path = scratch_.file("t.txt");
    EXPECT_EQ(files->write_line(path.c_str(), "old", 0), 1);   // created when missing
    // The flag 1 truncates: "old" is gone from the text read at the end, while the two calls with
    // 0 add to what is there.
    EXPECT_EQ(files->write_line(path.c_str(), "first", 1), 1);
    EXPECT_EQ(files->write_line(path.c_str(), "second", 0), 1);
    // An empty line still writes its newline, which is why the expected text ends in two.
    EXPECT_EQ(files->write_line(path.c_str(), "", 0), 1);
    EXPECT_EQ(read_file(path), "first\nsecond\n\n");
}

TEST_F(TextFile, AFileThatCannotBeOpenedWritesNothing)
{
    const PlatformTextFile* files = platform_text_file();
    // A missing file is created, but a missing parent folder is not, so the call returns 0.
    EXPECT_EQ(files->write_line(scratch_.file("missing/t.txt").c_str(), "x", 1), 0);
    EXPECT_EQ(files->write_line(scratch_.path().c_str(), "x", 0), 0);   // a directory
    EXPECT_EQ(files->write_line("", "x", 0), 0);
}

TEST(Clock, LocalTimeAgreesWithTheCLibrary)
{
    const PlatformClock* clock = platform_clock();
    // Each field starts out of range, so a millisecond the service failed to write would not pass
    // the check for 0 or more.
    PlatformLocalTime t{-1, -1, -1, -1};
    // The same clock the service reads: time() may lag it by a tick at a
    // second's turn, and so disagree with it by a whole second.
    const auto now = [] {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        return ts.tv_sec;
    };
    // The two readings enclose both service calls, so the service's seconds must lie between them,
    // ends included, even if the second turns on the way.
    time_t before = now();
    clock->local_time(&t);
    int64_t seconds = clock->seconds();
    time_t after = now();
    EXPECT_GE(seconds, static_cast<int64_t>(before));
    EXPECT_LE(seconds, static_cast<int64_t>(after));
    tm local{};
    // The local time is worked out from the first reading, so it can be compared with the
    // service's fields only when both readings gave the same second.
    localtime_r(&before, &local);
    if (before == after) {   // not across a second boundary
        EXPECT_EQ(t.hour, local.tm_hour);
        EXPECT_EQ(t.minute, local.tm_min);
        EXPECT_EQ(t.second, local.tm_sec);
    }
    EXPECT_GE(t.millisecond, 0);
    EXPECT_LE(t.millisecond, 999);
}

// A replacement is used while its slot is filled and the record is long
// enough to hold the slot; otherwise the built-in serves.
int64_t fake_seconds() { return 4242; }
void fake_local_time(PlatformLocalTime* out) { *out = PlatformLocalTime{12, 0, 0, 900}; }
const PlatformClock kFakeClock = {sizeof(PlatformClock), PLATFORM_CLOCK_VERSION, fake_local_time, fake_seconds};

TEST(Overrides, AServiceIsReplacedOnlyByAWholeTable)
{
    // Both functions are filled in, but the stated size of 8 bytes ends before them. The size
    // decides, not the pointers.
    const PlatformClock too_short = {sizeof(uint32_t) * 2, PLATFORM_CLOCK_VERSION, fake_local_time, fake_seconds};
    struct Case {
        const char*          what;
        uint32_t             record_size;
        const PlatformClock* slot;
        const PlatformClock* expected;
    };
    const Case cases[] = {
        /* what                     record size                                  slot         expected */
        {"no replacement",          sizeof(PlatformOverrides),                   nullptr,     &platform_clock_builtin},
        {"replaced",                sizeof(PlatformOverrides),                   &kFakeClock, &kFakeClock},
        {"record without the slot", offsetof(PlatformOverrides, clock),          &kFakeClock, &platform_clock_builtin},
        {"table too short",         sizeof(PlatformOverrides),                   &too_short,  &platform_clock_builtin},
    };
    for (const Case& c : cases) {
        // Starts each case from a fresh record, so the shortened size of one case does not carry
        // into the next.
        panel_platform_overrides = PlatformOverrides{sizeof(PlatformOverrides), PLATFORM_OVERRIDES_VERSION};
        panel_platform_overrides.size  = c.record_size;
        panel_platform_overrides.clock = c.slot;
        EXPECT_EQ(platform_clock(), c.expected) << c.what;
    }
    // Clears the slot before too_short goes out of scope, or the record could be left pointing at
    // a dead local.
    panel_platform_overrides = PlatformOverrides{sizeof(PlatformOverrides), PLATFORM_OVERRIDES_VERSION};
    EXPECT_EQ(platform_clock()->seconds(), platform_clock_builtin.seconds());
}

// Every getter refuses a replacement that is shorter than its table or of an
// older version, and takes a whole one: a copy of the built-in table, told
// apart from it by its address.
template <typename Table>
void expect_whole_tables_only(const char* service, const Table* PlatformOverrides::*slot, const Table& builtin,
                              const Table* (*getter)(), uint32_t version)
{
    Table whole = builtin;
    Table short_table = builtin;
    // Takes one pointer off the stated size, so the table claims to lack its last slot while its
    // contents stay complete.
    short_table.size = static_cast<uint32_t>(sizeof(Table) - sizeof(void*));
    Table old_table = builtin;
    old_table.version = version - 1;
    struct Case {
        const char*  what;
        const Table* slot;
        const Table* expected;
    };
    const Case cases[] = {
        /* what              slot          expected */
        {"whole table",      &whole,       &whole},
        {"one slot short",   &short_table, &builtin},
        {"older version",    &old_table,   &builtin},
    };
    for (const Case& c : cases) {
        panel_platform_overrides = PlatformOverrides{sizeof(PlatformOverrides), PLATFORM_OVERRIDES_VERSION};
        // The member pointer picks the slot under test; the others stay null.
        panel_platform_overrides.*slot = c.slot;
        EXPECT_EQ(getter(), c.expected) << service << ": " << c.what;
    }
    // The three tables are locals of this function, so the record must let go of them before it
    // returns.
    panel_platform_overrides = PlatformOverrides{sizeof(PlatformOverrides), PLATFORM_OVERRIDES_VERSION};
}

TEST(Overrides, EveryServiceRefusesAShortOrOlderTable)
{
    // The slot, the built-in table and the getter must share one table type or the call does not
    // compile. The version is a plain number, so matching it to the service is up to the caller.
    expect_whole_tables_only("library", &PlatformOverrides::library, platform_library_builtin, platform_library,
                             PLATFORM_LIBRARY_VERSION);
    expect_whole_tables_only("shm", &PlatformOverrides::shm, platform_shm_builtin, platform_shm,
                             PLATFORM_SHM_VERSION);
    expect_whole_tables_only("clock", &PlatformOverrides::clock, platform_clock_builtin, platform_clock,
                             PLATFORM_CLOCK_VERSION);
    expect_whole_tables_only("text file", &PlatformOverrides::text_file, platform_text_file_builtin,
                             platform_text_file, PLATFORM_TEXT_FILE_VERSION);
    expect_whole_tables_only("loader", &PlatformOverrides::loader, platform_loader_builtin, platform_loader,
                             PLATFORM_LOADER_VERSION);
}

// ------------------------------------------------------ module entry binding

std::vector<std::string> journal;   // what the fixture module and the stand-in saw

// Stands in for write_line: keeps the text in the journal, touches no file and returns 1, as a
// successful write does.
int record_line(const char* /*name*/, const char* line, int /*truncate*/)
{
    journal.push_back(line);
    return 1;
}
const PlatformTextFile kRecordingFiles = {sizeof(PlatformTextFile), PLATFORM_TEXT_FILE_VERSION, record_line};

PlatformEntryFn registered = nullptr;
// Only notes and keeps the entry routine without calling it, so a "process attach" in the journal
// cannot come from here.
int stand_in_register(PlatformEntryFn entry)
{
    journal.push_back("registered");
    registered = entry;
    return 1;
}
void stand_in_unregister(PlatformEntryFn entry)
{
    // Compares with the routine kept at registration, so a module that unregistered a different
    // one would leave another line and fail the test.
    journal.push_back(entry == registered ? "unregistered" : "unregistered another");
    registered = nullptr;
}
const PlatformLoader kStandIn = {sizeof(PlatformLoader), PLATFORM_LOADER_VERSION, stand_in_register,
                                 stand_in_unregister};

TEST(Loader, AModuleEntryHearsItsLoadItsThreadsAndItsUnload)
{
    journal.clear();
    // Both replacements must be in place before dlopen, because the module attaches and registers
    // while it is being loaded.
    panel_platform_overrides.text_file = &kRecordingFiles;
    panel_platform_overrides.loader    = &kStandIn;
    void* library = dlopen(ENTRY_FIXTURE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    // Stops here if nothing registered, since the thread below calls through this pointer.
    ASSERT_NE(registered, nullptr);
    // Plays the loader's part by calling the entry from a new thread. The join finishes both calls
    // before dlclose can unload the code, and keeps the unlocked journal to one thread at a time.
    std::thread([] {
        registered(PLATFORM_THREAD_ATTACH);
        registered(PLATFORM_THREAD_DETACH);
    }).join();
    dlclose(library);
    // Reset only after dlclose, as the module still unregisters and writes its last line through
    // the replacements while unloading.
    panel_platform_overrides = PlatformOverrides{sizeof(PlatformOverrides), PLATFORM_OVERRIDES_VERSION};
    // The module's own attach and detach lines lie outside the registration, and the thread lines
    // fall within it.
    const std::vector<std::string> expected = {"process attach", "registered", "thread attach",
                                               "thread detach", "unregistered", "process detach"};
    EXPECT_EQ(journal, expected);
}

TEST(Loader, TheBuiltInLoaderDeliversNoThreadNotifications)
{
    EXPECT_EQ(platform_loader(), &platform_loader_builtin);
    EXPECT_EQ(platform_loader()->register_entry(+[](uint32_t) { return 1; }), 0);
}

}  // namespace
