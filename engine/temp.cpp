// Engine temperature gauge, one definition for both engines.  The build
// selects the engine with GAUGE_ENGINE (1 or 2); everything else is shared.
//
// A dial with a main scale and a sub-dial, each read by its own needle, both
// driven by the engine's temperature variable.  No clickable areas.
#include "engine/temp.h"

#ifndef GAUGE_ENGINE
#error "GAUGE_ENGINE must be 1 or 2"
#endif

namespace {

struct EngineRow { const char* gauge_name; int32_t temperature_token; };

constexpr EngineRow kEngines[] = {
    /* gauge name       temperature token */
    {"corvan_temp1",    144},
    {"corvan_temp2",    179},
};
constexpr EngineRow kEngine = kEngines[GAUGE_ENGINE - 1];

NonlinearityEntry main_table[] = {
    {temp::kMainTable[0].point, temp::kMainTable[0].value, 0.0},
    {temp::kMainTable[1].point, temp::kMainTable[1].value, 0.0},
    {temp::kMainTable[2].point, temp::kMainTable[2].value, 0.0},
};
NonlinearityEntry sub_table[] = {
    {temp::kSubTable[0].point, temp::kSubTable[0].value, 0.0},
    {temp::kSubTable[1].point, temp::kSubTable[1].value, 0.0},
};

// Every element has an empty failure list of its own.
FailureRecord background_failures[] = {{0, 0, 0}};
FailureRecord main_failures[]       = {{0, 0, 0}};
FailureRecord sub_failures[]        = {{0, 0, 0}};

extern GaugeHeader gauge_header;

// Order 3: sub-dial needle, only child of the main needle.
Needle sub_needle = {
    .header = {.kind = ELEMENT_NEEDLE, .image = temp::kSubNeedleImage, .position = temp::kSubCentre,
               .offset = {6, 8}, .children = nullptr, .failures = sub_failures,
               .image_flags = 0x4083, .gauge = &gauge_header},
    .source = {.token = kEngine.temperature_token},
    .callback = {.element = source_value},
    .nonlinearity = sub_table, .nonlinearity_count = 2, .max_degrees_per_tick = 0,
};
ElementHeader* const main_children[] = {&sub_needle.header, nullptr};

// Order 2: main needle, only child of the dial.
Needle main_needle = {
    .header = {.kind = ELEMENT_NEEDLE, .image = temp::kMainNeedleImage, .position = temp::kMainCentre,
               .offset = {6, 8}, .children = main_children, .failures = main_failures,
               .image_flags = 0x4083, .gauge = &gauge_header},
    .source = {.token = kEngine.temperature_token},
    .callback = {.element = source_value},
    .nonlinearity = main_table, .nonlinearity_count = 3, .max_degrees_per_tick = 0,
};
ElementHeader* const background_children[] = {&main_needle.header, nullptr};

// Order 1: the dial.
StaticImage background = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .image = temp::kDialImage, .position = {0, 0},
               .offset = {0, 0}, .children = background_children, .failures = background_failures,
               .image_flags = 0x4083, .gauge = &gauge_header},
};
ElementHeader* const element_list[] = {&background.header, nullptr};

// The three framing records only: the gauge is not clickable.
MouseRect mouse_list[] = {
    /* kind              box         cursor              help flags event function */
    {MOUSE_PARENT,     {0, 0, 0, 0}, MOUSE_CURSOR_NONE,  0,   0,    0,    nullptr, 0},
    {MOUSE_END_PARENT, {0, 0, 0, 0}, MOUSE_CURSOR_NONE,  0,   0,    0,    nullptr, 0},
    {MOUSE_END_LIST,   {0, 0, 0, 0}, MOUSE_CURSOR_NONE,  0,   0,    0,    nullptr, 0},
};

GaugeHeader gauge_header = {
    .header_version = GAUGE_HEADER_VERSION_DECL,
    .gauge_name     = kEngine.gauge_name,
    .element_list   = element_list,
    .default_width  = 100,
    .mouse_list     = mouse_list,
    .callback       = declarative_gauge_callback,
};
GaugeHeader* const gauges[] = {&gauge_header, nullptr};

}  // namespace

GAUGE_EXPORT const ModuleLinkage Linkage = module_linkage(gauges, GAUGE_MODULE_VERSION_DECL);
