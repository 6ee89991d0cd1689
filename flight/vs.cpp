// Vertical speed indicator: a pointer over a dial in thousands of feet per
// minute, a five-digit readout of a second host value drawn over it, and two
// invisible click spots on the right of the dial that send a raise/lower
// pair of key events.
#include "flight/vs.h"

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

// Narrows a double to single precision as IEEE rounding to nearest does.
// A plain conversion of a value beyond the single-precision range is
// undefined in C++, so those are spelled out: a value past the midpoint
// between FLT_MAX and 2^128 becomes an infinity, one short of it FLT_MAX.
double narrow_to_single(double value)
{
    constexpr double kOverflow = static_cast<double>(FLT_MAX) + 0x1p103;
    const double magnitude = std::fabs(value);
    if (magnitude >= kOverflow) return std::copysign(HUGE_VAL, value);
    if (magnitude > FLT_MAX) return std::copysign(static_cast<double>(FLT_MAX), value);
    return static_cast<double>(static_cast<float>(value));
}

// Readout callback.  [host] [update] Writes the first source's value,
// narrowed to single precision, as "%05.0f" into the host's text buffer,
// never more than the buffer holds; returns 0.
double readout_text(ElementHeader* element)
{
    auto* readout = reinterpret_cast<StringElement*>(element);
    if (readout == nullptr || readout->text == nullptr || readout->text_size == 0) return 0.0;
    std::snprintf(readout->text, readout->text_size, vs::kReadoutFormat,
                  narrow_to_single(readout->sources[0].value));
    return 0.0;
}

std::array<NonlinearityEntry, 3> table = tables::nonlinearity(vs::kTable);

// Every element has an empty failure list of its own.
const FailureRecord dial_failures[]    = {tables::kFailureListEnd};
const FailureRecord needle_failures[]  = {tables::kFailureListEnd};
const FailureRecord readout_failures[] = {tables::kFailureListEnd};

extern GaugeHeader gauge_header;

// Order 3: the readout, only child of the pointer, so drawn over it.
StringElement readout = {
    .header = {.kind = ELEMENT_STRING, .image = -1, .position = vs::kReadoutPosition,
               .offset = {0, 0}, .children = nullptr, .failures = readout_failures,
               .image_flags = 0x83, .gauge = &gauge_header},
    .sources = {{.token = vs::kReadoutToken}, {.token = 0}, {.token = 0}},
    .callback = {.element = readout_text},
    .box = vs::kReadoutBox,
    .fore_colour = 0xEFEFEF, .back_colour = 0, .highlight_colour = 0,
    .font = "Quartz", .font_weight = 400, .font_charset = 1,
    .text_settings = {0, 16960},
};
ElementHeader* const needle_children[] = {&readout.header, nullptr};

// Order 2: the pointer, only child of the dial.
Needle needle = {
    .header = {.kind = ELEMENT_NEEDLE, .image = vs::kNeedleImage, .position = vs::kCentre,
               .offset = {10, 10}, .children = needle_children, .failures = needle_failures,
               .image_flags = 0x4083, .gauge = &gauge_header},
    .source = {.token = vs::kVerticalSpeedToken},
    .callback = {.element = source_value},
    .nonlinearity = table.data(), .nonlinearity_count = 3, .max_degrees_per_tick = 0,
};
ElementHeader* const dial_children[] = {&needle.header, nullptr};

// Order 1: the dial.
StaticImage dial = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .image = vs::kDialImage, .position = {0, 0},
               .offset = {0, 0}, .children = dial_children, .failures = dial_failures,
               .image_flags = 0x4083, .gauge = &gauge_header},
};
ElementHeader* const element_list[] = {&dial.header, nullptr};

MouseRect mouse_list[] = {
    tables::kMouseParentBegin,  // 1: whole gauge
    tables::kLowerSpot,         // 2: 120, 80, 15, 20  decrease, repeating  sends 65895
    tables::kUpperSpot,         // 3: 119, 43, 18, 22  increase, repeating  sends 65894
    tables::kMouseParentEnd,    // 4
    tables::kMouseListEnd,      // 5
};

GaugeHeader gauge_header = {
    .header_version = GAUGE_HEADER_VERSION_DECL,
    .gauge_name     = "corvan_vs",
    .element_list   = element_list,
    .default_width  = 100,
    .mouse_list     = mouse_list,
    .callback       = declarative_gauge_callback,
};
GaugeHeader* const gauges[] = {&gauge_header, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ModuleLinkage Linkage = {
    GAUGE_MODULE_ID, gauge_module_init, gauge_module_deinit, 0, 0, GAUGE_MODULE_VERSION_DECL, gauges,
};
