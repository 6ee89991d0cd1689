// The element trees and mouse lists of the three flight instruments as the
// host installs them from the built module files: every element's kind,
// pictures, position, offset, parent, failure records, image flags, sources,
// callbacks and the settings of its kind, the calibration tables (with the
// directions the host works out for their points), and every mouse record.
// What the callbacks compute is checked through panelhost in the other tests.
#include "tests/common/element_rows.h"
#include "tests/gauges_flight/placed_gauge.h"

#include <string>
#include <utility>
#include <vector>

namespace {

// ---------------------------------------------------------- element rows

using rows::Calibration;
using rows::Failure;

// Places a fresh gauge for each call and hands it to the shared comparison, which has to run while
// `placed` is still in scope. The trace names the module in any mismatch. An ASSERT in this helper
// returns from the helper alone and not from the calling test, so code added to a test after this
// call would still run on a gauge that failed to place.
void expect_rows(const char* module, const char* gauge_name, const std::vector<rows::Row>& expected)
{
    SCOPED_TRACE(module);
    flight::PlacedGauge placed(module, gauge_name);
    ASSERT_NE(placed.gauge, nullptr);
    rows::expect_rows(*placed.gauge, expected);
}

// The dial of the airspeed indicator: knots, the point, its clock angle
// seen from the pointers' centre (90, 89).
const std::vector<Calibration> kKnots = {
    {0, {90, 0}, 0.0},      {60, {91, 15}, 0.8},     {80, {128, 26}, 31.1},  {100, {155, 51}, 59.7},
    {120, {163, 89}, 90.0}, {140, {153, 124}, 119.1}, {160, {129, 152}, 148.2}, {180, {108, 161}, 166.0},
    {200, {85, 164}, 183.8}, {250, {36, 137}, 228.4}, {300, {22, 107}, 255.2}, {350, {21, 73}, 283.1},
    {400, {36, 45}, 309.2}, {450, {61, 25}, 335.6},
};

// The same points with the speeds in 1/128 knot.
std::vector<Calibration> scaled(std::vector<Calibration> table, double factor)
{
    // Changes only the value of each point; positions and angles stay. With factor 128 the 60-knot
    // point becomes 7680 and the 450-knot point 57600. The table comes in by value, so kKnots
    // keeps its knots for the needles that use it unscaled.
    for (Calibration& c : table) c.value *= factor;
    return table;
}

// The five elements form one chain, each the child of the one before. Three needles share the
// dial's points, but only element 3, on token 63, takes them in 1/128 knot. Changing a point in
// kKnots therefore changes what is expected of all three.
TEST(FlightDefinitions, AirspeedIndicatorTree)
{
    const std::vector<Failure> dial = {{6, 1}, {3, 1}};
    expect_rows("airspeed", "450 KTS Airspeed Indicator", {
        /* order parent kind                   image   position   offset    flags  failures  tokens callbacks settings */
        {1, 0, ELEMENT_STATIC_IMAGE, 0x1000, {0, 0},    {0, 0},   0x5,  dial,     {},    {},     {}},
        {2, 1, ELEMENT_ICON,         0x1400, {110, 99}, {0, 0},   0x4,  {},       {0},   {true}, {0, 2}},
        {3, 2, ELEMENT_NEEDLE,       0x1200, {90, 89},  {5, 5},   0x87, {{3, 1}}, {63},  {true}, {6, 90, 0},
         scaled(kKnots, 128.0)},
        {4, 3, ELEMENT_NEEDLE,       0x1100, {90, 89},  {5, 5},   0x87, dial,     {61},  {true}, {6, 90, 0}, kKnots},
        {5, 4, ELEMENT_NEEDLE,       0x1300, {90, 89},  {-69, 6}, 0x7,  {},       {116}, {true}, {6, 30, 30}, kKnots},
    });
}

// Both text windows hang from element 4, so the chain forks there and continues to the needle
// through element 6. Parent numbers refer to the order column, so inserting an element means
// renumbering the later rows and the order constants in encalt_test.cpp.
TEST(FlightDefinitions, EncodingAltimeterTree)
{
    const std::vector<Failure> f = {{1, 1}, {19, 1}};
    const std::vector<double> text = {70, 35, 0xE3E3E3, 0, 0, 400, 1, 37, 5};
    // Angles run clockwise from 12 o'clock about the needle's position (153, 153). The 100-foot
    // point (220, 62) lies 67 right and 91 up, and atan(67/91) gives 36.4 degrees. The table ends
    // at 999 because the needle shows feet within the thousand: 1000 feet starts again at 0.
    const std::vector<Calibration> feet = {
        {0, {153, 48}, 0.0},     {100, {220, 62}, 36.4},  {200, {263, 119}, 72.8}, {300, {264, 190}, 108.4},
        {400, {223, 248}, 143.6}, {500, {157, 272}, 178.1}, {600, {90, 250}, 213.0}, {700, {46, 193}, 249.5},
        {800, {46, 122}, 286.2},  {900, {87, 64}, 323.4},  {999, {148, 41}, 357.4},
    };
    // Only the thousands drum lists token 74, yet encalt_test.cpp expects all three drums to
    // follow it, so a 0 in the tokens column does not mean a drum stands still. The strings have
    // -1 for an image.
    expect_rows("encalt", "Veltrane VXA-418 Encoding Altimeter", {
        /* order parent kind                   image   position     offset  flags failures tokens      callbacks            settings */
        {1, 0, ELEMENT_STATIC_IMAGE, 0x1000, {0, 0},     {0, 0}, 0x5, {}, {},        {},                  {}},
        {2, 1, ELEMENT_MOVING_IMAGE, 0x1100, {155, 75},  {0, 0}, 0x7, f,  {0, 0},    {true, true},        {5, 10, 0, 330}},
        {3, 2, ELEMENT_MOVING_IMAGE, 0x1200, {122, 82},  {0, 0}, 0x7, f,  {0, 74},   {true, true},        {0, 0, 0, 392}},
        {4, 3, ELEMENT_MOVING_IMAGE, 0x1300, {102, 82},  {0, 0}, 0x7, f,  {0, 0},    {true, true},        {0, 0, 0, 210}},
        {5, 4, ELEMENT_STRING,       -1,     {75, 195},  {0, 0}, 0x5, f,  {75, 0, 0}, {true},             text, {}, "MS Serif"},
        {6, 4, ELEMENT_STRING,       -1,     {160, 195}, {0, 0}, 0x5, f,  {76, 0, 0}, {true},             text, {}, "MS Serif"},
        {7, 6, ELEMENT_NEEDLE,       0x1001, {153, 153}, {5, 5}, 0x7, f,  {74},      {true},              {0, 153, 48}, feet},
    });
}

// Two branches hang from the carrier, element 2: elements 3 to 6 and 7 to 10. They repeat the same
// card, pointers and flag, and differ in image flags and in the double-bar picture, 0x1200 against
// 0x1260. A change to one branch usually needs its twin looked at.
TEST(FlightDefinitions, RadioMagneticIndicatorTree)
{
    const std::vector<Failure> card = {{20, 1}, {21, 1}, {11, 1}};
    // The scale is written as a float and then widened, giving about 1.58000004. A plain double
    // 1.58 is a different number and would not equal a value that had been stored as a float.
    const std::vector<double> texture = {0, 0, 1.0, double(1.58f), double(1.58f), 113, 76};
    const std::vector<double> pointer = {0, 139, 13};
    // The card window is 162 pixels square at (32, 80), so its middle is (32 + 81, 80 + 81) =
    // (113, 161), the same point the pointers turn about. Moving the card means moving all four
    // needles with it. The cards have no callbacks; token 81 stands alone in their third slot.
    expect_rows("radiomag", "RADIOMAG", {
        /* order parent kind                   image   position     offset      flags      failures   tokens      callbacks              settings */
        {1,  0, ELEMENT_STATIC_IMAGE, 0x1000, {0, 0},     {0, 0},     0x7,       {},        {},         {},                    {}},
        {2,  1, ELEMENT_ICON,         0x1300, {0, 0},     {0, 0},     0x7,       {{20, 2}}, {10},       {true},                {0, 1}},
        {3,  2, ELEMENT_SPRITE,       0x1100, {32, 80},   {113, 161}, 0x7,       card,      {0, 0, 81}, {false, false, false}, texture},
        {4,  3, ELEMENT_NEEDLE,       0x1250, {113, 161}, {70, 13},   0x83,      {{5, 1}},  {39},       {true},                pointer},
        {5,  4, ELEMENT_NEEDLE,       0x1200, {113, 161}, {70, 13},   0x7,       {{15, 1}}, {59},       {true},                pointer},
        {6,  5, ELEMENT_ICON,         0x1400, {38, 95},   {0, 0},     0x7,       {{21, 2}}, {755},      {true},                {0, 2}},
        {7,  2, ELEMENT_SPRITE,       0x1100, {32, 80},   {113, 161}, 0x2000007, card,      {0, 0, 81}, {false, false, false}, texture},
        {8,  7, ELEMENT_NEEDLE,       0x1250, {113, 161}, {70, 13},   0x87,      {{5, 1}},  {39},       {true},                pointer},
        {9,  8, ELEMENT_NEEDLE,       0x1260, {113, 161}, {70, 13},   0x87,      {{15, 1}}, {59},       {true},                pointer},
        {10, 9, ELEMENT_ICON,         0x1400, {38, 95},   {0, 0},     0x87,      {{21, 2}}, {755},      {true},                {0, 2}},
    });
}

// ------------------------------------------------------------ mouse lists

TEST(FlightDefinitions, MouseListsAsInstalled)
{
    using rows::kListEnds;
    using rows::kParentBegins;
    using rows::kParentEnds;
    struct Case {
        const char*              module;
        const char*              gauge_name;
        std::vector<std::string> rows;
    };
    // The knob halves meet without gap or overlap: 149 + 15 = 164 on the airspeed indicator, 245 +
    // 25 = 270 on the altimeter. Their records carry event 0 and a function, so the event numbers
    // a click sends are not visible here. The radio magnetic indicator has a single parent record
    // with a help number, no area and no children.
    const Case cases[] = {
        {"airspeed", "450 KTS Airspeed Indicator", {
            kParentBegins,
            "child (149, 149, 15, 31) cursor 2 help 0 flags 0x20200000 event 0 function",
            "child (164, 149, 15, 31) cursor 1 help 0 flags 0x20200000 event 0 function",
            kParentEnds, kListEnds}},
        {"encalt", "Veltrane VXA-418 Encoding Altimeter", {
            kParentBegins,
            "child (245, 245, 25, 50) cursor 2 help 0 flags 0x20200000 event 0 function",
            "child (270, 245, 25, 50) cursor 1 help 0 flags 0x20200000 event 0 function",
            kParentEnds, kListEnds}},
        {"radiomag", "RADIOMAG", {
            "parent (0, 0, 0, 0) cursor -1 help 43866 flags 0x0 event 0 no function",
            kParentEnds, kListEnds}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.module);
        flight::PlacedGauge placed(c.module, c.gauge_name);
        ASSERT_NE(placed.gauge, nullptr);
        // These checks come before the list is read, since mouse_rows is given the raw pointer. A
        // failure here ends the whole test, leaving the remaining modules unchecked.
        ASSERT_TRUE(placed.gauge->mouse_registered);
        ASSERT_NE(placed.gauge->mouse_list, nullptr);
        // Compares the number and order of the rows as well as their text, so an extra, missing or
        // swapped record fails, as does a misplaced end marker.
        EXPECT_EQ(rows::mouse_rows(placed.gauge->mouse_list), c.rows);
    }
}

}  // namespace
