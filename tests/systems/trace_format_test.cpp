// The trace file's line format: the time prefix, the cut at 255 characters,
// and the first line of a load emptying the file.
#include "systems/trace_log.h"

#include "platform/clock.h"
#include "platform/platform.h"
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <string>
#include <vector>

// Runs the trace line code against a fixed clock and a writer that only records, both put into the
// override table for the length of a test, so that exact text can be compared. The clock gives out
// the shared variable now, which a test that changes it must put back. The writer appends to the
// shared list written, which a test clears before it counts lines.
extern "C" PlatformOverrides panel_platform_overrides;

namespace {

PlatformLocalTime now = {7, 8, 9, 5};
void fake_local_time(PlatformLocalTime* out) { *out = now; }
int64_t fake_seconds() { return 0; }
const PlatformClock kClock = {sizeof(PlatformClock), PLATFORM_CLOCK_VERSION, fake_local_time, fake_seconds};

struct Written { std::string name, line; int truncate; };
std::vector<Written> written;
// Gives 1, as a write that succeeded does.
int record(const char* name, const char* line, int truncate)
{
    written.push_back({name, line, truncate});
    return 1;
}
const PlatformTextFile kFiles = {sizeof(PlatformTextFile), PLATFORM_TEXT_FILE_VERSION, record};

class TraceFormat : public ::testing::Test {
protected:
    void SetUp() override
    {
        panel_platform_overrides.clock = &kClock;
        panel_platform_overrides.text_file = &kFiles;
    }
    void TearDown() override
    {
        panel_platform_overrides.clock = nullptr;
        panel_platform_overrides.text_file = nullptr;
    }
};

TEST_F(TraceFormat, PrefixThenMessage)
{
    char line[systems::kTraceLineMax + 1];
    const uint32_t accum = 160;
    size_t n = systems::format_trace_line(line, "HUBSERV: HubservAccum=%" PRIu32 " (0x%.8" PRIX32 ")", accum, accum);
    EXPECT_EQ(std::string(line), "07:08:09:005 HUBSERV: HubservAccum=160 (0x000000A0)");
    EXPECT_EQ(n, std::string(line).size());
    // Three-digit milliseconds need no padding, and an empty message still leaves the prefix with
    // its space.
    now = {23, 59, 59, 999};
    systems::format_trace_line(line, "%s", "");
    EXPECT_EQ(std::string(line), "23:59:59:999 ");
    // Later tests expect 07:08:09:005 again.
    now = {7, 8, 9, 5};
}

TEST_F(TraceFormat, ALineIsCutAt255Characters)
{
    char line[systems::kTraceLineMax + 1];
    const std::string long_message(400, 'x');
    size_t n = systems::format_trace_line(line, "%s", long_message.c_str());
    EXPECT_EQ(n, 255u);
    // The prefix takes 13 characters with its space, which leaves 255 - 13 = 242 for the message.
    EXPECT_EQ(std::string(line), "07:08:09:005 " + std::string(242, 'x'));
}

TEST_F(TraceFormat, TheFirstLineEmptiesTheFileAndTheOthersAppend)
{
    written.clear();
    // Has to be the first trace_line call of the process to see truncate 1; the tests above only
    // format.
    systems::trace_line("THREAD Attach (#%d)", 1);
    systems::trace_line("THREAD Detach (#%d)", 1);
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0].name, "KeloV60.Trc");
    EXPECT_EQ(written[0].line, "07:08:09:005 THREAD Attach (#1)");
    EXPECT_EQ(written[0].truncate, 1);
    EXPECT_EQ(written[1].truncate, 0);
}

}  // namespace
