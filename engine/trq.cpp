// Engine torque gauge, one definition for both engines.  The build selects
// the engine with GAUGE_ENGINE (1 or 2); the engine's row of trq::kEngines
// gives its name, token, main needle pivot and calibration.
//
// A dial with a main scale and a sub-dial, each read by its own needle, both
// driven by the engine's torque variable.  No clickable areas.
#include "engine/trq.h"

#ifndef GAUGE_ENGINE
#error "GAUGE_ENGINE must be 1 or 2"
#endif

namespace {

constexpr trq::EngineRow kEngine = trq::kEngines[GAUGE_ENGINE - 1];

std::array<NonlinearityEntry, 3> main_table = tables::nonlinearity(kEngine.main_table);
std::array<NonlinearityEntry, 2> sub_table  = tables::nonlinearity(kEngine.sub_table);

// Every element has an empty failure list of its own.
const FailureRecord dial_failures[] = {tables::kFailureListEnd};
const FailureRecord main_failures[] = {tables::kFailureListEnd};
const FailureRecord sub_failures[]  = {tables::kFailureListEnd};

extern GaugeHeader gauge_header;

// Order 3: sub-dial needle, only child of the main needle.
Needle sub_needle = {
    .header = {.kind = ELEMENT_NEEDLE, .image = trq::kSubNeedleImage, .position = trq::kSubCentre,
               .offset = {5, 6}, .children = nullptr, .failures = sub_failures,
               .image_flags = 0x4083, .gauge = &gauge_header},
    .source = {.token = kEngine.torque_token},
    .callback = {.element = source_value},
    .nonlinearity = sub_table.data(), .nonlinearity_count = 2, .max_degrees_per_tick = 0,
};
ElementHeader* const main_children[] = {&sub_needle.header, nullptr};

// Order 2: main needle, only child of the dial.
Needle main_needle = {
    .header = {.kind = ELEMENT_NEEDLE, .image = trq::kMainNeedleImage, .position = kEngine.main_centre,
               .offset = {6, 8}, .children = main_children, .failures = main_failures,
               .image_flags = 0x4083, .gauge = &gauge_header},
    .source = {.token = kEngine.torque_token},
    .callback = {.element = source_value},
    .nonlinearity = main_table.data(), .nonlinearity_count = 3, .max_degrees_per_tick = 0,
};
ElementHeader* const dial_children[] = {&main_needle.header, nullptr};

// Order 1: the dial.
StaticImage dial = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .image = trq::kDialImage, .position = {0, 0},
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
