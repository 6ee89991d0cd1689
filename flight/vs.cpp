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
double GAUGE_CALL readout_text(ElementHeader* element)
{
    auto* readout = reinterpret_cast<StringElement*>(element);
    if (readout == nullptr || readout->text == nullptr || readout->text_size == 0) return 0.0;
    std::snprintf(readout->text, readout->text_size, vs::kReadoutFormat,
                  narrow_to_single(readout->sources[0].value));
    return 0.0;
}

extern tables::DialGauge<3> gauge;

// Element tree, in drawing order: 1 the dial, 2 the pointer, 3 the readout,
// each the only child of the one before, so the readout is drawn over the
// pointer.
constexpr tables::BackgroundRow kDial = {vs::kDialImage, 0x4083};
constexpr std::array<tables::NeedleRow, 1> kPointer = {{
    /* image              position     offset     token                     table       max/tick  flags */
    {vs::kNeedleImage,    vs::kCentre, {10, 10},  vs::kVerticalSpeedToken,  vs::kTable, 0,        0x4083},
}};

// Order 3: the readout, the pointer's only child, with an empty failure
// list of its own.
const FailureRecord readout_failures[] = {tables::kFailureListEnd};
constinit StringElement readout = {
    .header = {.kind = ELEMENT_STRING, .image = -1, .position = vs::kReadoutPosition,
               .offset = {0, 0}, .children = nullptr, .failures = readout_failures,
               .image_flags = 0x83, .gauge = &gauge.header},
    .sources = {{.token = vs::kReadoutToken}, {.token = 0}, {.token = 0}},
    .callback = {.element = readout_text},
    .box = vs::kReadoutBox,
    .fore_colour = 0xEFEFEF, .back_colour = 0, .highlight_colour = 0,
    .font = "Quartz", .font_weight = 400, .font_charset = 1,
    .text_settings = {0, 16960},
};
constinit ElementHeader* const pointer_children[] = {&readout.header, nullptr};

constinit auto mouse_list = tables::mouse_list(
    tables::kLowerSpot,   // 120, 80, 15, 20  decrease, repeating  sends 65895
    tables::kUpperSpot);  // 119, 43, 18, 22  increase, repeating  sends 65894

constinit tables::DialGauge<3> gauge =
    tables::dial_gauge(&gauge, "corvan_vs", 100, kDial, kPointer, mouse_list.data(), pointer_children);

}  // namespace

GAUGE_EXPORT const ModuleLinkage Linkage = module_linkage(gauge.gauges, GAUGE_MODULE_VERSION_DECL);
