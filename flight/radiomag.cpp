// Radio magnetic indicator: a compass card turning with the heading under a
// fixed lubber index, a green single-bar and a yellow double-bar bearing
// pointer over it, and a red HDG flag.
//
// The instrument exists twice.  Two complete drawing groups (card, two
// pointers, flag) hang under an invisible carrier icon; the carrier's
// callback watches the group selector (token 10) and, when it changes, moves
// the hidden bit from one group's card to the other's and switches
// `group_mode`, so that only the working group's callbacks compute anything.
// The groups differ only in the double-bar pointer's picture (group 1 has the
// darker hub) and in image flags.
//
// The flag doubles as the validity test of the heading source: the working
// group's flag callback sets `heading_valid`, and that group's pointers show
// their bearings only while it is set.  Within a group the pointers are
// updated before the flag, so they follow the validity of the previous cycle.
//
// A routine gauge without steps of its own: each routine forwards to the
// host.  Its mouse list only gives the whole gauge a help text.
#include "flight/radiomag.h"

#include "runtime/convert.h"
#include "runtime/host_vars.h"
#include "runtime/routine.h"
#include "runtime/tables.h"

namespace {

using namespace radiomag;

// ------------------------------------------------------------ module state

// One set per loaded module, shared by every instance of the gauge and kept
// across kill and install.
struct ModuleState {
    int32_t group_mode;       // group whose callbacks work: 0 (orders 3..6) or 1 (orders 7..10)
    int32_t heading_valid;    // 1 while the working group's flag last found the supply valid
    int32_t selector_memory;  // selector value (truncated) seen at the last change
};
ModuleState state = {.group_mode = 0, .heading_valid = 0, .selector_memory = 0};

// -------------------------------------------------------------- callbacks

double group_switch(ModuleVar* selector);  // carrier; needs the cards, defined below

// Flag callback of group `Group`.  [host] [update] [panel]
// In its own group: the heading source is valid when its supply, truncated
// toward zero, is not 0; returns `heading_valid` (0 shows the HDG flag, 1 the
// see-through picture).  In the other group: 0, validity untouched.
template <int32_t Group>
double flag_value(ModuleVar* supply)
{
    if (state.group_mode != Group) return 0.0;
    state.heading_valid = trunc_to_i32(supply->value) != 0 ? 1 : 0;
    return state.heading_valid;
}

// Pointer callback of group `Group`.  [host] [update] [panel]
// The host turns a needle without table clockwise by its value from the
// picture, which points right; bearing minus 90 puts bearing 0 under the
// lubber index.  In the other group, or while the heading source is not
// valid, 0: the pointer stands as drawn, at 3 o'clock.
template <int32_t Group>
double pointer_value(ModuleVar* bearing)
{
    if (state.group_mode != Group || state.heading_valid == 0) return 0.0;
    return bearing->value - 90.0;
}

// ---------------------------------------------------------- element rows

using namespace host_var;

// Failure lists, shared among the elements that name them.
constexpr FailureRecord kNoFailures[]        = {tables::kFailureListEnd};
constexpr FailureRecord kCarrierFailures[]   = {{20, 2, 0}, tables::kFailureListEnd};
constexpr FailureRecord kCardFailures[]      = {{20, 1, 0}, {21, 1, 0}, {11, 1, 0}, tables::kFailureListEnd};
constexpr FailureRecord kSingleBarFailures[] = {{5, 1, 0}, tables::kFailureListEnd};
constexpr FailureRecord kDoubleBarFailures[] = {{15, 1, 0}, tables::kFailureListEnd};
constexpr FailureRecord kFlagFailures[]      = {{21, 2, 0}, tables::kFailureListEnd};

constexpr PixPoint kReferencePoint = {139, 13};  // carried to the host, read by no gauge code

// Order 1: the background, the lubber index alone; order 2: the carrier.
constexpr tables::ImageRow kBackground = {
    /* image           position  failures     flags */
    kBackgroundImage,  {0, 0},   kNoFailures, 0x7};
constexpr tables::VarIconRow kCarrier = {
    /* image        position  token         callback      pictures  failures          flags */
    kCarrierImage,  {0, 0},   kSetSelector, group_switch, 1,        kCarrierFailures, 0x7};

// Orders 3 and 7: the groups' cards, the texture turned by the heading about
// the centre, seen through its window; no x or y travel.  Group 1 is hidden
// at load (on its card alone).
constexpr tables::VarSpriteRow kCards[] = {
    /* image     position       offset   x   y   rotation             texture scale                   texture point  failures       flags */
    {kCardImage, kWindowCorner, kCentre, {}, {}, {kHeading, {}, 1.0}, {kTextureScale, kTextureScale}, {113, 76},     kCardFailures, 0x7},
    {kCardImage, kWindowCorner, kCentre, {}, {}, {kHeading, {}, 1.0}, {kTextureScale, kTextureScale}, {113, 76},     kCardFailures, IMAGE_FLAG_HIDDEN | 0x7},
};

// Orders 4, 5 and 8, 9: the bearing pointers, turned about the centre by
// their callbacks' values, without a table.
constexpr tables::VarNeedleRow kPointers[] = {
    /* image              position  offset         token              callback          table  max/tick  reference        failures            flags */
    {kSingleBarImage,     kCentre,  kPointerPivot, kSingleBarBearing, pointer_value<0>, {},    0,        kReferencePoint, kSingleBarFailures, 0x83},
    {kDoubleBarImage,     kCentre,  kPointerPivot, kDoubleBarBearing, pointer_value<0>, {},    0,        kReferencePoint, kDoubleBarFailures, 0x7},
    {kSingleBarImage,     kCentre,  kPointerPivot, kSingleBarBearing, pointer_value<1>, {},    0,        kReferencePoint, kSingleBarFailures, 0x87},
    {kDoubleBarDarkImage, kCentre,  kPointerPivot, kDoubleBarBearing, pointer_value<1>, {},    0,        kReferencePoint, kDoubleBarFailures, 0x87},
};

// Orders 6 and 10: the HDG flags.
constexpr tables::VarIconRow kFlags[] = {
    /* image     position     token         callback       pictures  failures       flags */
    {kFlagImage, kFlagCorner, kSupplyLevel, flag_value<0>, 2,        kFlagFailures, 0x7},
    {kFlagImage, kFlagCorner, kSupplyLevel, flag_value<1>, 2,        kFlagFailures, 0x87},
};

// ----------------------------------------------------------- element tree

// The tree in drawing order.  The carrier holds the two groups, group 0
// first; within a group each element is the only child of the one above.
extern GaugeHeader gauge_header;
extern Icon        carrier;
extern Sprite      card_0,       card_1;
extern Needle      single_bar_0, single_bar_1;
extern Needle      double_bar_0, double_bar_1;
extern Icon        flag_0,       flag_1;

ElementHeader* const background_children[]   = {&carrier.header, nullptr};
ElementHeader* const carrier_children[]      = {&card_0.header, &card_1.header, nullptr};
ElementHeader* const card_0_children[]       = {&single_bar_0.header, nullptr};
ElementHeader* const single_bar_0_children[] = {&double_bar_0.header, nullptr};
ElementHeader* const double_bar_0_children[] = {&flag_0.header, nullptr};
ElementHeader* const card_1_children[]       = {&single_bar_1.header, nullptr};
ElementHeader* const single_bar_1_children[] = {&double_bar_1.header, nullptr};
ElementHeader* const double_bar_1_children[] = {&flag_1.header, nullptr};

constinit StaticImage background   = tables::routine_element(kBackground, background_children, &gauge_header);
constinit Icon        carrier      = tables::routine_element(kCarrier, carrier_children, &gauge_header);
constinit Sprite      card_0       = tables::routine_element(kCards[0], card_0_children, &gauge_header);
constinit Needle      single_bar_0 = tables::routine_element(kPointers[0], single_bar_0_children, &gauge_header);
constinit Needle      double_bar_0 = tables::routine_element(kPointers[1], double_bar_0_children, &gauge_header);
constinit Icon        flag_0       = tables::routine_element(kFlags[0], nullptr, &gauge_header);
constinit Sprite      card_1       = tables::routine_element(kCards[1], card_1_children, &gauge_header);
constinit Needle      single_bar_1 = tables::routine_element(kPointers[2], single_bar_1_children, &gauge_header);
constinit Needle      double_bar_1 = tables::routine_element(kPointers[3], double_bar_1_children, &gauge_header);
constinit Icon        flag_1       = tables::routine_element(kFlags[1], nullptr, &gauge_header);

ElementHeader* const element_list[] = {&background.header, nullptr};

// Group switch (carrier callback).  [host] [update] [panel]
// The carrier is updated before both groups, so a switch takes effect in the
// same cycle.  Which group to show is chosen from the selector value
// remembered before the change, not from the new one: with a selector that
// only takes 0 and 1 group 1 shows exactly while it is 1, and a change
// between two non-zero values shows group 0.  The carrier always shows its
// one picture.
double group_switch(ModuleVar* selector)
{
    const int32_t s = trunc_to_i32(selector->value);
    if (s == state.selector_memory) return 0.0;
    Sprite& shown  = state.selector_memory != 0 ? card_0 : card_1;
    Sprite& hidden = state.selector_memory != 0 ? card_1 : card_0;
    hidden.header.image_flags |= IMAGE_FLAG_HIDDEN;
    shown.header.image_flags &= ~IMAGE_FLAG_HIDDEN;
    state.group_mode      = state.selector_memory != 0 ? 0 : 1;
    state.selector_memory = s;
    return 0.0;
}

// ------------------------------------------------------------- mouse list

// No clickable areas: the parent area only carries the gauge's help text.
constexpr uint32_t kHelpId = 43866;

MouseRect mouse_list[] = {
    tables::mouse_parent_with_help(kHelpId),
    tables::kMouseParentEnd,
    tables::kMouseListEnd,
};

// ---------------------------------------------------------------- routines

// The plain routine pattern, no own work; kill unregisters the mouse list
// before it ends the element tree.
using Routines = routine::Routines<gauge_header, mouse_list, routine::KillOrder::mouse_list_first>;

GaugeHeader gauge_header = Routines::header("RADIOMAG", element_list, 100);
GaugeHeader* const gauges[] = {&gauge_header, nullptr};

}  // namespace

GAUGE_EXPORT const ModuleLinkage Linkage = module_linkage(gauges, 0);
