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
#include "runtime/host_vars.h"
#include "runtime/routine.h"
#include "runtime/tables.h"

#include <array>

namespace {

using airspeed::kScaleCount;

// ------------------------------------------------------------ module state
// One set per loaded module, shared by every instance of the gauge and kept
// across kill and install.

int32_t   power_on         = 1;    // 1 while powered; rewritten at every update
double    max_speed_memory = 0.0;  // last maximum-speed value shown while powered
ModuleVar speed_reference  = {.token = host_var::kSpeedReference};
ModuleVar power_sources[3] = {{.token = host_var::kSource1Enable}, {.token = host_var::kSource2Enable},
                              {.token = host_var::kPowerSource3}};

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
const FailureRecord kDialFailures[]     = {{6, 1, 0}, {3, 1, 0}, tables::kFailureListEnd};
const FailureRecord kMaxSpeedFailures[] = {{3, 1, 0}, tables::kFailureListEnd};
const FailureRecord kNoFailures[]       = {tables::kFailureListEnd};

using namespace airspeed;
using namespace host_var;

// Order 1, the dial; order 2, the warning flag (picture 1 is image + 3).
constexpr tables::ImageRow kDial = {
    /* image        position  failures       flags */
    kDialImage,     {0, 0},   kDialFailures, 0x5};
constexpr tables::VarIconRow kWarningFlag = {
    /* image        position       token  callback            pictures  failures     flags */
    kFlagHidden,    kFlagPosition, 0,     warning_flag_value, 2,        kNoFailures, 0x4};

// Orders 3 to 5: the three pointers about the dial's centre.
constexpr tables::VarNeedleRow kPointers[] = {
    /* image          position  offset         token               callback         table            max/tick  reference  failures           flags */
    {kMaxSpeedImage,  kCentre,  kPointerPivot, kMaxAllowableSpeed, max_speed_value, max_speed_table, 6,        {90, 0},   kMaxSpeedFailures, 0x87},
    {kPointerImage,   kCentre,  kPointerPivot, kIndicatedAirspeed, airspeed_value,  knots_table,     6,        {90, 0},   kDialFailures,     0x87},
    {kMarkerImage,    kCentre,  kMarkerPivot,  kSpeedReference,    marker_value,    marker_table,    6,        {30, 30},  kNoFailures,       0x7},
};

// The tree: a chain, each element the only child of the one before.
extern GaugeHeader gauge_header;
extern Icon        warning_flag;
extern Needle      max_speed_needle, airspeed_needle, marker_needle;

ElementHeader* const dial_children[]      = {&warning_flag.header, nullptr};
ElementHeader* const flag_children[]      = {&max_speed_needle.header, nullptr};
ElementHeader* const max_speed_children[] = {&airspeed_needle.header, nullptr};
ElementHeader* const airspeed_children[]  = {&marker_needle.header, nullptr};

constinit StaticImage dial             = tables::routine_element(kDial, dial_children, &gauge_header);
constinit Icon        warning_flag     = tables::routine_element(kWarningFlag, flag_children, &gauge_header);
constinit Needle      max_speed_needle = tables::routine_element(kPointers[0], max_speed_children, &gauge_header);
constinit Needle      airspeed_needle  = tables::routine_element(kPointers[1], airspeed_children, &gauge_header);
constinit Needle      marker_needle    = tables::routine_element(kPointers[2], nullptr, &gauge_header);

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
