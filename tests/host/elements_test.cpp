// The element engine, through fixture gauges loaded by the host.
#include "host/core/host.h"
#include "host/script/json_dump.h"
#include "host/core/needle.h"
#include "host/core/services.h"
#include "tests/host/host_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <string>

namespace {

using panel::Host;
using panel::normalize_degrees;
using test::element;

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Element orders of the "rules" gauge.
constexpr int kCw = 2, kCcw = 3, kLimit = 4, kNoVariable = 5, kIcon = 6, kGroup = 7, kInner = 8;
// Element orders of the "routine" gauge.
constexpr int kRIcon = 2, kRNeedle = 3, kRText = 4, kRSlider = 5, kRMoving = 6, kRSprite = 7, kRLookup = 8;

struct Elements : ::testing::Test {
    Host host;
    void SetUp() override
    {
        // Shared blocks under a prefix of this process's own: a systems
        // server another test runs meanwhile must not be seen here (the
        // standby attitude indicator plots when it finds one).
        if (const char* was = std::getenv("PANEL_SHM_PREFIX")) saved_prefix = was;
        setenv("PANEL_SHM_PREFIX", ("elements-" + std::to_string(getpid()) + "-").c_str(), 1);
        host.modules_dir = FIXTURE_MODULES_DIR;
    }
    void TearDown() override
    {
        if (saved_prefix) setenv("PANEL_SHM_PREFIX", saved_prefix->c_str(), 1);
        else unsetenv("PANEL_SHM_PREFIX");
    }
    std::optional<std::string> saved_prefix;
    HostGauge& place(const char* gauge)
    {
        EXPECT_EQ(panel::place_gauge(host, "fx_elements", gauge, gauge), "");
        return *panel::find_gauge(host, gauge);
    }
    void cycle(int32_t token, double value)
    {
        panel::set_var(host, token, value);
        panel::run_cycles(host, 1);
    }
};

// Directions of (60, 40) and (61, 40) seen from the pivot (50, 50).
const double kFirst  = std::atan2(10.0, 10.0) * 180.0 / std::numbers::pi;   // 45
const double kSecond = std::atan2(11.0, 10.0) * 180.0 / std::numbers::pi;   // about 47.7

TEST_F(Elements, InstallNumbersElementsAndFillsHostFields)
{
    HostGauge& g = place("rules");
    ASSERT_EQ(g.elements.size(), 8u);
    for (int order = 1; order <= 8; ++order) {
        HostElement& rec = element(g, order);
        EXPECT_EQ(rec.order, order);
        EXPECT_EQ(rec.element->host, &rec);
        EXPECT_EQ(rec.element->gauge, g.header);
    }
    EXPECT_EQ(element(g, kInner).parent, &element(g, kGroup));
    EXPECT_EQ(element(g, kInner).depth, 2);
    EXPECT_EQ(reinterpret_cast<StaticImage*>(element(g, 1).element)->installed_size.width, 100);
    EXPECT_EQ(reinterpret_cast<StaticImage*>(element(g, kGroup).element)->installed_size.height, 10);
    auto* cw = reinterpret_cast<Needle*>(element(g, kCw).element);
    EXPECT_NEAR(cw->nonlinearity[0].degrees, kFirst, 1e-9);
    EXPECT_NEAR(cw->nonlinearity[1].degrees, kSecond, 1e-9);

    ElementHeader* root = element(g, 1).element;
    ASSERT_EQ(panel::remove_gauge(host, "rules"), "");
    EXPECT_EQ(root->host, nullptr) << "kill clears the host's fields";
}

TEST_F(Elements, TablePointsAPixelApartClockwiseAndAnticlockwise)
{
    HostGauge& g = place("rules");
    // Clockwise second point: the needle barely moves over the range.
    // Anticlockwise: it turns clockwise almost a full circle.
    const double span_ccw = 360.0 - (kSecond - kFirst);
    struct Case { double value; double cw; double ccw; };
    const Case cases[] = {
        {0,     kFirst,                           kSecond},
        {50,    kFirst + (kSecond - kFirst) / 2,  kSecond + span_ccw / 2},
        {75,    kFirst + (kSecond - kFirst) * 3 / 4, kSecond + span_ccw * 3 / 4},
        {100,   kSecond,                          kFirst},
        {-50,   kFirst,                           kSecond},   // below the table: held at the first entry
        {150,   kSecond,                          kFirst},    // above: held at the last entry
        {kInf,  kSecond,                          kFirst},
        {-kInf, kFirst,                           kSecond},
        {kNan,  kFirst,                           kSecond},   // NaN: held at the first entry
    };
    for (const Case& c : cases) {
        panel::set_var(host, 201, c.value);
        cycle(202, c.value);
        EXPECT_NEAR(element(g, kCw).degrees, c.cw, 1e-9) << "value " << c.value;
        EXPECT_NEAR(element(g, kCcw).degrees, normalize_degrees(c.ccw), 1e-9) << "value " << c.value;
        EXPECT_EQ(element(g, kCcw).degrees, element(g, kCcw).target);
    }
}

TEST_F(Elements, TurnLimitPerCycleTakesTheShortestWay)
{
    HostGauge& g = place("rules");
    cycle(203, 0);   // no table: 90 + value; the first direction is shown at once
    EXPECT_NEAR(element(g, kLimit).degrees, 90, 1e-9);

    cycle(203, 100);   // target 190: 10 degrees a cycle
    EXPECT_NEAR(element(g, kLimit).target, 190, 1e-9);
    EXPECT_NEAR(element(g, kLimit).degrees, 100, 1e-9);
    panel::run_cycles(host, 8);
    EXPECT_NEAR(element(g, kLimit).degrees, 180, 1e-9);
    panel::run_cycles(host, 1);
    EXPECT_NEAR(element(g, kLimit).degrees, 190, 1e-9);
    panel::run_cycles(host, 1);
    EXPECT_NEAR(element(g, kLimit).degrees, 190, 1e-9) << "holds at the target";

    cycle(203, -20);   // target 70, from 190: anticlockwise is shorter
    EXPECT_NEAR(element(g, kLimit).degrees, 180, 1e-9);
    cycle(203, 150);   // target 240 from 180: clockwise
    EXPECT_NEAR(element(g, kLimit).degrees, 190, 1e-9);
    cycle(203, 0);     // target 90 from 190 via 12 o'clock would be 260: the short way is 100 back
    EXPECT_NEAR(element(g, kLimit).degrees, 180, 1e-9);
}

TEST_F(Elements, NeedleWithoutVariableOrCallbackShowsZero)
{
    HostGauge& g = place("rules");
    for (int32_t token : {201, 202, 203, 204, 206}) panel::set_var(host, token, 77);
    panel::run_cycles(host, 2);
    EXPECT_EQ(element(g, kNoVariable).value, 0);
    EXPECT_NEAR(element(g, kNoVariable).degrees, 90, 1e-9);
}

TEST_F(Elements, IconPictureDeclarativeCountsByOneRoutineByThree)
{
    HostGauge& rules = place("rules");
    HostGauge& routine = place("routine");
    struct Case { double value; int picture; };
    const Case cases[] = {
        {0, 0}, {1, 1}, {1.9, 1}, {2, 2}, {5, 2}, {-1, 0}, {-0.5, 0}, {kNan, 0}, {kInf, 2}, {-kInf, 0},
    };
    for (const Case& c : cases) {
        panel::set_var(host, 204, c.value);
        cycle(301, c.value);
        EXPECT_EQ(element(rules, kIcon).picture, c.picture) << c.value;
        EXPECT_EQ(element(rules, kIcon).shown, 0x200 + c.picture) << c.value;
        EXPECT_EQ(element(routine, kRIcon).picture, c.picture) << c.value;
        EXPECT_EQ(element(routine, kRIcon).shown, 0x300 + 3 * c.picture) << c.value;
    }
}

TEST_F(Elements, HiddenBitHidesTheSubtreeUntilCleared)
{
    HostGauge& g = place("rules");
    panel::run_cycles(host, 1);
    for (int order = 1; order <= 8; ++order) EXPECT_FALSE(element(g, order).hidden) << order;

    // The gauge sets the bit on its own element, as some gauges do at run time.
    ElementHeader* group = element(g, kGroup).element;
    group->image_flags |= IMAGE_FLAG_HIDDEN;
    panel::run_cycles(host, 1);
    for (int order = 1; order <= 8; ++order)
        EXPECT_EQ(element(g, order).hidden, order == kGroup || order == kInner) << order;
    const auto dump = panel::state_json(host);
    EXPECT_TRUE(dump["gauges"][0]["elements"][kInner - 1]["hidden"].get<bool>());

    group->image_flags &= ~IMAGE_FLAG_HIDDEN;
    panel::run_cycles(host, 1);
    EXPECT_FALSE(element(g, kInner).hidden);
}

// A routine gauge whose draw does not plot (the standby attitude indicator
// without the systems server) still shows the hidden states its last update
// left: its value callback switches the hidden bits of its two sets.
TEST_F(Elements, AnUnplottedTreeShowsTheHiddenStatesOfItsUpdate)
{
    host.modules_dir = PANEL_MODULES_DIR;
    ASSERT_EQ(panel::place_gauge(host, "backuphorizon", "Standby Attitude Indicator", "bh"), "");
    HostGauge& g = *panel::find_gauge(host, "bh");
    constexpr int kBright = 3, kDim = 7;
    const std::pair<double, bool> steps[] = {{0, false}, {1, true}, {0, false}};   // token 10, bright hidden
    for (const auto& [token10, bright_hidden] : steps) {
        cycle(10, token10);
        EXPECT_FALSE(g.plotted);
        EXPECT_EQ(element(g, kBright).hidden, bright_hidden) << token10;
        EXPECT_EQ(element(g, kDim).hidden, !bright_hidden) << token10;
        EXPECT_EQ(element(g, kDim + 1).hidden, !bright_hidden) << "the set's subtree, " << token10;
    }
}

TEST_F(Elements, RoutineFormCallbacksReceiveTheirVariable)
{
    HostGauge& g = place("routine");
    panel::set_var(host, 302, 5);
    panel::set_var(host, 303, 3.5);
    panel::set_var(host, 304, 4);
    panel::set_var(host, 305, 50);
    panel::set_var(host, 306, 2);
    panel::set_var(host, 307, -3);
    panel::set_var(host, 308, 90);
    panel::set_var(host, 309, 42);
    panel::run_cycles(host, 2);

    // The needle's callback doubles its variable in place; each refresh
    // reads the host's value again, so it does not grow.
    EXPECT_EQ(element(g, kRNeedle).value, 10);
    EXPECT_EQ(reinterpret_cast<Needle*>(element(g, kRNeedle).element)->source.value, 10);
    EXPECT_STREQ(element(g, kRText).text.data(), "T=3.5");
    EXPECT_EQ(element(g, kRText).value, 3.5) << "the routine text callback returns what it received";
    EXPECT_EQ(element(g, kRSlider).x, 8);      // value times scale
    EXPECT_EQ(element(g, kRSlider).y, 0);      // no variable
    EXPECT_EQ(element(g, kRMoving).x, 10);     // held within -10..10
    EXPECT_EQ(element(g, kRMoving).y, 2);
    EXPECT_EQ(element(g, kRSprite).x, -3);
    EXPECT_EQ(element(g, kRSprite).rotation, 45);
    // A token-0 needle whose callback reads a stand-alone variable refreshed
    // with lookup_var in the same update.
    EXPECT_EQ(element(g, kRLookup).value, 42);

    cycle(305, kNan);
    EXPECT_EQ(element(g, kRMoving).x, -10);
    cycle(305, -kInf);
    EXPECT_EQ(element(g, kRMoving).x, -10);

    auto* text = reinterpret_cast<StringElement*>(element(g, kRText).element);
    EXPECT_EQ(text->text, element(g, kRText).text.data());
    EXPECT_GE(text->text_size, 64u);
    EXPECT_TRUE(g.plotted);
    ASSERT_EQ(panel::remove_gauge(host, "routine"), "");
    EXPECT_EQ(text->text, nullptr);
}

// A cycle reads each element's variable through a binding made at its
// first update: the binding follows variables set for the first time later,
// forgotten, or a variable whose token the module changes.
TEST_F(Elements, VariablesFollowTheStoreAfterTheFirstUpdate)
{
    HostGauge& g = place("routine");
    auto& source = reinterpret_cast<Needle*>(element(g, kRNeedle).element)->source;
    panel::run_cycles(host, 1);   // 302 not set yet: bound as absent
    EXPECT_EQ(source.value, 0);
    cycle(302, 5);                // added to the store after binding
    EXPECT_EQ(element(g, kRNeedle).value, 10);
    cycle(302, 6);
    EXPECT_EQ(element(g, kRNeedle).value, 12);
    panel::clear_vars(host);
    panel::run_cycles(host, 1);
    EXPECT_EQ(element(g, kRNeedle).value, 0);
    panel::set_var(host, 303, 7);
    source.token = 303;           // the module points its variable elsewhere
    panel::run_cycles(host, 1);
    EXPECT_EQ(element(g, kRNeedle).value, 14);
}

// A routine gauge's own variable, refreshed with lookup_var each update,
// follows the store the same way: set late, forgotten, set again.
TEST_F(Elements, OwnVariablesFollowTheStore)
{
    HostGauge& g = place("routine");
    panel::run_cycles(host, 1);   // 309 not set yet
    EXPECT_EQ(element(g, kRLookup).value, 0);
    cycle(309, 42);
    EXPECT_EQ(element(g, kRLookup).value, 42);
    cycle(309, 43);
    EXPECT_EQ(element(g, kRLookup).value, 43);
    panel::clear_vars(host);
    panel::run_cycles(host, 1);
    EXPECT_EQ(element(g, kRLookup).value, 0);
    cycle(309, 7);
    EXPECT_EQ(element(g, kRLookup).value, 7);
    EXPECT_EQ(host.tokens_read.count(309), 1u);
}

// The lookup service as a module calls it, for tokens of every range (the
// small ones have a slot, others are read from the store itself) and a
// variable whose token changes between lookups.
TEST_F(Elements, LookupReadsEveryTokenAndCountsItRead)
{
    const HostServices* services = panel::host_services_table();
    const panel::CallScope scope(host, nullptr);
    const int32_t tokens[] = {1, 309, panel::kTokenSlots - 1, panel::kTokenSlots, 1 << 20, -5, INT32_MIN};
    for (int32_t token : tokens) {
        ModuleVar var = {.token = token, .value = 3};
        services->lookup_var(&var);
        EXPECT_EQ(var.value, 0) << token << ": not set";
        EXPECT_EQ(var.previous_value, 3) << token;
        panel::set_var(host, token, token / 2.0);
        services->lookup_var(&var);
        EXPECT_EQ(var.value, token / 2.0) << token << ": set after the first lookup";
        panel::set_var(host, token, 11);
        services->lookup_var(&var);
        EXPECT_EQ(var.value, 11) << token;
        EXPECT_EQ(host.tokens_read.count(token), 1u) << token;
    }
    panel::set_var(host, 309, 12);
    ModuleVar var = {.token = 1};
    services->lookup_var(&var);
    EXPECT_EQ(var.value, 11);
    var.token = 309;   // the module points its variable elsewhere
    services->lookup_var(&var);
    EXPECT_EQ(var.value, 12);
    panel::clear_vars(host);
    for (int32_t token : tokens) {
        var.token = token;
        services->lookup_var(&var);
        EXPECT_EQ(var.value, 0) << token << ": forgotten";
    }
}

TEST_F(Elements, DeclarativePhasesReachTheGaugeCallback)
{
    place("phases");
    panel::run_cycles(host, 1);
    ASSERT_EQ(panel::remove_gauge(host, "phases"), "");
    std::vector<uint32_t> codes;
    for (const panel::KeyEvent& e : host.events) {
        EXPECT_EQ(e.gauge, "phases");
        codes.push_back(e.id - 80000);
    }
    const std::vector<uint32_t> expected = {4, 5, 6, 7, 12};
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(host.events[0].cycle, 0u);
    EXPECT_EQ(host.events[1].cycle, 1u);
}

TEST_F(Elements, PlottedAfterTheFirstDraw)
{
    HostGauge& g = place("rules");
    EXPECT_TRUE(g.installed);
    EXPECT_FALSE(g.plotted);
    panel::run_cycles(host, 1);
    EXPECT_TRUE(g.plotted);
}

TEST_F(Elements, DumpListsElementsByKind)
{
    place("routine");
    panel::set_var(host, 303, 3.5);
    panel::set_var(host, 305, kNan);
    panel::set_var(host, 1, -kInf);
    panel::run_cycles(host, 1);
    const auto state = panel::state_json(host);
    EXPECT_EQ(state["vars"]["1"], "-inf");
    EXPECT_EQ(state["vars"]["305"], "nan");
    const auto& gauge = state["gauges"][0];
    EXPECT_EQ(gauge["id"], "routine");
    EXPECT_EQ(gauge["module"], "fx_elements");
    EXPECT_EQ(gauge["name"], "routine");
    EXPECT_EQ(gauge["version"], 610);
    EXPECT_EQ(gauge["size"], panel::Json::array({100, 100}));
    const auto& e = gauge["elements"];
    const char* kinds[] = {"StaticImage", "Icon", "Needle", "StringElement", "Slider", "MovingImage", "Sprite", "Needle"};
    ASSERT_EQ(e.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(e[i]["order"], i + 1);
        EXPECT_EQ(e[i]["kind"], kinds[i]);
    }
    EXPECT_EQ(e[kRText - 1]["text"], "T=3.5");
    EXPECT_EQ(e[kRText - 1]["image"], -1);
    EXPECT_EQ(e[kRIcon - 1]["shown"], 0x300);
    EXPECT_TRUE(e[kRNeedle - 1].contains("degrees") && e[kRNeedle - 1].contains("target"));
    EXPECT_TRUE(e[kRSprite - 1].contains("rotation"));
    EXPECT_EQ(e[kRMoving - 1]["x"], -10);
}

}  // namespace
