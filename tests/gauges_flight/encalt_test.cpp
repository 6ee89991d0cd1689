// The encoding altimeter through the panel host: the built encalt.gau run by
// the real panelhost, its state read back from the JSON dumps.
//
// Element orders (drawing order, from 1): 1 dial, 2 hundreds drum,
// 3 thousands drum, 4 ten-thousands drum, 5 millibar window, 6 inch window,
// 7 needle.
#include "tests/gauges_autopilot/host_run.h"
#include "tests/gauges_flight/knob_halves.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using hostrun::json;

const std::string kPlace = "place encalt \"Veltrane VXA-418 Encoding Altimeter\" as alt\n";

constexpr int kHundreds = 2, kThousands = 3, kTenThousands = 4, kMillibars = 5, kInches = 6,
              kNeedle = 7;

double num(const json& element, const char* field)
{
    return element.contains(field) && element[field].is_number() ? element[field].get<double>() : NAN;
}

// ------------------------------------------------------------ altitudes

// What the four altitude callbacks return for one value of token 74.
struct AltitudeCase {
    const char* altitude;   // token 74 as the script writes it
    int         needle;     // feet within the thousand
    int         ten_thousands, thousands, hundreds;  // strip pixels
};

const AltitudeCase kAltitudes[] = {
    /* token 74      needle  10000s 1000s  100s */
    {"-2000",        10,     210,   342,   17},   // held at -990
    {"-100",         900,    210,   372,   283},  // minus cell from -100 down
    {"-99",          901,    209,   372,   284},
    {"-50",          950,    193,   372,   299},
    {"0",            0,      176,   372,   313},
    {"99",           99,     176,   372,   284},
    {"950",          950,    176,   355,   29},
    {"999",          999,    176,   339,   14},
    {"1000",         0,      176,   337,   313},
    {"9999",         999,    143,   24,    14},
    {"10000",        0,      141,   372,   313},
    {"12345",        345,    141,   302,   210},
    {"49999",        999,    3,     24,    14},
    {"60000",        999,    3,     24,    14},   // held at 49999
    // Fractions truncate toward zero.
    {"12345.9",      345,    141,   302,   210},
    {"-0.5",         0,      176,   372,   313},
    {"-0",           0,      176,   372,   313},
    // Below zero the needle turns backwards from 0 and the drums show the
    // magnitude.
    {"-10",          990,    179,   372,   311},
    {"-199",         801,    210,   372,   254},
    // 99 feet into a roll: 33 pixels on the 35-pixel drums, 29 on the
    // hundreds drum.
    {"1099",         99,     176,   337,   284},
    {"1999",         999,    176,   304,   14},
    {"19999",        999,    108,   24,    14},
    // No number at all, and numbers beyond 32 bits: NaN counts as 0 feet,
    // the rest show at the nearest limit.
    {"nan",          0,      176,   372,   313},
    {"inf",          999,    3,     24,    14},
    {"-inf",         10,     210,   342,   17},
    {"1e12",         999,    3,     24,    14},
    {"-1e12",        10,     210,   342,   17},
};

TEST(EncodingAltimeter, AltitudeTableDrivesNeedleAndDrums)
{
    std::string script = kPlace;
    std::vector<std::string> dumps;
    for (const AltitudeCase& c : kAltitudes) {
        dumps.push_back(hostrun::scratch("state" + std::to_string(dumps.size())));
        script += std::string("var 74 ") + c.altitude + "\ncycle\ndump \"" + dumps.back() + "\"\n";
    }
    hostrun::Run run = hostrun::run_script(script);
    ASSERT_EQ(run.status, 0) << run.err;

    for (size_t i = 0; i < dumps.size(); ++i) {
        const AltitudeCase& c = kAltitudes[i];
        SCOPED_TRACE(std::string("altitude ") + c.altitude);
        const json state = hostrun::read_state(dumps[i]);
        EXPECT_EQ(num(hostrun::element(state, "alt", kNeedle), "value"), c.needle);
        EXPECT_EQ(num(hostrun::element(state, "alt", kTenThousands), "y"), c.ten_thousands);
        EXPECT_EQ(num(hostrun::element(state, "alt", kThousands), "y"), c.thousands);
        EXPECT_EQ(num(hostrun::element(state, "alt", kHundreds), "y"), c.hundreds);
        // The strips never move sideways: the hundreds drum stays at the
        // start of its x range, the narrow drums at their single position.
        EXPECT_EQ(num(hostrun::element(state, "alt", kHundreds), "x"), 5.0);
        EXPECT_EQ(num(hostrun::element(state, "alt", kThousands), "x"), 0.0);
        EXPECT_EQ(num(hostrun::element(state, "alt", kTenThousands), "x"), 0.0);
    }
}

// The needle's direction follows its calibration: 500 feet points at
// (157, 272), 178.1 degrees; 999 feet at (148, 41), 357.4 degrees.
TEST(EncodingAltimeter, NeedlePointsAtItsCalibrationPoints)
{
    struct { const char* altitude; double degrees; } cases[] = {
        {"0", 0.0}, {"500", 178.1}, {"1500", 178.1}, {"999", 357.4}, {"-500", 178.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("altitude ") + c.altitude);
        const json state = hostrun::run_state(kPlace + "var 74 " + c.altitude + "\ncycle\ndump\n");
        const json needle = hostrun::element(state, "alt", kNeedle);
        EXPECT_NEAR(num(needle, "target"), c.degrees, 0.1);
        EXPECT_NEAR(num(needle, "degrees"), c.degrees, 0.1);  // no turn limit
    }
}

// --------------------------------------------------------- pressure windows

struct PressureCase {
    const char* millibars;   // token 75
    const char* inches;      // token 76
    const char* mb_text;
    const char* in_text;
};

const PressureCase kPressures[] = {
    /* token 75   token 76   millibar window  inch window */
    {"1013.9",    "29.92",   "1013",          "29.92"},
    {"950",       "29.925",  " 950",          "29.92"},   // truncated, not rounded
    {"1013.25",   "30.01",   "1013",          "30.01"},
    {"0",         "0",       "   0",          "00.00"},
    {"nan",       "nan",     "   0",          "00.00"},   // no number shows as zero
};

TEST(EncodingAltimeter, PressureWindowsShowMillibarsAndInches)
{
    for (const PressureCase& c : kPressures) {
        SCOPED_TRACE(std::string("pressure ") + c.millibars + " mb, " + c.inches + " inHg");
        const json state = hostrun::run_state(kPlace + "var 75 " + c.millibars + "\nvar 76 " + c.inches +
                                              "\ncycle\ndump\n");
        EXPECT_EQ(hostrun::element(state, "alt", kMillibars).value("text", "?"), c.mb_text);
        EXPECT_EQ(hostrun::element(state, "alt", kInches).value("text", "?"), c.in_text);
    }
}

// ------------------------------------------------------------ pressure knob

constexpr uint32_t kPressureUp = 65883, kPressureDown = 65884;

// The knob asks the host to step the setting; the windows show what the
// host then reports, in inches and in millibars.
TEST(EncodingAltimeter, KnobStepsThePressureSettingEndToEnd)
{
    const std::string after_up = hostrun::scratch("up"), after_down = hostrun::scratch("down");
    const json state = hostrun::run_state(kPlace +
        "var 76 29.92\nvar 75 1013.2\ncycle\n"
        "click alt 280 270\ncycle\ndump \"" + after_up + "\"\n"       // right half: up
        "click alt 255 270\ncycle\n"
        "click alt 255 270\ncycle\ndump \"" + after_down + "\"\n"     // left half twice: down
        "dump\n");

    const json up = hostrun::read_state(after_up);
    EXPECT_EQ(hostrun::element(up, "alt", kInches).value("text", "?"), "29.93");
    EXPECT_EQ(hostrun::element(up, "alt", kMillibars).value("text", "?"), "1013");  // 29.93 inHg
    const json down = hostrun::read_state(after_down);
    EXPECT_EQ(hostrun::element(down, "alt", kInches).value("text", "?"), "29.91");

    const std::vector<hostrun::Event> sent = hostrun::events(state);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].id, kPressureUp);
    EXPECT_EQ(sent[1].id, kPressureDown);
    EXPECT_EQ(sent[2].id, kPressureDown);
    for (const hostrun::Event& e : sent) {
        EXPECT_EQ(e.value, 1);
        EXPECT_EQ(e.gauge, "alt");
    }
}

// Held down, a half repeats once per cycle, with no limit of the gauge's own:
// from 31.00 inches ten cycles up reach 31.11 and 1053 millibars.
TEST(EncodingAltimeter, HeldKnobRepeatsWithoutLimit)
{
    const json state = hostrun::run_state(kPlace +
        "var 76 31.00\ncycle\nclick alt 294 294 hold 10\ncycle 10\ndump\n");
    EXPECT_EQ(hostrun::events(state).size(), 11u);
    for (const hostrun::Event& e : hostrun::events(state)) EXPECT_EQ(e.id, kPressureUp);
    EXPECT_EQ(hostrun::element(state, "alt", kInches).value("text", "?"), "31.11");
    EXPECT_EQ(hostrun::element(state, "alt", kMillibars).value("text", "?"), "1053");
}

// The knob's two halves at their edges: x 245 to 269 lowers, 270 to 294
// raises, y 245 to 294.
TEST(EncodingAltimeter, KnobHalvesAtTheirEdges)
{
    knob::check_edges(kPlace, "alt", "", {245, 245, 25, 50}, {270, 245, 25, 50}, {kPressureDown, 1},
                      {kPressureUp, 1}, 311, 311);
}

// ------------------------------------------------------------ the gauge

// A routine gauge whose element list holds the root alone; installed at the
// dial's size, and placed again after removal it works as before.
TEST(EncodingAltimeter, PlacesAsRoutineGaugeAndPlacesAgain)
{
    const json state = hostrun::run_state(kPlace +
        "var 74 12345\ncycle\nremove alt\n" + kPlace + "cycle\ndump\n");
    const json gauge = hostrun::gauge(state, "alt");
    EXPECT_EQ(gauge.value("version", 0), 610);
    EXPECT_EQ(gauge.value("name", ""), "Veltrane VXA-418 Encoding Altimeter");
    EXPECT_EQ(gauge["size"], json::array({311, 311}));
    ASSERT_EQ(gauge["elements"].size(), 7u);
    const char* kinds[] = {"StaticImage", "MovingImage", "MovingImage", "MovingImage",
                           "StringElement", "StringElement", "Needle"};
    for (int order = 1; order <= 7; ++order)
        EXPECT_EQ(hostrun::element(state, "alt", order).value("kind", ""), kinds[order - 1]) << order;
    EXPECT_EQ(num(hostrun::element(state, "alt", kNeedle), "value"), 345);
    EXPECT_EQ(num(hostrun::element(state, "alt", kHundreds), "y"), 210);
}

}  // namespace
