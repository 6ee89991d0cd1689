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

extern GaugeHeader gauge_header;

double set_selector(ModuleVar* var);
double pass_through(ModuleVar* var) { return var->value; }

const FailureRecord kFailuresA[]  = {{20, 0, 0}, {8, 1, 0}, tables::kFailureListEnd};
const FailureRecord kFailuresB[]  = {{20, 2, 0}, tables::kFailureListEnd};
const FailureRecord kNoFailures[] = {tables::kFailureListEnd};

// The two sets differ only in their disc pictures and their image flags.
struct AttitudeSet {
    int32_t  ring_image;
    int32_t  ball_image;
    uint32_t image_flags;
};
constexpr AttitudeSet kBright = {kBrightRingImage, kBrightBallImage, 0x83};
constexpr AttitudeSet kDim    = {kDimRingImage,    kDimBallImage,    0x87};

constexpr ElementHeader element(ElementKind kind, int32_t image, PixPoint position, PixPoint offset,
                                ElementHeader* const* children, const FailureRecord* failures, uint32_t flags)
{
    return ElementHeader{.kind = static_cast<uint32_t>(kind), .image = image, .position = position,
                         .offset = offset, .children = children, .failures = failures, .image_flags = flags,
                         .gauge = &gauge_header};
}

// Bank ring (orders 3 and 7): turns with token 80, scale -1.
constexpr Sprite bank_ring(const AttitudeSet& set, ElementHeader* const* children)
{
    return Sprite{
        .header = element(ELEMENT_SPRITE, set.ring_image, {0, 0}, kCentre, children, kFailuresA, set.image_flags),
        .x_scale = 0.0, .y_scale = 0.0,
        .rotation_source = {.token = 80}, .rotation_scale = -1.0,
        .texture_scale = {1.0f, 1.0f}, .texture_point = {0, 79},
    };
}

// Pitch ball (orders 4 and 8): shifts with token 78 by 1.111111 pixels per
// unit, turns with token 80.
constexpr Sprite pitch_ball(const AttitudeSet& set, ElementHeader* const* children)
{
    return Sprite{
        .header = element(ELEMENT_SPRITE, set.ball_image, {0, 0}, kCentre, children, kFailuresA, set.image_flags),
        .x_scale = 0.0,
        .y_source = {.token = 78}, .y_callback = {.var = pass_through}, .y_scale = kPitchPixelsPerUnit,
        .rotation_source = {.token = 80}, .rotation_scale = -1.0,
        .texture_scale = {1.0f, 1.0f}, .texture_point = {0, 79},
    };
}

// Aircraft symbol (orders 5 and 9): shifts with token 612 by -0.07 pixels
// per unit.
constexpr Slider aircraft_symbol(const AttitudeSet& set, ElementHeader* const* children)
{
    return Slider{
        .header = element(ELEMENT_SLIDER, kSymbolImage, kSymbolPosition, {0, 0}, children, kFailuresA,
                          set.image_flags),
        .x_scale = 1.0,
        .y_source = {.token = 612}, .y_scale = -0.07,
    };
}

// Bank pointer (orders 6 and 10).
constexpr StaticImage bank_pointer(const AttitudeSet& set)
{
    return StaticImage{
        .header = element(ELEMENT_STATIC_IMAGE, kPointerImage, kPointerPosition, {0, 0}, nullptr, kFailuresA,
                          set.image_flags),
    };
}

// One set: ring, ball, symbol and pointer, each the parent of the next.
// Bright: orders 3 to 6; dim: orders 7 to 10.
template <const AttitudeSet& Set>
struct AttitudeChain {
    static constinit inline StaticImage          pointer = bank_pointer(Set);
    static constinit inline ElementHeader* const symbol_children[] = {&pointer.header, nullptr};
    static constinit inline Slider               symbol = aircraft_symbol(Set, symbol_children);
    static constinit inline ElementHeader* const ball_children[] = {&symbol.header, nullptr};
    static constinit inline Sprite               ball = pitch_ball(Set, ball_children);
    static constinit inline ElementHeader* const ring_children[] = {&ball.header, nullptr};
    static constinit inline Sprite               ring = bank_ring(Set, ring_children);
};
constinit Sprite& bright_ring = AttitudeChain<kBright>::ring;
constinit Sprite& dim_ring    = AttitudeChain<kDim>::ring;

// Order 2: the set selector on token 10, parent of both sets.
ElementHeader* const selector_children[] = {&bright_ring.header, &dim_ring.header, nullptr};
constinit Icon selector = {
    .header = element(ELEMENT_ICON, kSelectorImage, {0, 0}, {0, 0}, selector_children, kFailuresB, 0x3),
    .source = {.token = 10},
    .callback = {.var = set_selector},
    .switch_mode = 0,
    .image_count = 1,
};

// Order 1: the black background.
ElementHeader* const background_children[] = {&selector.header, nullptr};
constinit StaticImage background = {
    .header = element(ELEMENT_STATIC_IMAGE, kBackgroundImage, {0, 0}, {0, 0}, background_children, kNoFailures,
                      0x1),
};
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

// The two halves of the adjustment knob; the host sends each record's event.
MouseRect mouse_list[] = {
    /* kind           box                  cursor              help   flags              event  function reserved */
    {MOUSE_PARENT,    {0, 0, 0, 0},        MOUSE_CURSOR_NONE,  43789, 0,                 0,     nullptr, 0},
    {MOUSE_CHILD,     {108, 108, 20, 40},  MOUSE_CURSOR_DOWN,  0,     MOUSE_FLAG_REPEAT, 66319, nullptr, 0},
    {MOUSE_CHILD,     {128, 108, 20, 40},  MOUSE_CURSOR_UP,    0,     MOUSE_FLAG_REPEAT, 66318, nullptr, 0},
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
