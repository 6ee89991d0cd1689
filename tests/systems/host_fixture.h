// host_fixture.h - the systems modules run as built .gau files by the panel
// host library in this process: a scratch current directory for the trace
// file, a named-block prefix of the test's own, a fake wall clock, and
// helpers to read the SystemsBlock, the trace file and the key events.
#pragma once

#include "host/core/host.h"
#include "host/script/json_dump.h"
#include "host/core/block_fields.h"
#include "host/core/gps_child.h"
#include "host/core/loader_standin.h"
#include "platform/clock.h"
#include "platform/platform.h"
#include "tests/common/scratch_folder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace systest {

constexpr const char* kServer  = "Aircraft Subsystems: TR-77";
constexpr const char* kHorizon = "Standby Attitude Indicator";

// A wall clock the test sets.
struct FakeClock {
    static inline PlatformLocalTime time    = {12, 0, 0, 900};
    static inline int64_t           seconds = 1000;
    static void local_time(PlatformLocalTime* out) { *out = time; }
    static int64_t whole_seconds() { return seconds; }
};
inline const PlatformClock kFakeClock = {sizeof(PlatformClock), PLATFORM_CLOCK_VERSION, FakeClock::local_time,
                                         FakeClock::whole_seconds};

// Whether `text` starts with `pattern`, where 9 stands for any digit and F
// for any upper-case hexadecimal digit.
inline bool matches(const std::string& text, const std::string& pattern)
{
    if (text.size() < pattern.size()) return false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char c = text[i];
        const bool digit = c >= '0' && c <= '9';
        if (pattern[i] == '9' ? !digit : pattern[i] == 'F' ? !(digit || (c >= 'A' && c <= 'F')) : c != pattern[i])
            return false;
    }
    return true;
}

class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int counter = 0;
        prefix_ = "systest-" + std::to_string(getpid()) + "-h" + std::to_string(++counter) + "-";
        setenv("PANEL_SHM_PREFIX", prefix_.c_str(), 1);
        saved_overrides_ = panel_platform_overrides;
        FakeClock::time = {12, 0, 0, 900};
        FakeClock::seconds = 1000;
        panel_platform_overrides.clock = &kFakeClock;

        scratch_.emplace("systems");
        scratch_->enter();

        host = std::make_unique<panel::Host>();
        host->modules_dir = PANEL_MODULES_DIR;
    }

    void TearDown() override
    {
        host.reset();   // removes the gauges and unloads the modules
        if (panel::gps_status().running) panel::gps_stop();
        while (panel::notifying_threads() > 0) panel::stop_notifying_thread();
        panel_platform_overrides = saved_overrides_;
        scratch_.reset();   // back to the test's own directory, and the trace file goes
        // Every block went with its last holder.
        if (DIR* d = opendir("/dev/shm")) {
            while (dirent* e = readdir(d))
                EXPECT_NE(std::string(e->d_name).rfind(prefix_, 0), 0u) << "left behind: " << e->d_name;
            closedir(d);
        }
        unsetenv("PANEL_SHM_PREFIX");
    }

    void load(const char* module) { ASSERT_EQ(panel::load_module(*host, module), ""); }
    void unload(const char* module) { ASSERT_EQ(panel::unload_module(*host, module), ""); }
    void place(const char* module, const char* gauge, const char* id)
    {
        ASSERT_EQ(panel::place_gauge(*host, module, gauge, id), "");
    }
    void place_server() { place("hubserv", kServer, "hub"); }
    void place_horizon() { place("backuphorizon", kHorizon, "bh"); }
    void remove(const char* id) { ASSERT_EQ(panel::remove_gauge(*host, id), ""); }
    void var(int32_t token, double value) { panel::set_var(*host, token, value); }
    double var(int32_t token) const { return panel::get_var(*host, token); }
    void cycle(uint64_t n = 1) { panel::run_cycles(*host, n); }
    void block(const char* field, const std::string& value)
    {
        ASSERT_EQ(panel::write_block_field(field, value), "") << field;
    }

    panel::Json state() const { return panel::state_json(*host); }
    // The SystemsBlock as the JSON state shows it (null while none exists).
    panel::Json systems_block() const { return state()["systems_block"]; }
    panel::Json gauge(const std::string& id) const
    {
        const panel::Json s = state();
        for (const panel::Json& g : s["gauges"])
            if (g["id"] == id) return g;
        return nullptr;
    }

    // Key events (id, value) that arrived since `from` events had arrived.
    std::vector<std::pair<uint32_t, uint32_t>> events_since(size_t from) const
    {
        std::vector<std::pair<uint32_t, uint32_t>> list;
        for (size_t i = from; i < host->events.size(); ++i)
            list.emplace_back(host->events[i].id, host->events[i].value);
        return list;
    }

    // The trace file's lines without their time prefix; each prefix must be
    // "HH:MM:SS:mmm ".
    std::vector<std::string> trace() const
    {
        std::ifstream in(trace_path());
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(matches(line, "99:99:99:999 ")) << line;
            EXPECT_LE(line.size(), 255u) << line;
            lines.push_back(line.size() >= 13 ? line.substr(13) : line);
        }
        return lines;
    }
    std::string trace_text() const
    {
        std::ifstream in(trace_path());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // The trace file the systems server writes in its current directory.
    std::string trace_path() const { return scratch_->file("KeloV60.Trc"); }

    std::unique_ptr<panel::Host> host;

private:
    std::optional<test::ScratchFolder> scratch_;   // the current directory during the test
    std::string                        prefix_;
    PlatformOverrides                  saved_overrides_{};
};

}  // namespace systest
