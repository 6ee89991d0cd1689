// full_panel.h - the whole default panel run by the host library in this
// process, for tests that break one platform service and look at what the
// panel does: a scratch current directory (the server's trace file), a
// named-block prefix of the test's own, the process's platform overrides
// put back afterwards, and one short flight over the panel.
#pragma once

#include "host/core/host.h"
#include "host/script/json_dump.h"
#include "host/draw/panel_file.h"
#include "host/core/loader_standin.h"
#include "platform/platform.h"
#include "tests/common/scratch_folder.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace robust {

class FullPanel : public ::testing::Test {
protected:
    void SetUp() override
    {
        static int counter = 0;
        prefix_ = "robust-" + std::to_string(getpid()) + "-" + std::to_string(++counter) + "-";
        setenv("PANEL_SHM_PREFIX", prefix_.c_str(), 1);
        // The host's loader stand-in is in place (and the host's systems
        // side, with its fields of the state, is linked in).
        ASSERT_EQ(panel_platform_overrides.loader, &panel::kLoaderStandIn);
        saved_ = panel_platform_overrides;
        scratch_.emplace("robust");
        scratch_->enter();
    }

    void TearDown() override
    {
        host.reset();
        panel_platform_overrides = saved_;
        scratch_.reset();   // back to the test's own directory, and the trace file goes
        if (DIR* d = opendir("/dev/shm")) {
            while (dirent* e = readdir(d))
                EXPECT_NE(std::string(e->d_name).rfind(prefix_, 0), 0u) << "block left behind: " << e->d_name;
            closedir(d);
        }
        unsetenv("PANEL_SHM_PREFIX");
    }

    // Places the default panel on a fresh host and flies it: power, fuel,
    // engines, climb and turn; the autopilot's engage and heading buttons;
    // a held click on the standby attitude knob; the standby attitude
    // indicator and the server killed and set up again; the dim set.
    void fly()
    {
        host = std::make_unique<panel::Host>();
        host->modules_dir = PANEL_MODULES_DIR;
        panel::PanelFile file;
        ASSERT_EQ(panel::read_panel_file(PANELS_DIR "/default.panel", file), "");
        std::vector<std::string> warnings;
        ASSERT_EQ(panel::place_panel(*host, file, warnings), static_cast<int>(file.gauges.size()))
            << (warnings.empty() ? "" : warnings.front());
        const std::pair<int32_t, double> values[] = {
            {364, 1},    {566, 1},    {576, 1},    {755, 28},   {759, 28},  {760, 120}, {761, 28},  {762, 120},
            {292, 193},  {298, 193},  {303, 150},  {304, 140},  {144, 3300}, {179, 3250}, {627, 96}, {646, 95},
            {633, 1500}, {652, 1480}, {638, 700},  {657, 650},  {61, 150},  {65, 1500}, {74, 6500}, {76, 29.92},
            {75, 1013.2}, {78, 2},    {80, -20},   {81, 45},    {10, 0},
        };
        for (const auto& [token, value] : values) panel::set_var(*host, token, value);
        cycle(20);
        click("corvan_autopilot", 20, 24);
        click("corvan_autopilot", 20, 52);
        cycle(10);
        click("backuphorizon", 138, 128, 5);
        cycle(6);
        replace("backuphorizon", "Standby Attitude Indicator");
        cycle(5);
        replace("hubserv", "Aircraft Subsystems: TR-77");
        cycle(10);
        panel::set_var(*host, 10, 1);
        cycle(5);
    }

    void cycle(uint64_t n) { panel::run_cycles(*host, n); }
    void click(const char* id, int32_t x, int32_t y, uint64_t hold = 0)
    {
        ASSERT_EQ(panel::click_gauge(*host, id, x, y, hold), "");
    }
    void replace(const char* id, const char* gauge_name)
    {
        const HostGauge* g = panel::find_gauge(*host, id);
        ASSERT_NE(g, nullptr);
        const std::string module = g->module->name;
        ASSERT_EQ(panel::remove_gauge(*host, id), "");
        ASSERT_EQ(panel::place_gauge(*host, module, gauge_name, id), "");
    }

    // The state, with the two fields that hold addresses of views in this
    // process (never the same twice) reduced to whether they are set.
    panel::Json state() const
    {
        panel::Json s = panel::state_json(*host);
        if (s["systems_block"].is_object())
            for (const char* field : {"gps_com_view", "gps_pgr_view"})
                if (s["systems_block"][field] != 0) s["systems_block"][field] = "address";
        return s;
    }
    panel::Json gauge(const std::string& id) const
    {
        const panel::Json s = state();
        for (const panel::Json& g : s["gauges"])
            if (g["id"] == id) return g;
        return nullptr;
    }

    void restore_overrides() { panel_platform_overrides = saved_; }

    std::unique_ptr<panel::Host> host;

private:
    std::optional<test::ScratchFolder> scratch_;   // the current directory during the test
    std::string                        prefix_;
    PlatformOverrides                  saved_{};
};

}  // namespace robust
