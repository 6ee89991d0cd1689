// The standby attitude indicator "Standby Attitude Indicator" (module
// backuphorizon), a routine gauge and a client of the systems server.
//
// A bank ring turns with the bank angle (token 80); the pitch ball inside it
// turns with it and shifts with the pitch attitude (token 78); the aircraft
// symbol, whose height the knob at the lower right sets (token 612), and the
// bank pointer lie over them.  The picture exists in a bright and a dim set;
// token 10 selects the set.  The gauge announces itself in the SystemsBlock
// at install and draws only while the server gauge is installed.
#include "systems/backuphorizon.h"
#include "systems/block_open.h"

#include "runtime/convert.h"
#include "runtime/host_vars.h"
#include "runtime/routine.h"
#include "runtime/tables.h"

namespace {

using namespace backuphorizon;
using systems::SystemsBlock;

// ------------------------------------------------------------ module state

int32_t                   set_memory = 99;       // truncated token 10 last acted on
systems::SystemsBlockHold block;                 // the SystemsBlock, from install to kill
SystemsBlock*             drawing_view = nullptr;   // view the draw routine reads

// ---------------------------------------------------------- element tree

using namespace host_var;

double set_selector(ModuleVar* var);
double pass_through(ModuleVar* var) { return var->value; }

const FailureRecord kFailuresA[]  = {{20, 0, 0}, {8, 1, 0}, tables::kFailureListEnd};
const FailureRecord kFailuresB[]  = {{20, 2, 0}, tables::kFailureListEnd};
const FailureRecord kNoFailures[] = {tables::kFailureListEnd};

// Order 1, the black background; order 2, the set selector, parent of both
// sets.
constexpr tables::ImageRow kBackground = {
    /* image           position  failures     flags */
    kBackgroundImage,  {0, 0},   kNoFailures, 0x1};
constexpr tables::VarIconRow kSelector = {
    /* image         position  token         callback      pictures  failures    flags */
    kSelectorImage,  {0, 0},   kSetSelector, set_selector, 1,        kFailuresB, 0x3};

// The two sets, bright (orders 3 to 6) then dim (orders 7 to 10), one row
// each in every table below; they differ only in their disc pictures and
// their image flags.  Bank ring: turns with the bank, scale -1.
constexpr tables::VarSpriteRow kBankRings[] = {
    /* image           position  offset   x   y   rotation                   texture scale  texture point  failures    flags */
    {kBrightRingImage, {0, 0},   kCentre, {}, {}, {kStandbyBank, {}, -1.0}, {1.0f, 1.0f},  {0, 79},       kFailuresA, 0x83},
    {kDimRingImage,    {0, 0},   kCentre, {}, {}, {kStandbyBank, {}, -1.0}, {1.0f, 1.0f},  {0, 79},       kFailuresA, 0x87},
};

// Pitch ball: shifts with the pitch by kPitchPixelsPerUnit, turns with the bank.
constexpr tables::VarSpriteRow kPitchBalls[] = {
    /* image           position  offset   x   y                                                rotation                   texture scale  texture point  failures    flags */
    {kBrightBallImage, {0, 0},   kCentre, {}, {kStandbyPitch, pass_through, kPitchPixelsPerUnit}, {kStandbyBank, {}, -1.0}, {1.0f, 1.0f},  {0, 79},       kFailuresA, 0x83},
    {kDimBallImage,    {0, 0},   kCentre, {}, {kStandbyPitch, pass_through, kPitchPixelsPerUnit}, {kStandbyBank, {}, -1.0}, {1.0f, 1.0f},  {0, 79},       kFailuresA, 0x87},
};

// Aircraft symbol: shifts with its height setting by -0.07 pixels per unit.
constexpr tables::VarSliderRow kSymbols[] = {
    /* image        position         x             y                                   failures    flags */
    {kSymbolImage,  kSymbolPosition, {0, {}, 1.0}, {kStandbySymbolHeight, {}, -0.07},  kFailuresA, 0x83},
    {kSymbolImage,  kSymbolPosition, {0, {}, 1.0}, {kStandbySymbolHeight, {}, -0.07},  kFailuresA, 0x87},
};

// Bank pointer.
constexpr tables::ImageRow kBankPointers[] = {
    /* image         position          failures    flags */
    {kPointerImage,  kPointerPosition, kFailuresA, 0x83},
    {kPointerImage,  kPointerPosition, kFailuresA, 0x87},
};

// The tree: in each set ring, ball, symbol and pointer, each the parent of
// the next.
extern GaugeHeader gauge_header;
extern Icon        selector;
extern Sprite      bright_ring, bright_ball, dim_ring, dim_ball;
extern Slider      bright_symbol, dim_symbol;
extern StaticImage bright_pointer, dim_pointer;

ElementHeader* const background_children[]    = {&selector.header, nullptr};
ElementHeader* const selector_children[]      = {&bright_ring.header, &dim_ring.header, nullptr};
ElementHeader* const bright_ring_children[]   = {&bright_ball.header, nullptr};
ElementHeader* const bright_ball_children[]   = {&bright_symbol.header, nullptr};
ElementHeader* const bright_symbol_children[] = {&bright_pointer.header, nullptr};
ElementHeader* const dim_ring_children[]      = {&dim_ball.header, nullptr};
ElementHeader* const dim_ball_children[]      = {&dim_symbol.header, nullptr};
ElementHeader* const dim_symbol_children[]    = {&dim_pointer.header, nullptr};

constinit StaticImage background     = tables::routine_element(kBackground, background_children, &gauge_header);
constinit Icon        selector       = tables::routine_element(kSelector, selector_children, &gauge_header);
constinit Sprite      bright_ring    = tables::routine_element(kBankRings[0], bright_ring_children, &gauge_header);
constinit Sprite      bright_ball    = tables::routine_element(kPitchBalls[0], bright_ball_children, &gauge_header);
constinit Slider      bright_symbol  = tables::routine_element(kSymbols[0], bright_symbol_children, &gauge_header);
constinit StaticImage bright_pointer = tables::routine_element(kBankPointers[0], nullptr, &gauge_header);
constinit Sprite      dim_ring       = tables::routine_element(kBankRings[1], dim_ring_children, &gauge_header);
constinit Sprite      dim_ball       = tables::routine_element(kPitchBalls[1], dim_ball_children, &gauge_header);
constinit Slider      dim_symbol     = tables::routine_element(kSymbols[1], dim_symbol_children, &gauge_header);
constinit StaticImage dim_pointer    = tables::routine_element(kBankPointers[1], nullptr, &gauge_header);

ElementHeader* const element_list[] = {&background.header};

// Token 10 chooses the set when its truncated value changes: non-zero the
// dim set, zero the bright one.
double set_selector(ModuleVar* var)
{
    const double value = var != nullptr ? var->value : 0.0;
    const int32_t n = trunc_to_i32(value);
    if (n == set_memory) return 0.0;
    Sprite& shown  = value_is_set(value) ? dim_ring : bright_ring;
    Sprite& hidden = value_is_set(value) ? bright_ring : dim_ring;
    hidden.header.image_flags |= IMAGE_FLAG_HIDDEN;
    shown.header.image_flags &= ~IMAGE_FLAG_HIDDEN;
    set_memory = n;
    return 0.0;
}

// ------------------------------------------------------------- mouse list

// The two halves of the adjustment knob; the host sends each area's event.
constexpr uint32_t kHelpId          = 43789;
constexpr uint32_t kEventSymbolUp   = 66318;   // 0x1030E
constexpr uint32_t kEventSymbolDown = 66319;   // 0x1030F

MouseRect mouse_list[] = {
    tables::mouse_parent_with_help(kHelpId),
    /*                 box                 cursor             flags              event */
    tables::event_area(kKnobLower,         MOUSE_CURSOR_DOWN, MOUSE_FLAG_REPEAT, kEventSymbolDown),
    tables::event_area(kKnobRaise,         MOUSE_CURSOR_UP,   MOUSE_FLAG_REPEAT, kEventSymbolUp),
    tables::kMouseParentEnd,
    tables::kMouseListEnd,
};

// ---------------------------------------------------------------- routines

constexpr uint32_t kClientAmount = 160;   // what this gauge adds to HubservAccum

// Kill unregisters the mouse list before it ends the element tree.
using Forward = routine::Routines<gauge_header, mouse_list, routine::KillOrder::mouse_list_first>;

void horizon_install(ResourceHandle resources)
{
    drawing_view = systems::announce_to_server(block, "Standby Attitude Indicator", kClientAmount);
    Forward::install(resources);
}

// Plots only while the server gauge is installed, read afresh each time.
void horizon_draw()
{
    if (drawing_view != nullptr && get(*drawing_view, systems::sb::server_installed) != 0) Forward::draw();
}

void horizon_kill()
{
    Forward::kill();
    systems::close_systems_block(block);
    drawing_view = nullptr;
}

constinit GaugeHeader gauge_header = routine::header_with<Forward>(
    "Standby Attitude Indicator", element_list, 158, horizon_install, horizon_draw, horizon_kill);
GaugeHeader* const gauges[] = {&gauge_header, nullptr};

}  // namespace

GAUGE_EXPORT const ModuleLinkage Linkage = module_linkage(gauges, 0);
