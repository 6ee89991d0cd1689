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

using flight::hex;

// ---------------------------------------------------------- element rows

using rows::Failure;
using rows::Settings;
using rows::failures_of;
using rows::settings_of;
using rows::xy;

struct Calibration { double value; PixPoint point; double clock_degrees; };

struct Row {
    int                      order;      // drawing order, from 1
    int                      parent;     // order of the parent, 0 for the root
    ElementKind              kind;
    int32_t                  image;
    PixPoint                 position, offset;
    uint32_t                 image_flags;
    std::vector<Failure>     failures;   // before the end record
    std::vector<int32_t>     tokens;     // source of each channel
    std::vector<bool>        callbacks;  // whether each channel has a callback
    // The settings of the kind, in this order:
    //   Needle        max degrees per tick, reference point x, y
    //   Icon          switch mode, image count
    //   MovingImage   x min, x max, y min, y max
    //   Sprite        x, y and rotation scales, texture scale x, y, texture point x, y
    //   StringElement box width, height, fore, back and highlight colours,
    //                 font weight, character set, the two text settings
    std::vector<double>      settings;
    std::vector<Calibration> table = {};  // Needle: its nonlinearity table
    const char*              font  = nullptr;  // StringElement
};

void expect_rows(const char* module, const char* gauge_name, const std::vector<Row>& rows)
{
    flight::PlacedGauge placed(module, gauge_name);
    ASSERT_NE(placed.gauge, nullptr);
    const auto& elements = placed.gauge->elements;
    ASSERT_EQ(elements.size(), rows.size());
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(module) + " element " + std::to_string(row.order));
        const HostElement& rec = *elements[size_t(row.order - 1)];
        const ElementHeader& e = *rec.element;
        EXPECT_EQ(rec.parent != nullptr ? rec.parent->order : 0, row.parent);
        EXPECT_EQ(e.kind, uint32_t(row.kind));
        EXPECT_EQ(e.image, row.image) << hex(e.image);
        EXPECT_EQ(xy(e.position), xy(row.position));
        EXPECT_EQ(xy(e.offset), xy(row.offset));
        EXPECT_EQ(e.image_flags, row.image_flags) << hex(e.image_flags);
        EXPECT_EQ(failures_of(e), row.failures);
        const Settings s = settings_of(e);
        EXPECT_EQ(s.tokens, row.tokens);
        EXPECT_EQ(s.callbacks, row.callbacks);
        EXPECT_EQ(s.settings, row.settings);
        if (row.kind == ELEMENT_STRING) {
            EXPECT_STREQ(reinterpret_cast<const StringElement&>(e).font, row.font);
        }
        if (row.kind != ELEMENT_NEEDLE) continue;

        const auto& needle = reinterpret_cast<const Needle&>(e);
        ASSERT_EQ(needle.nonlinearity_count, row.table.size());
        ASSERT_EQ(needle.nonlinearity == nullptr, row.table.empty());
        for (size_t k = 0; k < row.table.size(); ++k) {
            SCOPED_TRACE("table entry " + std::to_string(k + 1));
            EXPECT_EQ(needle.nonlinearity[k].value, row.table[k].value);
            EXPECT_EQ(xy(needle.nonlinearity[k].point), xy(row.table[k].point));
            EXPECT_NEAR(needle.nonlinearity[k].degrees, row.table[k].clock_degrees, 0.05);
        }
    }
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
    for (Calibration& c : table) c.value *= factor;
    return table;
}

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

TEST(FlightDefinitions, EncodingAltimeterTree)
{
    const std::vector<Failure> f = {{1, 1}, {19, 1}};
    const std::vector<double> text = {70, 35, 0xE3E3E3, 0, 0, 400, 1, 37, 5};
    const std::vector<Calibration> feet = {
        {0, {153, 48}, 0.0},     {100, {220, 62}, 36.4},  {200, {263, 119}, 72.8}, {300, {264, 190}, 108.4},
        {400, {223, 248}, 143.6}, {500, {157, 272}, 178.1}, {600, {90, 250}, 213.0}, {700, {46, 193}, 249.5},
        {800, {46, 122}, 286.2},  {900, {87, 64}, 323.4},  {999, {148, 41}, 357.4},
    };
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

TEST(FlightDefinitions, RadioMagneticIndicatorTree)
{
    const std::vector<Failure> card = {{20, 1}, {21, 1}, {11, 1}};
    const std::vector<double> texture = {0, 0, 1.0, double(1.58f), double(1.58f), 113, 76};
    const std::vector<double> pointer = {0, 139, 13};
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

struct MouseRow {
    uint32_t kind;
    PixBox   box;
    int32_t  cursor;
    uint32_t help_id, mouse_flags, event;
    bool     function;
};

const MouseRow kParentBegin = {MOUSE_PARENT,     {0, 0, 0, 0}, -1, 0, 0, 0, false};
const MouseRow kParentEnd   = {MOUSE_END_PARENT, {0, 0, 0, 0}, -1, 0, 0, 0, false};
const MouseRow kListEnd     = {MOUSE_END_LIST,   {0, 0, 0, 0}, -1, 0, 0, 0, false};

struct MouseCase {
    const char*           module;
    const char*           gauge_name;
    std::vector<MouseRow> rows;
};

TEST(FlightDefinitions, MouseListsAsInstalled)
{
    const MouseCase cases[] = {
        {"airspeed", "450 KTS Airspeed Indicator", {
            kParentBegin,
            {MOUSE_CHILD, {149, 149, 15, 31}, 2, 0, 0x20200000, 0, true},
            {MOUSE_CHILD, {164, 149, 15, 31}, 1, 0, 0x20200000, 0, true},
            kParentEnd, kListEnd}},
        {"encalt", "Veltrane VXA-418 Encoding Altimeter", {
            kParentBegin,
            {MOUSE_CHILD, {245, 245, 25, 50}, 2, 0, 0x20200000, 0, true},
            {MOUSE_CHILD, {270, 245, 25, 50}, 1, 0, 0x20200000, 0, true},
            kParentEnd, kListEnd}},
        {"radiomag", "RADIOMAG", {
            {MOUSE_PARENT, {0, 0, 0, 0}, -1, 43866, 0, 0, false},
            kParentEnd, kListEnd}},
    };
    for (const MouseCase& c : cases) {
        SCOPED_TRACE(c.module);
        flight::PlacedGauge placed(c.module, c.gauge_name);
        ASSERT_NE(placed.gauge, nullptr);
        ASSERT_TRUE(placed.gauge->mouse_registered);
        const MouseRect* list = placed.gauge->mouse_list;
        ASSERT_NE(list, nullptr);
        for (size_t k = 0; k < c.rows.size(); ++k) {
            SCOPED_TRACE("record " + std::to_string(k + 1));
            const MouseRect& r = list[k];
            const MouseRow& want = c.rows[k];
            EXPECT_EQ(r.kind, want.kind);
            EXPECT_EQ(std::vector<int32_t>({r.box.x, r.box.y, r.box.width, r.box.height}),
                      std::vector<int32_t>({want.box.x, want.box.y, want.box.width, want.box.height}));
            EXPECT_EQ(r.cursor, want.cursor);
            EXPECT_EQ(r.help_id, want.help_id);
            EXPECT_EQ(r.mouse_flags, want.mouse_flags) << hex(r.mouse_flags);
            EXPECT_EQ(r.event, want.event);
            EXPECT_EQ(r.function != nullptr, want.function);
            EXPECT_EQ(r.reserved, 0u);
            if (r.kind == MOUSE_END_LIST) break;
        }
    }
}

}  // namespace
