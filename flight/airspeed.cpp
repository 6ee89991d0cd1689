// Airspeed indicator, a routine gauge.
//
// Three pointers about one centre: airspeed (token 61), maximum allowable
// speed (token 63, in 1/128 knot) and the speed-reference marker (token 116)
// on the rim.  Every update first works out whether the instrument has power
// from three host variables; without power the airspeed pointer falls to
// zero, the maximum-speed pointer freezes at its last powered value (or parks
// at the 350 knot mark) and the red warning flag shows.  The two halves of
// the knob at the lower right ask the host to move the speed reference by 10
// knots.
#include "flight/airspeed.h"
#include "runtime/convert.h"
#include "runtime/routine.h"

#include <array>

namespace {

using airspeed::kScaleCount;

// ------------------------------------------------------------ module state
// One set per loaded module, shared by every instance of the gauge and kept
// across kill and install.

int32_t   power_on         = 1;    // 1 while powered; rewritten at every update
double    max_speed_memory = 0.0;  // last maximum-speed value shown while powered
ModuleVar speed_reference  = {.token = 116};
ModuleVar power_sources[3] = {{.token = 364}, {.token = 566}, {.token = 576}};

// ------------------------------------------------------------- callbacks

// Power step, before the element update: powered while any source is not
// zero (minus zero counts as zero).
void power_step()
{
    int32_t powered = 0;
    for (ModuleVar& source : power_sources) {
        routine::lookup(source);
        if (value_is_set(source.value)) powered = 1;
    }
    power_on = powered;
}

// Warning flag: its second picture while unpowered.
double warning_flag_value(ModuleVar* /*var*/)
{
    return power_on != 1 ? 1.0 : 0.0;
}

// Maximum-speed pointer: limited to 450 knots (the limit stays in the
// variable for this cycle) and remembered while powered; frozen at the
// remembered value while unpowered, or parked at 350 knots when nothing is
// remembered.
double max_speed_value(ModuleVar* var)
{
    if (power_on != 0) {
        if (var->value > airspeed::kMaxSpeedLimit) var->value = airspeed::kMaxSpeedLimit;
        max_speed_memory = var->value;
        return var->value;
    }
    return value_is_set(max_speed_memory) ? max_speed_memory : airspeed::kMaxSpeedPark;
}

// Airspeed pointer: zero while unpowered, else limited to 450 knots.
double airspeed_value(ModuleVar* var)
{
    if (power_on == 0) return 0.0;
    if (var->value > airspeed::kSpeedLimit) var->value = airspeed::kSpeedLimit;
    return var->value;
}

// Speed-reference marker: limited to 450 knots, whatever the power.
double marker_value(ModuleVar* var)
{
    if (var->value > airspeed::kSpeedLimit) var->value = airspeed::kSpeedLimit;
    return var->value;
}

// The host's speed reference in whole knots, truncated toward zero.
int32_t current_reference()
{
    routine::lookup(speed_reference);
    return trunc_to_i32(speed_reference.value);
}

// Right half of the knob: 10 knots up, while the result stays within 450.
int32_t reference_up(PixPoint* /*point*/, uint32_t /*mouse_flags*/)
{
    const int32_t v = current_reference();
    if (v < airspeed::kReferenceRaiseBelow)
        routine::send_event(airspeed::kSetSpeedReferenceEvent,
                            static_cast<uint32_t>(v + airspeed::kReferenceStep));
    return 0;
}

// Left half of the knob: 10 knots down, while the result stays at 0 or more.
int32_t reference_down(PixPoint* /*point*/, uint32_t /*mouse_flags*/)
{
    const int32_t v = current_reference();
    if (v > airspeed::kReferenceLowerAbove)
        routine::send_event(airspeed::kSetSpeedReferenceEvent,
                            static_cast<uint32_t>(v - airspeed::kReferenceStep));
    return 0;
}

// ---------------------------------------------------- calibration tables

// The dial's marks with each value multiplied by `factor` (the host writes
// the directions into the entries).
constexpr std::array<NonlinearityEntry, kScaleCount> scale_table(double factor)
{
    std::array<NonlinearityEntry, kScaleCount> table{};
    for (int i = 0; i < kScaleCount; ++i)
        table[i] = {airspeed::kScale[i].point, airspeed::kScale[i].value * factor, 0.0};
    return table;
}

std::array<NonlinearityEntry, kScaleCount> knots_table     = tables::nonlinearity(airspeed::kScale);
std::array<NonlinearityEntry, kScaleCount> max_speed_table = scale_table(airspeed::kMaxSpeedUnitsPerKnot);
std::array<NonlinearityEntry, kScaleCount> marker_table    = tables::nonlinearity(airspeed::kScale);

// --------------------------------------------------------------- elements

// Failure lists: the dial and the airspeed pointer share one.
FailureRecord dial_failures[]      = {{6, 1, 0}, {3, 1, 0}, tables::kFailureListEnd};
FailureRecord max_speed_failures[] = {{3, 1, 0}, tables::kFailureListEnd};
FailureRecord no_failures[]        = {tables::kFailureListEnd};

extern GaugeHeader gauge_header;

// Order 5: speed-reference marker, only child of the airspeed pointer.
Needle marker_needle = {
    .header = {.kind = ELEMENT_NEEDLE, .image = airspeed::kMarkerImage, .position = airspeed::kCentre,
               .offset = airspeed::kMarkerPivot, .children = nullptr, .failures = no_failures,
               .image_flags = 0x7, .gauge = &gauge_header},
    .source = {.token = 116},
    .callback = {.var = marker_value},
    .nonlinearity = marker_table.data(), .nonlinearity_count = kScaleCount, .max_degrees_per_tick = 6,
    .reference_point = {30, 30},
};
ElementHeader* const airspeed_children[] = {&marker_needle.header, nullptr};

// Order 4: airspeed pointer, only child of the maximum-speed pointer.
Needle airspeed_needle = {
    .header = {.kind = ELEMENT_NEEDLE, .image = airspeed::kPointerImage, .position = airspeed::kCentre,
               .offset = airspeed::kPointerPivot, .children = airspeed_children,
               .failures = dial_failures, .image_flags = 0x87, .gauge = &gauge_header},
    .source = {.token = 61},
    .callback = {.var = airspeed_value},
    .nonlinearity = knots_table.data(), .nonlinearity_count = kScaleCount, .max_degrees_per_tick = 6,
    .reference_point = {90, 0},
};
ElementHeader* const max_speed_children[] = {&airspeed_needle.header, nullptr};

// Order 3: maximum-speed pointer, only child of the warning flag.
Needle max_speed_needle = {
    .header = {.kind = ELEMENT_NEEDLE, .image = airspeed::kMaxSpeedImage, .position = airspeed::kCentre,
               .offset = airspeed::kPointerPivot, .children = max_speed_children,
               .failures = max_speed_failures, .image_flags = 0x87, .gauge = &gauge_header},
    .source = {.token = 63},
    .callback = {.var = max_speed_value},
    .nonlinearity = max_speed_table.data(), .nonlinearity_count = kScaleCount, .max_degrees_per_tick = 6,
    .reference_point = {90, 0},
};
ElementHeader* const flag_children[] = {&max_speed_needle.header, nullptr};

// Order 2: warning flag, only child of the dial; picture 1 is image + 3.
Icon warning_flag = {
    .header = {.kind = ELEMENT_ICON, .image = airspeed::kFlagHidden, .position = airspeed::kFlagPosition,
               .offset = {0, 0}, .children = flag_children,
               .failures = no_failures, .image_flags = 0x4, .gauge = &gauge_header},
    .source = {.token = 0},
    .callback = {.var = warning_flag_value},
    .switch_mode = 0, .image_count = 2,
};
ElementHeader* const dial_children[] = {&warning_flag.header, nullptr};

// Order 1: the dial.
StaticImage dial = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .image = airspeed::kDialImage, .position = {0, 0},
               .offset = {0, 0}, .children = dial_children, .failures = dial_failures,
               .image_flags = 0x5, .gauge = &gauge_header},
};
ElementHeader* const element_list[] = {&dial.header, nullptr};

// ------------------------------------------------------------ mouse list

MouseRect mouse_list[] = {
    tables::kMouseParentBegin,
    /*                 box                   cursor             flags              function       */
    tables::mouse_area(airspeed::kKnobLower, MOUSE_CURSOR_DOWN, MOUSE_FLAG_REPEAT, reference_down),
    tables::mouse_area(airspeed::kKnobRaise, MOUSE_CURSOR_UP,   MOUSE_FLAG_REPEAT, reference_up),
    tables::kMouseParentEnd,
    tables::kMouseListEnd,
};

// ---------------------------------------------------------------- routines

// Own work before the forwarding: initialise binds the speed reference,
// update works out the power.  Kill ends the element tree before the mouse
// list.
void bind_speed_reference() { routine::initialize(speed_reference); }

using Routines = routine::Routines<gauge_header, mouse_list, routine::KillOrder::tree_first,
                                   /* initialise */ bind_speed_reference, /* update */ power_step>;

GaugeHeader gauge_header = Routines::header("450 KTS Airspeed Indicator", element_list, 57);
GaugeHeader* const gauges[] = {&gauge_header, nullptr};

}  // namespace

GAUGE_EXPORT const ModuleLinkage Linkage = module_linkage(gauges, 0);
