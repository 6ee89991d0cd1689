// Encoding altimeter, a routine gauge.
//
// One altitude (token 74, feet), worked out once per update into whole feet,
// drives a needle that turns once per thousand feet and three rolling drums
// (ten-thousands, thousands, hundreds).  Two text windows show the pressure
// setting in millibars (token 75) and inches of mercury (token 76); the knob
// at the lower right asks the host to raise or lower it.
#include "flight/encalt.h"
#include "runtime/host_vars.h"
#include "runtime/routine.h"
#include "runtime/tables.h"

#include <array>
#include <cstdio>

namespace {

// ------------------------------------------------------------ module state
// One set per loaded module, shared by every instance of the gauge and kept
// across kill and install.

int32_t   altitude_feet   = 0;              // whole feet, within -990 and 49999
ModuleVar altitude_source = {.token = host_var::kAltitude};  // refreshed by the update routine

// Altitude step, before the element update.
void altitude_step()
{
    routine::lookup(altitude_source);
    altitude_feet = encalt::altitude_feet_of(altitude_source.value);
}

// ------------------------------------------------------------- callbacks
// The drum and needle callbacks work from altitude_feet; their variables
// are the host's.

double hundreds_x(ModuleVar* /*var*/)        { return 5.0; }  // start of its x range
double narrow_x(ModuleVar* /*var*/)          { return 1.0; }  // x range is empty
double hundreds_y(ModuleVar* /*var*/)        { return encalt::hundreds_row(altitude_feet); }
double thousands_y(ModuleVar* /*var*/)       { return encalt::thousands_row(altitude_feet); }
double ten_thousands_y(ModuleVar* /*var*/)   { return encalt::ten_thousands_row(altitude_feet); }
double needle_value(ModuleVar* /*var*/)      { return encalt::needle_feet(altitude_feet); }

extern StringElement millibar_window;
extern StringElement inch_window;

// Text is written only into a buffer the host has given, never beyond its size.
bool has_buffer(const StringElement& element)
{
    return element.text != nullptr && element.text_size != 0;
}

// Millibars, whole, right-aligned in four places.
double millibar_text(double millibars)
{
    if (has_buffer(millibar_window))
        std::snprintf(millibar_window.text, millibar_window.text_size, "%4ld",
                      static_cast<long>(trunc_to_i32(millibars)));
    return millibars;
}

// Inches of mercury with two decimals, truncated.  A setting of whole
// hundredths is a binary double a hair below or above its decimal, and its
// product with 100 can land just under the whole number (32.05 * 100 is
// 3204.9999999999995).  The product is nudged away from zero by a relative
// amount far below a hundredth (1e-12, about 3e-9 hundredths at 34 inches),
// so the window truncates the setting as the pilot set it, and every value
// that is not that close to a hundredth truncates as before.
constexpr double kHundredthsNudge = 1.0 + 1e-12;

double inch_text(double inches)
{
    const int32_t hundredths = trunc_to_i32(inches * 100.0 * kHundredthsNudge);
    if (has_buffer(inch_window))
        std::snprintf(inch_window.text, inch_window.text_size, "%02d.%02d", hundredths / 100,
                      hundredths % 100);
    return inches;
}

// Knob halves: one step per click event; the host keeps the setting.
int32_t pressure_up(PixPoint* /*point*/, uint32_t /*mouse_flags*/)
{
    routine::send_event(encalt::kPressureUp, 1u);
    return 0;
}
int32_t pressure_down(PixPoint* /*point*/, uint32_t /*mouse_flags*/)
{
    routine::send_event(encalt::kPressureDown, 1u);
    return 0;
}

// --------------------------------------------------------------- elements

std::array<NonlinearityEntry, 11> needle_table = tables::nonlinearity(encalt::kNeedleTable);

// Every element but the dial shares one failure list.
const FailureRecord kElementFailures[] = {{1, 1, 0}, {19, 1, 0}, tables::kFailureListEnd};
const FailureRecord kNoFailures[]      = {tables::kFailureListEnd};

using namespace encalt;
using namespace host_var;

// Order 1: the dial.
constexpr tables::ImageRow kDial = {
    /* image     position  failures     flags */
    kDialImage,  {0, 0},   kNoFailures, 0x5};

// Orders 2 to 4: the drums, hundreds first; only the hundreds drum has x travel.
constexpr tables::VarMovingImageRow kDrums[] = {
    /* image              position                x: token  callback    min  max      y: token   callback         min  max      failures          flags */
    {kHundreds.strip,     kHundreds.position,     {0,       hundreds_x, 5.0, 10.0},  {0,         hundreds_y,      0.0, 330.0},  kElementFailures, 0x7},
    {kThousands.strip,    kThousands.position,    {0,       narrow_x,   0.0, 0.0},   {kAltitude, thousands_y,     0.0, 392.0},  kElementFailures, 0x7},
    {kTenThousands.strip, kTenThousands.position, {0,       narrow_x,   0.0, 0.0},   {0,         ten_thousands_y, 0.0, 210.0},  kElementFailures, 0x7},
};

// Orders 5 and 6: the pressure windows; the host provides their buffers.
constexpr tables::TextStyle kPressureText = {
    /* box     fore        back  highlight  font        weight  charset  text settings */
    kTextBox,  0x00E3E3E3, 0,    0,         "MS Serif", 400,    1,       {37, 5}};
constexpr tables::VarStringRow kWindows[] = {
    /* position          token               callback       style           failures          flags */
    {kMillibarPosition,  kPressureMillibars, millibar_text, &kPressureText, kElementFailures, 0x5},
    {kInchPosition,      kPressureInches,    inch_text,     &kPressureText, kElementFailures, 0x5},
};

// Order 7: the needle, one turn per thousand feet.
constexpr tables::VarNeedleRow kNeedle = {
    /* image       position       offset        token      callback      table         max/tick  reference   failures          flags */
    kNeedleImage,  kNeedleCentre, kNeedlePivot, kAltitude, needle_value, needle_table, 0,        {153, 48},  kElementFailures, 0x7};

// The tree: the drums a chain under the dial; both windows children of the
// ten-thousands drum; the needle the only child of the inch window.
extern GaugeHeader   gauge_header;
extern MovingImage   hundreds_drum, thousands_drum, ten_thousands_drum;
extern StringElement millibar_window, inch_window;
extern Needle        needle;

ElementHeader* const dial_children[]          = {&hundreds_drum.header, nullptr};
ElementHeader* const hundreds_children[]      = {&thousands_drum.header, nullptr};
ElementHeader* const thousands_children[]     = {&ten_thousands_drum.header, nullptr};
ElementHeader* const ten_thousands_children[] = {&millibar_window.header, &inch_window.header, nullptr};
ElementHeader* const inch_children[]          = {&needle.header, nullptr};

constinit StaticImage   dial               = tables::routine_element(kDial, dial_children, &gauge_header);
constinit MovingImage   hundreds_drum      = tables::routine_element(kDrums[0], hundreds_children, &gauge_header);
constinit MovingImage   thousands_drum     = tables::routine_element(kDrums[1], thousands_children, &gauge_header);
constinit MovingImage   ten_thousands_drum = tables::routine_element(kDrums[2], ten_thousands_children, &gauge_header);
constinit StringElement millibar_window    = tables::routine_element(kWindows[0], nullptr, &gauge_header);
constinit StringElement inch_window        = tables::routine_element(kWindows[1], inch_children, &gauge_header);
constinit Needle        needle             = tables::routine_element(kNeedle, nullptr, &gauge_header);

// The root alone: the host reads only the first entry, so none follows.
ElementHeader* const element_list[1] = {&dial.header};

// ------------------------------------------------------------ mouse list

MouseRect mouse_list[] = {
    tables::kMouseParentBegin,
    /*                 box                 cursor             flags              function      */
    tables::mouse_area(encalt::kKnobLower, MOUSE_CURSOR_DOWN, MOUSE_FLAG_REPEAT, pressure_down),
    tables::mouse_area(encalt::kKnobRaise, MOUSE_CURSOR_UP,   MOUSE_FLAG_REPEAT, pressure_up),
    tables::kMouseParentEnd,
    tables::kMouseListEnd,
};

// ---------------------------------------------------------------- routines

// Own work before the forwarding: update works out the altitude.  Kill
// unregisters the mouse list before it ends the element tree.
using Routines = routine::Routines<gauge_header, mouse_list, routine::KillOrder::mouse_list_first,
                                   /* initialise */ nullptr, /* update */ altitude_step>;

GaugeHeader gauge_header = Routines::header("Veltrane VXA-418 Encoding Altimeter", element_list, 120);
GaugeHeader* const gauges[] = {&gauge_header, nullptr};

}  // namespace

GAUGE_EXPORT const ModuleLinkage Linkage = module_linkage(gauges, 0);
