// The cycle's floor (bench/suite/floor.h) against the host: the same gauges,
// loaded afresh, run the same moving values by each; every element must show
// the same, and a floor fed other values must be told apart.
#include "bench/suite/floor.h"

#include "host/core/host.h"
#include "host/core/services.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Routine gauges (airspeed, altimeter: needles, drums, texts through
// element_list_update) and element-tree gauges (engine dials, the autopilot
// panel's lit labels).
struct Placed {
    const char* module;
    const char* gauge;
} const kGauges[] = {
    {"airspeed", "450 KTS Airspeed Indicator"},
    {"encalt", "Veltrane VXA-418 Encoding Altimeter"},
    {"corvan_trq1", "corvan_trq1"},
    {"corvan_temp1", "corvan_temp1"},
    {"corvan_autopilot", "corvan_autopilot"},
    {"corvan_vs", "corvan_vs"},
};

void move(panel::Host& host, int step, double skew)
{
    const double t = step % 360 + skew;
    const std::pair<int32_t, double> values[] = {
        {61, 100 + t / 2}, {63, 34560}, {65, 30 * t - 5000}, {74, 100 * t}, {76, 29.92 + t / 100},
        {144, 2700 + 3 * t}, {633, 200 + 5 * t}, {627, t / 4}, {103, step / 50 % 2}, {106, 1},
    };
    for (const auto& [token, value] : values) panel::set_var(host, token, value);
}

std::unique_ptr<panel::Host> placed_host()
{
    auto host = std::make_unique<panel::Host>();
    host->modules_dir = PANEL_MODULES_DIR;
    for (const Placed& p : kGauges) {
        const std::string refused = panel::place_gauge(*host, p.module, p.gauge, p.module);
        EXPECT_EQ(refused, "") << p.module;
    }
    move(*host, 0, 0);
    panel::run_cycles(*host, 3);
    return host;
}

constexpr int kCycles = 120;

// What the host shows after kCycles cycles of moving values.
floorbench::PanelShown by_host()
{
    auto host = placed_host();
    for (int step = 1; step <= kCycles; ++step) {
        move(*host, step, 0);
        panel::run_cycles(*host, 1);
    }
    return floorbench::shown_by_host(*host);
}

// The same by the floor, its values `skew` off the host's; "" when it
// shows what the host showed.
std::string floor_differs(const floorbench::PanelShown& host_shows, double skew)
{
    auto host = placed_host();
    floorbench::Floor floor;
    const std::string refused = floorbench::make_floor(*host, floor);
    if (!refused.empty()) return refused;
    floorbench::attach(floor);
    for (int step = 1; step <= kCycles; ++step) {
        move(*host, step, skew);
        floorbench::run_floor_cycle(floor);
    }
    floorbench::detach(floor);
    return floorbench::first_difference(*host, host_shows, floorbench::shown_by_floor(floor));
}

TEST(Floor, ShowsWhatTheHostShows)
{
    const floorbench::PanelShown host_shows = by_host();
    ASSERT_EQ(host_shows.elements.size(), std::size(kGauges));
    EXPECT_EQ(floor_differs(host_shows, 0), "");
}

TEST(Floor, OtherValuesAreToldApart)
{
    const floorbench::PanelShown host_shows = by_host();
    EXPECT_NE(floor_differs(host_shows, 0.5), "");
}

// Detached, the gauges are the host's again: their services table is the
// host's and their texts are written into the host's records.
TEST(Floor, DetachedTheGaugesAreTheHosts)
{
    auto host = placed_host();
    floorbench::Floor floor;
    ASSERT_EQ(floorbench::make_floor(*host, floor), "");
    floorbench::attach(floor);
    floorbench::run_floor_cycle(floor);
    floorbench::detach(floor);
    for (const auto& module : host->modules)
        EXPECT_EQ(module->imports->entries[0].reference, panel::host_services_table()) << module->name;
    for (const auto& gauge : host->gauges) {
        for (const auto& rec : gauge->elements) {
            if (rec->element->kind != ELEMENT_STRING) continue;
            EXPECT_EQ(reinterpret_cast<StringElement*>(rec->element)->text, rec->text.data()) << gauge->id;
        }
    }
}

}  // namespace
