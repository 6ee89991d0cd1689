// The radio magnetic indicator through the panel host: the built radiomag.gau
// run by the real panelhost, its state read back from the JSON dumps.
//
// Element orders (drawing order, from 1): 1 background, 2 carrier, 3..6
// group 0 (card, single-bar, double-bar, flag), 7..10 group 1 (the same).
#include "tests/gauges_autopilot/host_run.h"

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace {

using hostrun::json;

constexpr uint32_t kHidden = 0x02000000;

// Bearings and heading held through the group cases.
constexpr double kSingleBearing = 30.0;   // token 39
constexpr double kDoubleBearing = 200.0;  // token 59
constexpr double kHeading       = 45.0;   // token 81

// A number as a script writes it, non-finite values and minus zero included.
std::string number(double v)
{
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    if (v == 0.0) return std::signbit(v) ? "-0" : "0";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

double num(const json& element, const char* field)
{
    return element.contains(field) && element[field].is_number() ? element[field].get<double>() : NAN;
}

// ------------------------------------------------------------ group cases

// One update cycle: the selector and supply set before it, and what the
// gauge shows after it.
struct Step {
    double selector;   // token 10
    double supply;     // token 755
    int    group;      // group shown, whose callbacks work
    bool   bearings;   // the working group's pointers show their bearings
    bool   hdg_flag;   // the working group's flag shows HDG (supply found invalid)
};

struct GroupCase {
    const char*       name;
    std::vector<Step> steps;
};

const double kNan = NAN;
const double kInf = INFINITY;

const GroupCase kGroupCases[] = {
    {"selector_0_1_0", {
        /* selector supply  group bearings hdg */
        {0,        1,       0,    false,   false},   // validity known only after this cycle
        {0,        1,       0,    true,    false},
        {1,        1,       1,    true,    false},   // switch in the cycle of the change
        {0,        1,       0,    true,    false},
    }},
    {"selector_0_1_2_shows_group_0", {
        {0,        1,       0,    false,   false},
        {0,        1,       0,    true,    false},
        {1,        1,       1,    true,    false},
        {2,        1,       0,    true,    false},   // chosen from the remembered 1, not from 2
        {2,        1,       0,    true,    false},
    }},
    {"fractional_changes", {
        {0.2,      1,       0,    false,   false},
        {0.7,      1,       0,    true,    false},
        {-0.7,     1,       0,    true,    false},
        {1.2,      1,       1,    true,    false},
        {1.9,      1,       1,    true,    false},
        {1.0,      1,       1,    true,    false},
    }},
    {"selector_set_at_first_update", {
        {1,        1,       1,    false,   false},
        {1,        1,       1,    true,    false},
    }},
    {"selector_2_3_0_1", {
        {2,        1,       1,    false,   false},
        {3,        1,       0,    true,    false},
        {0,        1,       0,    true,    false},
        {1,        1,       1,    true,    false},
    }},
    {"validity_one_cycle_late", {
        {0,        1,       0,    false,   false},
        {0,        1,       0,    true,    false},
        {0,        0.5,     0,    true,    true},    // flag at once, pointers a cycle later
        {0,        0.5,     0,    false,   true},
        {0,        -0.99,   0,    false,   true},
        {0,        -1,      0,    false,   false},
        {0,        -1,      0,    true,    false},
        {0,        0,       0,    true,    true},
        {0,        0,       0,    false,   true},
    }},
    {"validity_in_group_1_and_across_switches", {
        {1,        1,       1,    false,   false},
        {1,        1,       1,    true,    false},
        {1,        0,       1,    true,    true},
        {1,        0,       1,    false,   true},
        {0,        3,       0,    false,   false},   // validity as group 1's flag last set it
        {0,        3,       0,    true,    false},
        {1,        0,       1,    true,    true},    // group 0's flag, no longer working, left it
        {1,        0,       1,    false,   true},
    }},
    {"non_finite_and_out_of_range", {
        {1,        1,       1,    false,   false},
        {kNan,     1,       0,    true,    false},   // NaN selector counts as 0
        {0,        kNan,    0,    true,    true},    // NaN supply is not valid
        {0,        kInf,    0,    false,   false},
        {kInf,     kInf,    1,    true,    false},
        {-kInf,    kInf,    0,    true,    false},
        {5e9,      -kInf,   0,    true,    false},   // both saturate, still a change
        {-0.0,     -0.0,    0,    true,    true},
        {1,        1,       1,    false,   false},
    }},
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class RadiomagGroups : public ::testing::TestWithParam<GroupCase> {};

// The orders of group g's card, single-bar, double-bar and flag.
struct GroupOrders { int card, single_bar, double_bar, flag; };
constexpr GroupOrders kGroup[2] = {{3, 4, 5, 6}, {7, 8, 9, 10}};

TEST_P(RadiomagGroups, ShowsAndWorksOnlyTheSelectedGroup)
{
    const GroupCase& c = GetParam();
    std::string script = "place radiomag \"RADIOMAG\"\n"
                         "var 81 " + number(kHeading) + "\n"
                         "var 39 " + number(kSingleBearing) + "\n"
                         "var 59 " + number(kDoubleBearing) + "\n";
    std::vector<std::string> dumps;
    for (size_t k = 0; k < c.steps.size(); ++k) {
        dumps.push_back(hostrun::scratch("step" + std::to_string(k + 1) + ".json"));
        script += "var 10 " + number(c.steps[k].selector) + "\n" +
                  "var 755 " + number(c.steps[k].supply) + "\n" +
                  "cycle\n" +
                  "dump \"" + dumps.back() + "\"\n";
    }
    const hostrun::Run run = hostrun::run_script(script);
    ASSERT_EQ(run.status, 0) << run.err;

    for (size_t k = 0; k < c.steps.size(); ++k) {
        const Step& s = c.steps[k];
        SCOPED_TRACE("after cycle " + std::to_string(k + 1));
        const json state = hostrun::read_state(dumps[k]);
        auto element = [&](int order) { return hostrun::element(state, "radiomag", order); };

        for (int order : {1, 2}) EXPECT_FALSE(element(order).value("hidden", true)) << "order " << order;
        const json carrier = element(2);
        EXPECT_EQ(num(carrier, "value"), 0.0);
        EXPECT_EQ(carrier.value("shown", 0), 0x1300);

        for (int g = 0; g < 2; ++g) {
            SCOPED_TRACE("group " + std::to_string(g));
            const GroupOrders& o = kGroup[g];
            const bool shown = g == s.group;
            // The hidden bit sits on the card alone; the rest of the group
            // goes with it and keeps its flags as defined.
            EXPECT_EQ(element(o.card).value("image_flags", 0u), shown ? 0x7u : 0x7u | kHidden);
            EXPECT_EQ(element(o.single_bar).value("image_flags", 0u), g == 0 ? 0x83u : 0x87u);
            EXPECT_EQ(element(o.double_bar).value("image_flags", 0u), g == 0 ? 0x7u : 0x87u);
            EXPECT_EQ(element(o.flag).value("image_flags", 0u), g == 0 ? 0x7u : 0x87u);
            for (int order = o.card; order <= o.flag; ++order)
                EXPECT_EQ(element(order).value("hidden", !shown), !shown) << "order " << order;

            EXPECT_EQ(num(element(o.card), "rotation"), kHeading);

            const bool on = shown && s.bearings;
            EXPECT_EQ(num(element(o.single_bar), "value"), on ? kSingleBearing - 90.0 : 0.0);
            EXPECT_EQ(num(element(o.double_bar), "value"), on ? kDoubleBearing - 90.0 : 0.0);
            EXPECT_EQ(num(element(o.single_bar), "degrees"), on ? kSingleBearing : 90.0);
            EXPECT_EQ(num(element(o.double_bar), "degrees"), on ? kDoubleBearing : 90.0);

            const json flag = element(o.flag);
            const double flag_value = shown && !s.hdg_flag ? 1.0 : 0.0;
            EXPECT_EQ(num(flag, "value"), flag_value);
            EXPECT_EQ(flag.value("shown", 0), flag_value == 1.0 ? 0x1403 : 0x1400);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RadiomagGroups, ::testing::ValuesIn(kGroupCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ------------------------------------------------------------- bearings

// A pointer's direction for a bearing, with the heading source valid:
// 0 straight up under the lubber index, clockwise.
struct BearingRow {
    int32_t token;
    int     order;     // group 0's pointer of that token
    double  bearing;
    double  degrees;   // direction the host shows
};

const BearingRow kBearings[] = {
    /* token order bearing  degrees */
    {39,    4,     0.0,     0.0},
    {39,    4,     90.0,    90.0},
    {39,    4,     270.0,   270.0},
    {39,    4,     -90.0,   270.0},
    {39,    4,     450.0,   90.0},
    {59,    5,     180.0,   180.0},
    {59,    5,     359.5,   359.5},
};

TEST(Radiomag, PointersShowTheirBearingsFromTheLubberIndex)
{
    std::string script = "place radiomag \"RADIOMAG\"\nvar 755 1\ncycle 2\n";
    std::vector<std::string> dumps;
    for (const BearingRow& row : kBearings) {
        dumps.push_back(hostrun::scratch("bearing" + std::to_string(dumps.size()) + ".json"));
        script += "var " + std::to_string(row.token) + " " + number(row.bearing) + "\ncycle\n" +
                  "dump \"" + dumps.back() + "\"\n";
    }
    const hostrun::Run run = hostrun::run_script(script);
    ASSERT_EQ(run.status, 0) << run.err;
    for (size_t k = 0; k < dumps.size(); ++k) {
        const BearingRow& row = kBearings[k];
        SCOPED_TRACE("token " + std::to_string(row.token) + " at " + number(row.bearing));
        const json pointer = hostrun::element(hostrun::read_state(dumps[k]), "radiomag", row.order);
        EXPECT_EQ(num(pointer, "value"), row.bearing - 90.0);
        EXPECT_NEAR(num(pointer, "degrees"), row.degrees, 1e-9);
    }
}

// ------------------------------------------------------ tree and contract

struct TreeRow {
    int         order;
    const char* kind;
    int32_t     image;
    uint32_t    image_flags;
    bool        hidden;
};

// The tree as the module defines it, before any update.
const TreeRow kTree[] = {
    /* order kind           image   flags       hidden */
    {1,      "StaticImage", 0x1000, 0x7,        false},
    {2,      "Icon",        0x1300, 0x7,        false},
    {3,      "Sprite",      0x1100, 0x7,        false},
    {4,      "Needle",      0x1250, 0x83,       false},
    {5,      "Needle",      0x1200, 0x7,        false},
    {6,      "Icon",        0x1400, 0x7,        false},
    {7,      "Sprite",      0x1100, 0x2000007,  true},
    {8,      "Needle",      0x1250, 0x87,       true},
    {9,      "Needle",      0x1260, 0x87,       true},
    {10,     "Icon",        0x1400, 0x87,       true},
};

TEST(Radiomag, PlacedAsARoutineGaugeWithTwoGroups)
{
    const json state = hostrun::run_state("place radiomag \"RADIOMAG\"\ndump\n");
    const json gauge = hostrun::gauge(state, "radiomag");
    EXPECT_EQ(gauge.value("name", ""), "RADIOMAG");
    EXPECT_EQ(gauge.value("version", 0), 610);
    EXPECT_EQ(gauge.value("size", json()), json::array({229, 281}));
    ASSERT_TRUE(gauge.contains("elements"));
    EXPECT_EQ(gauge["elements"].size(), std::size(kTree));
    for (const TreeRow& row : kTree) {
        SCOPED_TRACE("order " + std::to_string(row.order));
        const json e = hostrun::element(state, "radiomag", row.order);
        EXPECT_EQ(e.value("kind", ""), row.kind);
        EXPECT_EQ(e.value("image", 0), row.image);
        EXPECT_EQ(e.value("image_flags", 0u), row.image_flags);
        EXPECT_EQ(e.value("hidden", !row.hidden), row.hidden);
    }
}

// The mouse list only gives the gauge its help text: a click anywhere sends
// nothing and changes nothing.
TEST(Radiomag, ClicksSendNothing)
{
    const json state = hostrun::run_state(
        "place radiomag \"RADIOMAG\"\ncycle\n"
        "click radiomag 113 161\nclick radiomag 0 0\nclick radiomag 228 280\n"
        "click radiomag 60 100 hold 3\ncycle 4\ndump\n");
    EXPECT_TRUE(hostrun::events(state).empty());
    EXPECT_EQ(hostrun::element(state, "radiomag", 7).value("image_flags", 0u), 0x7u | kHidden);
}

// Module state and the hidden bits written at run time live as long as the
// module: removing and placing the gauge again keeps them, unloading and
// loading the module starts from the load state.
TEST(Radiomag, GroupAndValidityLastUntilTheModuleIsUnloaded)
{
    const std::string kept = hostrun::scratch("kept.json");
    const std::string kept_cycle = hostrun::scratch("kept_cycle.json");
    const std::string fresh = hostrun::scratch("fresh.json");
    const std::string fresh_cycle = hostrun::scratch("fresh_cycle.json");
    const hostrun::Run run = hostrun::run_script(
        "var 39 30\nvar 755 1\nvar 10 1\n"
        "place radiomag \"RADIOMAG\"\ncycle 2\n"
        "remove radiomag\nplace radiomag \"RADIOMAG\"\n"
        "dump \"" + kept + "\"\ncycle\ndump \"" + kept_cycle + "\"\n"
        "unload radiomag\nplace radiomag \"RADIOMAG\"\n"
        "dump \"" + fresh + "\"\ncycle\ndump \"" + fresh_cycle + "\"\n");
    ASSERT_EQ(run.status, 0) << run.err;

    // Placed again: group 1 still shown, validity still known.
    json state = hostrun::read_state(kept);
    EXPECT_EQ(hostrun::element(state, "radiomag", 3).value("image_flags", 0u), 0x7u | kHidden);
    EXPECT_EQ(hostrun::element(state, "radiomag", 7).value("image_flags", 0u), 0x7u);
    state = hostrun::read_state(kept_cycle);
    EXPECT_TRUE(hostrun::element(state, "radiomag", 3).value("hidden", false));
    EXPECT_FALSE(hostrun::element(state, "radiomag", 7).value("hidden", true));
    EXPECT_EQ(num(hostrun::element(state, "radiomag", 8), "value"), 30.0 - 90.0);

    // Loaded again: group 0 shown at load; the selector at 1 switches at the
    // first update, and validity is unknown for that cycle.
    state = hostrun::read_state(fresh);
    EXPECT_EQ(hostrun::element(state, "radiomag", 3).value("image_flags", 0u), 0x7u);
    EXPECT_EQ(hostrun::element(state, "radiomag", 7).value("image_flags", 0u), 0x7u | kHidden);
    state = hostrun::read_state(fresh_cycle);
    EXPECT_FALSE(hostrun::element(state, "radiomag", 7).value("hidden", true));
    EXPECT_EQ(num(hostrun::element(state, "radiomag", 8), "value"), 0.0);
    EXPECT_EQ(num(hostrun::element(state, "radiomag", 10), "value"), 1.0);
}

}  // namespace
