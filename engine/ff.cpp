// Engine fuel-flow gauge, one definition for both engines.  The build
// selects the engine with GAUGE_ENGINE (1 or 2); the engines differ only in
// gauge name and token.
//
// A dial with one pointer driven by the engine's fuel-flow variable.  No
// clickable areas.
#include "engine/ff.h"

#ifndef GAUGE_ENGINE
#error "GAUGE_ENGINE must be 1 or 2"
#endif

namespace {

constexpr ff::EngineRow kEngine = ff::kEngines[GAUGE_ENGINE - 1];

std::array<NonlinearityEntry, 2> table = tables::nonlinearity(ff::kTable);

// Every element has an empty failure list of its own.
const FailureRecord dial_failures[]   = {tables::kFailureListEnd};
const FailureRecord needle_failures[] = {tables::kFailureListEnd};

extern GaugeHeader gauge_header;

// Order 2: the pointer, only child of the dial.
Needle needle = {
    .header = {.kind = ELEMENT_NEEDLE, .image = ff::kNeedleImage, .position = ff::kCentre,
               .offset = {6, 8}, .children = nullptr, .failures = needle_failures,
               .image_flags = 0x4083, .gauge = &gauge_header},
    .source = {.token = kEngine.fuel_flow_token},
    .callback = {.element = source_value},
    .nonlinearity = table.data(), .nonlinearity_count = 2, .max_degrees_per_tick = 0,
};
ElementHeader* const dial_children[] = {&needle.header, nullptr};

// Order 1: the dial.
StaticImage dial = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .image = ff::kDialImage, .position = {0, 0},
               .offset = {0, 0}, .children = dial_children, .failures = dial_failures,
               .image_flags = 0x4083, .gauge = &gauge_header},
};
ElementHeader* const element_list[] = {&dial.header, nullptr};

// The three framing records only: the gauge is not clickable.
MouseRect mouse_list[] = {
    tables::kMouseParentBegin,
    tables::kMouseParentEnd,
    tables::kMouseListEnd,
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

extern "C" __attribute__((visibility("default"))) const ModuleLinkage Linkage = {
    GAUGE_MODULE_ID, gauge_module_init, gauge_module_deinit, 0, 0, GAUGE_MODULE_VERSION_DECL, gauges,
};
