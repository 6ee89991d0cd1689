// Needle directions of the torque, rpm and fuel-flow pairs and the vertical
// speed indicator through the panel host, at the dials' calibration points
// and at the values between them that show which way a needle turns.
//
// Every case sets the module's token to the value and a token the module
// must not read (the other engine's, or the readout's) to a decoy, so a
// needle bound to the wrong variable shows in every row.
#include "tests/gauges_engine/engine_cases.h"

#include <map>

namespace {

using engine_cases::after;
using engine_cases::toward;
using hostrun::json;

// Directions the instruments' descriptions give to a tenth of a degree.
constexpr double kStated = 0.06;
// Directions that are exactly a calibration point seen from the pivot.
constexpr double kExact = 1e-6;

// 777 is the value of no row below, so a needle that read the decoy token would fail the exact
// check of its value even where its direction came out right.
constexpr double kDecoy = 777.0;

struct NeedleCase {
    const char* module;
    double      value;      // of the needles' token
    int         order;      // drawing order of the needle: 2 main, 3 sub-dial
    double      degrees;    // direction shown, clockwise from 12 o'clock
    // Largest allowed distance either way, in degrees. A figure rounded to a tenth can be off by
    // 0.05, so kStated is just wide enough; kExact leaves room for floating-point rounding and
    // little more.
    double      tolerance;
    const char* where;
};

// Pivots and points as the instruments are calibrated.
constexpr PixPoint kTrq1Main = {150, 158}, kTrqSub = {146, 76};
constexpr PixPoint kRpmMain = {147, 149}, kRpmSub = {95, 107};
constexpr PixPoint kFf = {147, 141};
constexpr PixPoint kVs = {75, 72};

// Directions of the 0 marks, computed from pixels because a tenth of a degree is too coarse for
// kExact. From (146, 76) to (147, 98) is 1 right and 22 down, which gives about 177.4 degrees; the
// second torque dial's mark lies straight below the pivot, at 180.
const double kTrq1Sub0 = toward(kTrqSub, {147, 98});
const double kTrq2Sub0 = toward(kTrqSub, {146, 97});
const double kRpmMain0 = toward(kRpmMain, {146, 51});
const double kRpmSub0  = toward(kRpmSub, {96, 128});
const double kFf0      = toward(kFf, {62, 198});

// Rows midway between calibration points check the interpolation and the way round. At 1450 the
// first torque needle is halfway from 200 (56.3) to 2700 (301.6), so it shows 179.0. At 10 the
// first rpm sub-dial is halfway through 357.3 degrees clockwise from 177.3, so it shows about
// 355.9; going the short way it would show about 175.9, half a turn off.
const NeedleCase kCases[] = {
    /* module          value  order  degrees                              tolerance  where */
    {"corvan_trq1",       0,  2,     43.1,                                kStated,   "main on the 0 mark"},
    {"corvan_trq1",     200,  2,     56.3,                                kStated,   "main after the slow first 200"},
    {"corvan_trq1",    1450,  2,     179.0,                               kStated,   "main on the 50 mark at the bottom"},
    {"corvan_trq1",    2700,  2,     301.6,                               kStated,   "main on the 100 mark"},
    {"corvan_trq1",       0,  3,     kTrq1Sub0,                           kExact,    "sub-dial on its 0"},
    {"corvan_trq1",     500,  3,     after(kTrq1Sub0, 357.4 / 2),         kStated,   "sub-dial half a turn on, at its 5"},
    {"corvan_trq1",    1000,  3,     after(kTrq1Sub0, 357.4),             kStated,   "sub-dial one turn of 357.4"},
    {"corvan_trq2",       0,  2,     44.6,                                kStated,   "main at 0"},
    {"corvan_trq2",     200,  2,     47.0,                                kStated,   "main after the slow first 200"},
    {"corvan_trq2",    1450,  2,     174.0,                               kStated,   "main midway"},
    {"corvan_trq2",    2700,  2,     301.0,                               kStated,   "main at 2700"},
    {"corvan_trq2",       0,  3,     kTrq2Sub0,                           kExact,    "sub-dial on its 0"},
    {"corvan_trq2",     500,  3,     after(kTrq2Sub0, 352.2 / 2),         kStated,   "sub-dial half a turn on"},
    {"corvan_trq2",    1000,  3,     after(kTrq2Sub0, 352.2),             kStated,   "sub-dial one turn of 352.2"},

    {"corvan_rpm1",       0,  2,     kRpmMain0,                           kExact,    "main on the 0 graduation"},
    {"corvan_rpm1",      50,  2,     after(kRpmMain0, 127.0),             kStated,   "main 2.54 degrees per percent"},
    {"corvan_rpm1",     100,  2,     toward(kRpmMain, {53, 177}),         kExact,    "main on (53, 177)"},
    {"corvan_rpm1",       0,  3,     kRpmSub0,                            kExact,    "sub-dial on its 0"},
    {"corvan_rpm1",      10,  3,     after(kRpmSub0, (360 - 2.7) / 2),    kStated,   "sub-dial half a turn on: clockwise the long way"},
    {"corvan_rpm1",      20,  3,     after(kRpmSub0, -2.7),               kStated,   "sub-dial 2.7 short of a full turn"},
    {"corvan_rpm2",       0,  2,     kRpmMain0,                           kExact,    "main on the 0 graduation"},
    {"corvan_rpm2",     100,  2,     toward(kRpmMain, {53, 175}),         kExact,    "main on (53, 175)"},
    {"corvan_rpm2",       0,  3,     kRpmSub0,                            kExact,    "sub-dial on its 0"},
    {"corvan_rpm2",      10,  3,     after(kRpmSub0, (360 - 5.4) / 2),    kStated,   "sub-dial half a turn on: clockwise the long way"},
    {"corvan_rpm2",      20,  3,     after(kRpmSub0, -5.4),               kStated,   "sub-dial 5.4 short of a full turn"},

    {"corvan_ff1",        0,  2,     kFf0,                                kExact,    "on (62, 198), the 0 graduation"},
    {"corvan_ff1",      650,  2,     after(kFf0, 121.6),                  kStated,   "121.6 on from 0"},
    {"corvan_ff1",      650,  2,     360.0 - 2.3,                         kStated,   "2.3 short of 12 o'clock"},
    {"corvan_ff1",     1300,  2,     toward(kFf, {238, 192}),             kExact,    "on (238, 192), the end of the scale"},
    {"corvan_ff2",        0,  2,     kFf0,                                kExact,    "on (62, 198)"},
    {"corvan_ff2",      650,  2,     after(kFf0, 121.6),                  kStated,   "121.6 on from 0"},
    {"corvan_ff2",     1300,  2,     toward(kFf, {238, 192}),             kExact,    "on (238, 192)"},

    {"corvan_vs",     -6000,  2,     toward(kVs, {125, 64}),              kExact,    "upper arm of the bracket, just above 3 o'clock"},
    {"corvan_vs",     -3000,  2,     180.0 - 4.5,                         kStated,   "4.5 anticlockwise of 6 o'clock"},
    {"corvan_vs",         0,  2,     270.0,                               kExact,    "9 o'clock"},
    {"corvan_vs",      3000,  2,     4.7,                                 kStated,   "4.7 clockwise of 12 o'clock"},
    {"corvan_vs",      6000,  2,     toward(kVs, {123, 80}),              kExact,    "lower arm of the bracket, just below 3 o'clock"},
};

// Groups the rows by module, gives each module one host run with a step per row, then compares the
// dumped state of step i with row i. An ASSERT that fails ends the whole test, so the modules
// after it go unchecked, while a failed EXPECT lets the remaining rows run.
TEST(EngineAndVsNeedles, PointWhereTheCalibrationPutsThem)
{
    // The pointers refer to the static table, and rows keep their table order within a module,
    // which is what ties cases[i] to states[i] further down.
    std::map<std::string, std::vector<const NeedleCase*>> by_module;
    for (const NeedleCase& c : kCases) by_module[c.module].push_back(&c);
    // Catches a build that has been given no rows. A misspelt module name would add an entry and
    // show up here too.
    ASSERT_EQ(by_module.size(), std::size(engine_cases::kBuilds));

    for (const auto& [module, cases] : by_module) {
        const engine_cases::Build& b = engine_cases::build(module);
        std::vector<engine_cases::Step> steps;
        // Both tokens are set in each step before its cycle, so a row doesn't depend on variables
        // left over from the row before, though the gauge stays placed throughout the run.
        for (const NeedleCase* c : cases) steps.push_back({{{b.decoy_token, kDecoy}, {b.token, c->value}}});
        const std::vector<json> states = engine_cases::run_steps(module, "g", steps);
        ASSERT_EQ(states.size(), cases.size());

        for (size_t i = 0; i < cases.size(); ++i) {
            const NeedleCase& c = *cases[i];
            SCOPED_TRACE(module + " at " + engine_cases::number(c.value) + ", needle " +
                         std::to_string(c.order) + ": " + c.where);
            const json needle = hostrun::element(states[i], "g", c.order);
            ASSERT_EQ(needle.value("kind", ""), "Needle");
            // Exact equality is meant: number() writes 17 significant digits, enough for a double
            // to survive the round trip. The fallback -1 equals no value in the table, so an
            // absent field fails.
            EXPECT_EQ(needle.value("value", -1.0), c.value);
            // Subtracting through angle_diff keeps the comparison right across 12 o'clock: 359.99
            // against 0.01 counts as 0.02 apart, not 359.98.
            EXPECT_NEAR(engine_cases::angle_diff(needle.value("degrees", -1.0), c.degrees), 0.0, c.tolerance)
                << "shown " << needle.value("degrees", -1.0) << ", expected " << c.degrees;
            // The target must agree as well as the shown direction, so after the step's single
            // cycle the needle has to have arrived, not merely be on its way.
            EXPECT_NEAR(engine_cases::angle_diff(needle.value("target", -1.0), c.degrees), 0.0, c.tolerance);
        }
    }
}

}  // namespace
