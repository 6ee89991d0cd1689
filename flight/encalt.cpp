// Encoding altimeter, a routine gauge.
//
// One altitude (token 74, feet), worked out once per update into whole feet,
// drives a needle that turns once per thousand feet and three rolling drums
// (ten-thousands, thousands, hundreds).  Two text windows show the pressure
// setting in millibars (token 75) and inches of mercury (token 76); the knob
// at the lower right asks the host to raise or lower it.
#include "flight/encalt.h"
#include "runtime/routine.h"

#include <array>
#include <cstdio>

namespace {

// ------------------------------------------------------------ module state
// One set per loaded module, shared by every instance of the gauge and kept
// across kill and install.

int32_t   altitude_feet   = 0;              // whole feet, within -990 and 49999
ModuleVar altitude_source = {.token = 74};  // refreshed by the update routine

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
FailureRecord element_failures[] = {{1, 1, 0}, {19, 1, 0}, tables::kFailureListEnd};
FailureRecord no_failures[]      = {tables::kFailureListEnd};

extern GaugeHeader gauge_header;

// Order 7: needle, only child of the inch window.
Needle needle = {
    .header = {.kind = ELEMENT_NEEDLE, .image = encalt::kNeedleImage, .position = encalt::kNeedleCentre,
               .offset = encalt::kNeedlePivot, .children = nullptr, .failures = element_failures,
               .image_flags = 0x7, .gauge = &gauge_header},
    .source = {.token = 74},
    .callback = {.var = needle_value},
    .nonlinearity = needle_table.data(), .nonlinearity_count = 11, .max_degrees_per_tick = 0,
    .reference_point = {153, 48},
};
ElementHeader* const inch_children[] = {&needle.header, nullptr};

// Orders 5 and 6: the pressure windows; the host provides their buffers.
constexpr uint32_t kTextGrey = 0x00E3E3E3;

StringElement millibar_window = {
    .header = {.kind = ELEMENT_STRING, .image = -1, .position = encalt::kMillibarPosition,
               .offset = {0, 0}, .children = nullptr, .failures = element_failures,
               .image_flags = 0x5, .gauge = &gauge_header},
    .sources = {{.token = 75}, {.token = 0}, {.token = 0}},
    .callback = {.value = millibar_text},
    .box = encalt::kTextBox, .fore_colour = kTextGrey, .back_colour = 0, .highlight_colour = 0,
    .font = "MS Serif", .font_weight = 400, .font_charset = 1, .text_settings = {37, 5},
};
StringElement inch_window = {
    .header = {.kind = ELEMENT_STRING, .image = -1, .position = encalt::kInchPosition,
               .offset = {0, 0}, .children = inch_children, .failures = element_failures,
               .image_flags = 0x5, .gauge = &gauge_header},
    .sources = {{.token = 76}, {.token = 0}, {.token = 0}},
    .callback = {.value = inch_text},
    .box = encalt::kTextBox, .fore_colour = kTextGrey, .back_colour = 0, .highlight_colour = 0,
    .font = "MS Serif", .font_weight = 400, .font_charset = 1, .text_settings = {37, 5},
};
ElementHeader* const ten_thousands_children[] = {&millibar_window.header, &inch_window.header, nullptr};

// Orders 2 to 4: the drums, each the only child of the one before.
MovingImage ten_thousands_drum = {
    .header = {.kind = ELEMENT_MOVING_IMAGE, .image = encalt::kTenThousands.strip,
               .position = encalt::kTenThousands.position, .offset = {0, 0},
               .children = ten_thousands_children, .failures = element_failures,
               .image_flags = 0x7, .gauge = &gauge_header},
    .x_source = {.token = 0}, .x_callback = {.var = narrow_x},        .x_min = 0.0, .x_max = 0.0,
    .y_source = {.token = 0}, .y_callback = {.var = ten_thousands_y}, .y_min = 0.0, .y_max = 210.0,
};
ElementHeader* const thousands_children[] = {&ten_thousands_drum.header, nullptr};

MovingImage thousands_drum = {
    .header = {.kind = ELEMENT_MOVING_IMAGE, .image = encalt::kThousands.strip,
               .position = encalt::kThousands.position, .offset = {0, 0},
               .children = thousands_children, .failures = element_failures,
               .image_flags = 0x7, .gauge = &gauge_header},
    .x_source = {.token = 0},  .x_callback = {.var = narrow_x},    .x_min = 0.0, .x_max = 0.0,
    .y_source = {.token = 74}, .y_callback = {.var = thousands_y}, .y_min = 0.0, .y_max = 392.0,
};
ElementHeader* const hundreds_children[] = {&thousands_drum.header, nullptr};

MovingImage hundreds_drum = {
    .header = {.kind = ELEMENT_MOVING_IMAGE, .image = encalt::kHundreds.strip,
               .position = encalt::kHundreds.position, .offset = {0, 0},
               .children = hundreds_children, .failures = element_failures,
               .image_flags = 0x7, .gauge = &gauge_header},
    .x_source = {.token = 0}, .x_callback = {.var = hundreds_x}, .x_min = 5.0, .x_max = 10.0,
    .y_source = {.token = 0}, .y_callback = {.var = hundreds_y}, .y_min = 0.0, .y_max = 330.0,
};
ElementHeader* const dial_children[] = {&hundreds_drum.header, nullptr};

// Order 1: the dial.
StaticImage dial = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .image = encalt::kDialImage, .position = {0, 0},
               .offset = {0, 0}, .children = dial_children, .failures = no_failures,
               .image_flags = 0x5, .gauge = &gauge_header},
};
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
