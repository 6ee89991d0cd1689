// The SystemsBlock between the server and its client, the standby attitude
// indicator, and the GPS program's blocks: who creates what, the client
// amounts, GPS present or not (the stand-in program as a real second
// process), the power-off word, and blocks that cannot be had.
#include "tests/systems/host_fixture.h"
#include "tests/systems/shm_faults.h"

#include "systems/block.h"

#include <algorithm>
#include <string>

namespace {

using systest::HostTest;

class Clients : public HostTest {
protected:
    panel::Json field(const char* name) const { return systems_block()[name]; }
    bool plotted(const char* id) const { return gauge(id)["plotted"].get<bool>(); }
};

TEST_F(Clients, ClientAmountsAddUpWhileTheServerIsInstalled)
{
    load("hubserv");
    place_server();
    place_horizon();
    EXPECT_EQ(field("HubservAccum"), 160);
    cycle(2);
    const std::vector<std::string> lines = trace();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "HUBSERV: HubservAccum=160 (0x000000A0)"), lines.end());
    remove("bh");   // the client does not take its amount back
    EXPECT_EQ(field("HubservAccum"), 160);
    place_horizon();
    EXPECT_EQ(field("HubservAccum"), 320);
}

TEST_F(Clients, AClientBeforeTheServerAddsNothingAndTheServerClearsItsBlock)
{
    // The client creates the block and finds no server installed.
    place_horizon();
    EXPECT_EQ(field("HubservAccum"), 0);
    EXPECT_EQ(field("server_installed"), 0);
    block("fuel_weight_1", "77");
    // The server's load clears the block the client made.
    load("hubserv");
    EXPECT_EQ(field("fuel_weight_1"), 0);
    // The server module loaded but its gauge not installed: still nothing.
    remove("bh");
    place_horizon();
    EXPECT_EQ(field("HubservAccum"), 0);
}

TEST_F(Clients, TheHorizonDrawsOnlyWhileTheServerIsInstalled)
{
    place_horizon();
    var(80, 15);
    cycle();
    EXPECT_FALSE(plotted("bh"));
    // It still updates and answers clicks.
    EXPECT_EQ(gauge("bh")["elements"][2]["rotation"], -15.0);
    const size_t mark = host->events.size();
    ASSERT_EQ(panel::click_gauge(*host, "bh", 130, 120, 0), "");
    EXPECT_EQ(events_since(mark).size(), 1u);

    load("hubserv");
    place_server();   // installed after the client: it appears from now
    cycle();
    EXPECT_TRUE(plotted("bh"));
    remove("hub");    // and disappears with the server's kill
    cycle();
    EXPECT_FALSE(plotted("bh"));
}

TEST_F(Clients, GpsProgramRunningBeforeInstall)
{
    ASSERT_EQ(panel::gps_start(1), "");
    load("hubserv");
    place_server();
    EXPECT_EQ(field("gps_present"), 1);
    EXPECT_NE(field("gps_com_view"), 0);
    EXPECT_NE(field("gps_pgr_view"), 0);
    var(103, 1);
    var(106, 1);
    cycle(2);
    EXPECT_EQ(field("lateral_mode"), 3);
    ASSERT_EQ(panel::gps_set_steering(0), "");
    cycle();
    EXPECT_EQ(field("lateral_mode"), 4);
}

TEST_F(Clients, NoGpsProgramAtInstall)
{
    load("hubserv");
    place_server();
    EXPECT_EQ(field("gps_present"), 0);
    EXPECT_NE(field("gps_com_view"), 0);   // the server created an empty GpsComBlock
    // A GPS program started later finds that block and steers in it, but the
    // server never saw the program: heading without GPS steering.
    ASSERT_EQ(panel::gps_start(1), "");
    EXPECT_EQ(panel::gps_status().steering_flag, 1);
    var(103, 1);
    var(106, 1);
    cycle(2);
    EXPECT_EQ(field("lateral_mode"), 4);
}

TEST_F(Clients, PowerOffWordFollowsTheBusWhenItChanges)
{
    ASSERT_EQ(panel::gps_start(std::nullopt), "");
    load("hubserv");
    place_server();
    var(755, 20);
    var(566, 1);
    struct Step { double output_2; int bus; int power_off; };
    const Step steps[] = {
        /* source 2 output  bus  power_off_flag */
        {1,                 1,   0},
        {0,                 0,   1},
        {0,                 0,   1},
        {2,                 1,   0},
    };
    for (const Step& s : steps) {
        var(761, s.output_2);
        cycle();
        EXPECT_EQ(field("bus_powered"), s.bus);
        EXPECT_EQ(panel::gps_status().power_off_flag, s.power_off) << s.output_2;
    }
    EXPECT_EQ(state()["gps"], (panel::Json{{"running", true}, {"steering_flag", 0}, {"power_off_flag", 0}}));
}

TEST_F(Clients, TheStateShowsNoBlockAndNoGpsWhenThereAreNone)
{
    const panel::Json s = state();
    EXPECT_TRUE(s["systems_block"].is_null());
    EXPECT_EQ(s["gps"], (panel::Json{{"running", false}, {"steering_flag", nullptr}, {"power_off_flag", nullptr}}));
    EXPECT_NE(panel::write_block_field("timed_flag", "1"), "");   // never creates a block
    EXPECT_NE(panel::gps_set_steering(1), "");
    EXPECT_NE(panel::gps_stop(), "");
}

TEST_F(Clients, WithoutASystemsBlockNothingBreaksAndNothingIsDrawn)
{
    panel_platform_overrides.shm = &systest::kFaultyShm;
    for (const char* fault : {"open", "map"}) {
        systest::shm_faults().clear();
        (std::string(fault) == "open" ? systest::shm_faults().fail_open : systest::shm_faults().fail_map) =
            systems::kSystemsBlockName;
        load("hubserv");
        place_server();
        place_horizon();
        var(304, 30);
        var(112, 1);
        const size_t mark = host->events.size();
        cycle(3);
        EXPECT_TRUE(systems_block().is_null()) << fault;
        EXPECT_EQ(events_since(mark).size(), 0u) << fault;   // no step ran
        EXPECT_FALSE(plotted("bh")) << fault;
        EXPECT_TRUE(plotted("hub")) << fault;
        remove("bh");
        remove("hub");
        unload("hubserv");
        unload("backuphorizon");
        const std::vector<std::string> lines = trace();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front(), "PROCESS Attach. Addr=0x00000000") << fault;
        EXPECT_EQ(lines.back(), "PROCESS Detach") << fault;
        // The lines that do not read the block are all there; the
        // accumulator line, which does, is not written.
        for (const char* line : {"HUBSERV: Install", "HUBSERV: Init", "HUBSERV: Kill"})
            EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << fault << ": " << line;
        for (const std::string& line : lines)
            EXPECT_EQ(line.find("HubservAccum"), std::string::npos) << fault << ": " << line;
    }
    systest::shm_faults().clear();
}

TEST_F(Clients, AGpsComBlockThatCannotBeMappedLeavesTheServerWithoutGps)
{
    ASSERT_EQ(panel::gps_start(1), "");
    panel_platform_overrides.shm = &systest::kFaultyShm;
    systest::shm_faults().clear();
    systest::shm_faults().fail_map = systems::kGpsComBlockName;
    load("hubserv");
    place_server();
    EXPECT_EQ(field("gps_present"), 0);
    EXPECT_EQ(field("gps_com_view"), 0);
    EXPECT_EQ(field("gps_pgr_view"), 0);
    var(103, 1);
    var(106, 1);
    cycle(2);
    EXPECT_EQ(field("lateral_mode"), 4);
    systest::shm_faults().clear();
}

}  // namespace
