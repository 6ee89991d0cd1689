// Loading, refusing and unloading module files.
#include "host/core/host.h"
#include "host/core/services.h"
#include "tests/host/host_util.h"

#include <gtest/gtest.h>

namespace {

using panel::Host;

// Drives the host's module calls on fixture and real modules, checking both the message each call
// returns and what is left behind. An empty message means success; a refusal is one line, compared
// word for word or by its start. The state checked afterwards is the host's module, gauge and
// event records, and whether the library file is still resident in the process. Each test builds
// its own host, so module counters and placed gauges start from nothing.
std::string fixture(const std::string& name) { return std::string(FIXTURE_MODULES_DIR) + "/" + name + ".gau"; }

TEST(Loader, RefusesUnfitModulesWithOneLineAndRunsOn)
{
    Host host;
    host.modules_dir = FIXTURE_MODULES_DIR;
    // Placed first so that the refusals below happen beside a working gauge, which is run at the
    // end.
    ASSERT_EQ(panel::place_gauge(host, "fx_elements", "rules", "rules"), "");

    struct Case { const char* module; std::string expected; };
    const Case cases[] = {
        {"fx_missing",         fixture("fx_missing") + ": open: no such file"},
        {"fx_not_a_library",   fixture("fx_not_a_library") + ": open: not a loadable library ("},
        {"fx_no_linkage",      fixture("fx_no_linkage") + ": exports: no Linkage export"},
        {"fx_no_import_table", fixture("fx_no_import_table") + ": exports: no ImportTable export"},
        {"fx_wrong_id",        fixture("fx_wrong_id") + ": records: module id 7 is not 19"},
        {"fx_unknown_version", fixture("fx_unknown_version") + ": records: unknown header version 700"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        const std::string message = panel::load_module(host, c.module);
        // Only the start is compared: the expected text for fx_not_a_library stops at an open
        // bracket, and what follows it is left free.
        EXPECT_EQ(message.substr(0, c.expected.size()), c.expected);
        EXPECT_EQ(message.find('\n'), std::string::npos);
        EXPECT_EQ(panel::find_module(host, c.module), nullptr);
        EXPECT_FALSE(test::is_resident(fixture(c.module))) << "a refused module is unloaded again";
        // Placing from a refused module gives the same line.
        EXPECT_EQ(panel::place_gauge(host, c.module, "minimal", "x").substr(0, c.expected.size()), c.expected);
    }
    EXPECT_EQ(panel::place_gauge(host, "fx_good_minimal", "nothing", "x"),
              fixture("fx_good_minimal") + ": no gauge named \"nothing\" (its gauge: \"minimal\")");
    EXPECT_EQ(panel::place_gauge(host, "fx_good_minimal", "minimal", "minimal"), "");

    // The gauge placed before the refusals still runs.
    panel::set_var(host, 201, 100);
    panel::run_cycles(host, 1);
    EXPECT_EQ(test::element(*panel::find_gauge(host, "rules"), 2).value, 100);
    // The two are "rules" and "minimal"; none of the refused placements as "x" left a gauge
    // behind.
    EXPECT_EQ(host.gauges.size(), 2u);
}

TEST(Loader, FillsImportTableAndCallsModuleInitWithIt)
{
    Host host;
    host.modules_dir = FIXTURE_MODULES_DIR;
    ASSERT_EQ(panel::load_module(host, "fx_state"), "");
    const HostServices* services = panel::host_services_table();
    EXPECT_EQ(services->size, sizeof(HostServices));
    EXPECT_EQ(services->version, HOST_SERVICES_VERSION);
    EXPECT_EQ(panel::find_module(host, "fx_state")->imports->entries[0].reference, services);
    // module_init reached trigger_key_event through the filled table.
    ASSERT_EQ(host.events.size(), 1u);
    EXPECT_EQ(host.events[0].id, 90000u);
    // No gauge is placed at this point, so the event carries an empty gauge name.
    EXPECT_EQ(host.events[0].gauge, "");
    EXPECT_EQ(panel::load_module(host, "fx_state"), "module \"fx_state\" is already loaded");
}

TEST(Loader, UnloadReallyUnloadsAndAReloadStartsAfresh)
{
    Host host;
    host.modules_dir = FIXTURE_MODULES_DIR;
    const std::string path = fixture("fx_state");
    // Residency belongs to the whole process, not to this host: a copy still held from elsewhere
    // would make the later unload check meaningless.
    ASSERT_FALSE(test::is_resident(path));

    ASSERT_EQ(panel::place_gauge(host, "fx_state", "state", "s"), "");
    EXPECT_TRUE(test::is_resident(path));
    panel::run_cycles(host, 3);
    // Element 2 shows the module's callback count, here one for each of the three cycles.
    EXPECT_EQ(test::element(*panel::find_gauge(host, "s"), 2).value, 3);

    ASSERT_EQ(panel::unload_module(host, "fx_state"), "");
    EXPECT_FALSE(test::is_resident(path));
    EXPECT_EQ(panel::find_gauge(host, "s"), nullptr) << "unloading removes the module's gauges";

    ASSERT_EQ(panel::place_gauge(host, "fx_state", "state", "s"), "");
    panel::run_cycles(host, 1);
    // A library that had stayed resident would have kept its count and shown 4 here instead of 1.
    EXPECT_EQ(test::element(*panel::find_gauge(host, "s"), 2).value, 1) << "the callback count starts afresh";
    // The host's event list outlives the module, so it holds one event from each of the two loads.
    ASSERT_EQ(host.events.size(), 2u);
    EXPECT_EQ(host.events[0].value, 1u);
    EXPECT_EQ(host.events[1].value, 1u) << "module_init ran in a fresh copy";

    EXPECT_EQ(panel::unload_module(host, "nothing"), "module \"nothing\" is not loaded");
}

TEST(Loader, RealModulesUnloadToo)
{
    Host host;
    host.modules_dir = PANEL_MODULES_DIR;
    const std::string path = std::string(PANEL_MODULES_DIR) + "/corvan_temp1.gau";
    ASSERT_EQ(panel::place_gauge(host, "corvan_temp1", "corvan_temp1", "t"), "");
    panel::run_cycles(host, 2);
    ASSERT_EQ(panel::unload_module(host, "corvan_temp1"), "");
    EXPECT_FALSE(test::is_resident(path));
}

// Two separate rules are checked: a gauge can be placed only once at a time, and a placed name can
// be used only once at a time.
TEST(Loader, GaugeIsPlacedOnceAtATime)
{
    Host host;
    host.modules_dir = FIXTURE_MODULES_DIR;
    ASSERT_EQ(panel::place_gauge(host, "fx_elements", "rules", "a"), "");
    EXPECT_EQ(panel::place_gauge(host, "fx_elements", "rules", "b"),
              fixture("fx_elements") + ": gauge \"rules\" is already placed as \"a\"");
    // "mouse" is a different gauge from "rules", so it is the name "a" that is refused here.
    EXPECT_EQ(panel::place_gauge(host, "fx_elements", "mouse", "a"), "a gauge is already placed as \"a\"");
    ASSERT_EQ(panel::remove_gauge(host, "a"), "");
    EXPECT_EQ(panel::place_gauge(host, "fx_elements", "rules", "b"), "");
    // The gauge is now placed as "b", so "a" is unknown again.
    EXPECT_EQ(panel::remove_gauge(host, "a"), "no gauge placed as \"a\"");
}

}  // namespace
