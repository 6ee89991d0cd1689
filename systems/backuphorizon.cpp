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
        .y_source = {.token = 78}, .y_callback = {.var = pass_through}, .y_scale = 1.111111,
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

// Bright set, orders 3 to 6.
StaticImage          bright_pointer   = bank_pointer(kBright);
ElementHeader* const bright_symbol_children[] = {&bright_pointer.header, nullptr};
Slider               bright_symbol    = aircraft_symbol(kBright, bright_symbol_children);
ElementHeader* const bright_ball_children[]   = {&bright_symbol.header, nullptr};
Sprite               bright_ball      = pitch_ball(kBright, bright_ball_children);
ElementHeader* const bright_ring_children[]   = {&bright_ball.header, nullptr};
Sprite               bright_ring      = bank_ring(kBright, bright_ring_children);

// Dim set, orders 7 to 10.
StaticImage          dim_pointer      = bank_pointer(kDim);
ElementHeader* const dim_symbol_children[]    = {&dim_pointer.header, nullptr};
Slider               dim_symbol       = aircraft_symbol(kDim, dim_symbol_children);
ElementHeader* const dim_ball_children[]      = {&dim_symbol.header, nullptr};
Sprite               dim_ball         = pitch_ball(kDim, dim_ball_children);
ElementHeader* const dim_ring_children[]      = {&dim_ball.header, nullptr};
Sprite               dim_ring         = bank_ring(kDim, dim_ring_children);

// Order 2: the set selector on token 10, parent of both sets.
ElementHeader* const selector_children[] = {&bright_ring.header, &dim_ring.header, nullptr};
Icon selector = {
    .header = element(ELEMENT_ICON, kSelectorImage, {0, 0}, {0, 0}, selector_children, kFailuresB, 0x3),
    .source = {.token = 10},
    .callback = {.var = set_selector},
    .switch_mode = 0,
    .image_count = 1,
};

// Order 1: the black background.
ElementHeader* const background_children[] = {&selector.header, nullptr};
StaticImage background = {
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

void horizon_query() { routine::forward_query(gauge_header); }

void horizon_install(ResourceHandle resources)
{
    drawing_view = systems::announce_to_server(block, "Standby Attitude Indicator", kClientAmount);
    routine::forward_install(gauge_header, resources, mouse_list);
}

void horizon_initialize() { routine::forward_initialize(gauge_header); }

void horizon_update() { routine::forward_update(gauge_header); }

void horizon_generate(uint32_t phase) { routine::forward_generate(gauge_header, phase); }

// Plots only while the server gauge is installed, read afresh each time.
void horizon_draw()
{
    if (drawing_view != nullptr && get(*drawing_view, systems::sb::server_installed) != 0)
        routine::forward_draw(gauge_header);
}

void horizon_kill()
{
    routine::forward_unregister_mouse(gauge_header, mouse_list);
    routine::forward_kill_tree(gauge_header);
    systems::close_systems_block(block);
    drawing_view = nullptr;
}

GaugeHeader gauge_header = {
    .header_version = GAUGE_HEADER_VERSION_ROUTINE,
    .gauge_name     = "Standby Attitude Indicator",
    .element_list   = element_list,
    .query          = horizon_query,
    .install        = horizon_install,
    .initialize     = horizon_initialize,
    .update         = horizon_update,
    .generate       = horizon_generate,
    .draw           = horizon_draw,
    .kill           = horizon_kill,
    .default_width  = 158,
};
GaugeHeader* const gauges[] = {&gauge_header, nullptr};

}  // namespace

GAUGE_EXPORT const ModuleLinkage Linkage = module_linkage(gauges, 0);
