// The airspeed indicator through the panel host: the built airspeed.gau run
// by the real panelhost, its state read back from the JSON dumps.
//
// Element orders (drawing order, from 1): 1 dial, 2 warning flag,
// 3 maximum-speed pointer, 4 airspeed pointer, 5 speed-reference marker.
#include "tests/gauges_autopilot/host_run.h"
#include "tests/gauges_flight/knob_halves.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using hostrun::json;

const std::string kPlace = "place airspeed \"450 KTS Airspeed Indicator\" as ias\n";

constexpr int kFlag = 2, kMaxSpeed = 3, kAirspeed = 4, kMarker = 5;

constexpr int kFlagHidden = 0x1400, kFlagShown = 0x1403;

// Directions of the dial's marks, clockwise from 12 o'clock as seen from the
// pointers' centre (90, 89).
constexpr double kAt0 = 0.0, kAt120 = 90.0, kAt200 = 183.8, kAt300 = 255.2, kAt350 = 283.1,
                 kAt400 = 309.2, kAt450 = 335.6;

double num(const json& element, const char* field)
{
    return element.contains(field) && element[field].is_number() ? element[field].get<double>() : NAN;
}

// A pointer's value (the callback's result) and the direction it asks for.
void expect_pointer(const json& state, int order, double value, double degrees)
{
    const json pointer = hostrun::element(state, "ias", order);
    EXPECT_EQ(num(pointer, "value"), value) << "element " << order;
    EXPECT_NEAR(num(pointer, "target"), degrees, 0.1) << "element " << order;
}

void expect_flag(const json& state, bool shown)
{
    const json flag = hostrun::element(state, "ias", kFlag);
    EXPECT_EQ(num(flag, "picture"), shown ? 1 : 0);
    EXPECT_EQ(num(flag, "shown"), shown ? kFlagShown : kFlagHidden);
}

// ------------------------------------------------------------------ power

struct PowerCase {
    const char* name;
    const char* sources;   // script lines setting tokens 364, 566, 576
    bool        powered;
};

const PowerCase kPowerCases[] = {
    {"never_set",       "",                                   false},
    {"all_off",         "var 364 0\nvar 566 0\nvar 576 0\n",  false},
    {"minus_zero",      "var 364 -0\nvar 566 -0\nvar 576 -0\n", false},
    {"source_364_on",   "var 364 1\n",                        true},
    {"source_566_on",   "var 566 1\n",                        true},
    {"source_576_on",   "var 576 1\n",                        true},
    {"negative_source", "var 576 -28\n",                      true},
    {"tiny_source",     "var 566 1e-300\n",                   true},
};

// Airspeed 200 knots, maximum speed 400 knots (51200), reference 120 knots,
// one cycle from placement.  Without power the airspeed pointer falls to 0,
// the maximum-speed pointer, which remembers nothing yet, parks at 350
// knots, the flag shows, and the marker still follows its token.
TEST(AirspeedIndicator, PowerDecidesFlagAndPointers)
{
    for (const PowerCase& c : kPowerCases) {
        SCOPED_TRACE(c.name);
        const json state = hostrun::run_state(kPlace + c.sources +
                                              "var 61 200\nvar 63 51200\nvar 116 120\ncycle\ndump\n");
        expect_flag(state, !c.powered);
        if (c.powered) {
            expect_pointer(state, kAirspeed, 200, kAt200);
            expect_pointer(state, kMaxSpeed, 51200, kAt400);
        } else {
            expect_pointer(state, kAirspeed, 0, kAt0);
            expect_pointer(state, kMaxSpeed, 44800, kAt350);
        }
        expect_pointer(state, kMarker, 120, kAt120);
    }
}

// The power step runs before the elements of the same cycle: the cycle in
// which power goes shows the flag and the fallen pointer at once.
TEST(AirspeedIndicator, PowerLossShowsInTheSameCycle)
{
    const std::string powered = hostrun::scratch("powered");
    const json state = hostrun::run_state(kPlace +
        "var 364 1\nvar 61 300\ncycle\ndump \"" + powered + "\"\n"
        "var 364 0\ncycle\ndump\n");
    const json before = hostrun::read_state(powered);
    expect_flag(before, false);
    expect_pointer(before, kAirspeed, 300, kAt300);
    expect_flag(state, true);
    expect_pointer(state, kAirspeed, 0, kAt0);
}

// ------------------------------------------------- maximum-speed memory

// One cycle: the lines before it and what the maximum-speed pointer shows.
struct MemoryStep {
    std::string lines;
    double      value;
    double      degrees;
};

// The pointer follows token 63 while powered, freezes at its last powered
// value without power, parks at 350 knots when what it remembers is exactly
// 0, and keeps its memory when the gauge is removed and placed again.
TEST(AirspeedIndicator, MaximumSpeedMemory)
{
    const std::vector<MemoryStep> steps = {
        {"var 364 1\nvar 63 51200\n",          51200, kAt400},
        {"var 364 0\nvar 63 38400\n",          51200, kAt400},  // frozen
        {"var 566 1\n",                        38400, kAt300},  // another source powers it
        {"var 566 0\nvar 63 57600\n",          38400, kAt300},
        {"var 364 1\nvar 63 0\n",              0,     kAt0},
        {"var 364 0\n",                        44800, kAt350},  // 0 remembered: parks
        {"var 364 1\nvar 63 25600\n",          25600, kAt200},
        {"remove ias\n" + kPlace + "var 364 0\n", 25600, kAt200},  // memory outlives kill
    };
    std::string script = kPlace;
    std::vector<std::string> dumps;
    for (const MemoryStep& step : steps) {
        dumps.push_back(hostrun::scratch("step" + std::to_string(dumps.size())));
        script += step.lines + "cycle\ndump \"" + dumps.back() + "\"\n";
    }
    hostrun::Run run = hostrun::run_script(script);
    ASSERT_EQ(run.status, 0) << run.err;
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i + 1));
        expect_pointer(hostrun::read_state(dumps[i]), kMaxSpeed, steps[i].value, steps[i].degrees);
    }
}

// ------------------------------------------------------------------ limits

// One value on one pointer's token, powered or not, and what the pointer
// shows: the three are limited from above only, and exactly at the limit
// the value passes unchanged.
struct LimitCase {
    const char* name;
    int         token;
    const char* value;
    bool        powered;
    int         order;
    double      shown;
    double      degrees;
};

const LimitCase kLimitCases[] = {
    /* name                    token  value     powered  pointer    shown   degrees */
    {"airspeed_500",           61,    "500",    true,    kAirspeed, 450,    kAt450},
    {"airspeed_450",           61,    "450",    true,    kAirspeed, 450,    kAt450},
    {"airspeed_450_5",         61,    "450.5",  true,    kAirspeed, 450,    kAt450},
    {"airspeed_inf",           61,    "inf",    true,    kAirspeed, 450,    kAt450},
    {"airspeed_below_scale",   61,    "-20",    true,    kAirspeed, -20,    kAt0},
    {"max_speed_60000",        63,    "60000",  true,    kMaxSpeed, 57600,  kAt450},
    {"max_speed_57600",        63,    "57600",  true,    kMaxSpeed, 57600,  kAt450},
    {"marker_500_unpowered",   116,   "500",    false,   kMarker,   450,    kAt450},
    {"marker_450",             116,   "450",    true,    kMarker,   450,    kAt450},
    {"marker_below_scale",     116,   "-10",    false,   kMarker,   -10,    kAt0},
};

TEST(AirspeedIndicator, PointerLimits)
{
    for (const LimitCase& c : kLimitCases) {
        SCOPED_TRACE(c.name);
        const json state = hostrun::run_state(kPlace + (c.powered ? "var 364 1\n" : "") + "var " +
                                              std::to_string(c.token) + " " + c.value + "\ncycle\ndump\n");
        expect_pointer(state, c.order, c.shown, c.degrees);
    }
}

// A limited maximum speed is what the pointer remembers: 60000 shows and
// stays at 57600 when power goes.
TEST(AirspeedIndicator, LimitedMaximumSpeedIsRemembered)
{
    const json state = hostrun::run_state(kPlace +
        "var 364 1\nvar 63 60000\ncycle\nvar 364 0\ncycle\ndump\n");
    expect_flag(state, true);
    expect_pointer(state, kMaxSpeed, 57600, kAt450);
}

// ------------------------------------------------------- speed reference

constexpr uint32_t kSetReference = 66037;
const knob::Box kLowerHalf = {149, 149, 15, 31};
const knob::Box kRaiseHalf = {164, 149, 15, 31};

struct ReferenceCase {
    const char* reference;  // token 116 as the script writes it
    bool        raise;      // right half (else left half)
    bool        sends;
    int64_t     value;      // the reference asked for
};

const ReferenceCase kReferenceCases[] = {
    /* token 116  raise   sends  value */
    {"440",       true,   true,  450},
    {"441",       true,   false, 0},    // 451 would pass the top of the scale
    {"10",        false,  true,  0},
    {"9",         false,  false, 0},    // -1 would pass the bottom
    {"447.6",     false,  true,  437},  // truncated before the step
    {"447.6",     true,   false, 0},
    {"9.9",       false,  false, 0},
    {"-0.5",      true,   true,  10},   // truncates to 0
    {"nan",       true,   true,  10},   // no number counts as 0
    {"nan",       false,  false, 0},
    {"inf",       true,   false, 0},
    {"-inf",      false,  false, 0},
};

// Each click reads the host's reference afresh and asks for 10 knots more
// or less through event 66037, within 0 and 450.
TEST(AirspeedIndicator, ReferenceKnobSteps)
{
    std::string script = kPlace;
    for (const ReferenceCase& c : kReferenceCases)
        script += std::string("var 116 ") + c.reference + "\nclick ias " + (c.raise ? "171" : "156") +
                  " 164\ncycle\n";
    const json state = hostrun::run_state(script + "dump\n");
    for (size_t i = 0; i < std::size(kReferenceCases); ++i) {
        const ReferenceCase& c = kReferenceCases[i];
        SCOPED_TRACE(std::string(c.raise ? "raise from " : "lower from ") + c.reference);
        const std::vector<hostrun::Event> sent = hostrun::events_at(state, i);
        if (!c.sends) {
            EXPECT_TRUE(sent.empty());
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, kSetReference);
        EXPECT_EQ(sent[0].value, c.value);
        EXPECT_EQ(sent[0].gauge, "ias");
    }
}

// Held down, a half repeats once per cycle from the reference the host now
// reports, and stops at the end of the scale; the marker follows.
TEST(AirspeedIndicator, HeldReferenceKnobStopsAtTheScaleEnds)
{
    struct { const char* start; const char* point; std::vector<int64_t> asked; double marker, degrees; } cases[] = {
        {"420", "171 164", {430, 440, 450}, 450, kAt450},
        {"30",  "156 164", {20, 10, 0},     0,   kAt0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("from ") + c.start);
        const json state = hostrun::run_state(kPlace + "var 116 " + c.start + "\ncycle\nclick ias " +
                                              c.point + " hold 5\ncycle 5\ndump\n");
        std::vector<int64_t> asked;
        for (const hostrun::Event& e : hostrun::events(state)) {
            EXPECT_EQ(e.id, kSetReference);
            asked.push_back(e.value);
        }
        EXPECT_EQ(asked, c.asked);
        expect_pointer(state, kMarker, c.marker, c.degrees);
    }
}

// The knob's halves at their edges: x 149 to 163 lowers, 164 to 178 raises,
// y 149 to 179.
TEST(AirspeedIndicator, ReferenceKnobHalvesAtTheirEdges)
{
    knob::check_edges(kPlace, "ias", "var 116 200\n", kLowerHalf, kRaiseHalf, {kSetReference, 190},
                      {kSetReference, 210}, 181, 181);
}

// ------------------------------------------------------------ the gauge

TEST(AirspeedIndicator, PlacesAsRoutineGauge)
{
    const json state = hostrun::run_state(kPlace + "cycle\ndump\n");
    const json gauge = hostrun::gauge(state, "ias");
    EXPECT_EQ(gauge.value("version", 0), 610);
    EXPECT_EQ(gauge["size"], json::array({181, 181}));
    const char* kinds[] = {"StaticImage", "Icon", "Needle", "Needle", "Needle"};
    ASSERT_EQ(gauge["elements"].size(), 5u);
    for (int order = 1; order <= 5; ++order)
        EXPECT_EQ(hostrun::element(state, "ias", order).value("kind", ""), kinds[order - 1]) << order;
}

}  // namespace
