// Engine rpm gauge, one definition for both engines.  The build selects the
// engine with GAUGE_ENGINE (1 or 2); the engine's row of rpm::kEngines gives
// its name, token and calibration.
//
// A dial in percent rpm with a main pointer and a sub-dial pointer, both
// driven by the engine's rpm variable, and two invisible click spots that
// send a raise/lower pair of key events.
#include "engine/rpm.h"

#ifndef GAUGE_ENGINE
#error "GAUGE_ENGINE must be 1 or 2"
#endif

namespace {

constexpr rpm::EngineRow kEngine = rpm::kEngines[GAUGE_ENGINE - 1];

std::array<NonlinearityEntry, 2> main_table = tables::nonlinearity(kEngine.main_table);
std::array<NonlinearityEntry, 2> sub_table  = tables::nonlinearity(kEngine.sub_table);

// Every element has an empty failure list of its own.
const FailureRecord dial_failures[] = {tables::kFailureListEnd};
const FailureRecord main_failures[] = {tables::kFailureListEnd};
const FailureRecord sub_failures[]  = {tables::kFailureListEnd};

extern GaugeHeader gauge_header;

// Order 3: sub-dial pointer, only child of the main pointer.
Needle sub_needle = {
    .header = {.kind = ELEMENT_NEEDLE, .image = rpm::kSubNeedleImage, .position = rpm::kSubCentre,
               .offset = {5, 6}, .children = nullptr, .failures = sub_failures,
               .image_flags = 0x4083, .gauge = &gauge_header},
    .source = {.token = kEngine.rpm_token},
    .callback = {.element = source_value},
    .nonlinearity = sub_table.data(), .nonlinearity_count = 2, .max_degrees_per_tick = 0,
};
ElementHeader* const main_children[] = {&sub_needle.header, nullptr};

// Order 2: main pointer, only child of the dial.
Needle main_needle = {
    .header = {.kind = ELEMENT_NEEDLE, .image = rpm::kMainNeedleImage, .position = rpm::kMainCentre,
               .offset = {6, 7}, .children = main_children, .failures = main_failures,
               .image_flags = 0x4083, .gauge = &gauge_header},
    .source = {.token = kEngine.rpm_token},
    .callback = {.element = source_value},
    .nonlinearity = main_table.data(), .nonlinearity_count = 2, .max_degrees_per_tick = 0,
};
ElementHeader* const dial_children[] = {&main_needle.header, nullptr};

// Order 1: the dial.
StaticImage dial = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .image = rpm::kDialImage, .position = {0, 0},
               .offset = {0, 0}, .children = dial_children, .failures = dial_failures,
               .image_flags = 0x4083, .gauge = &gauge_header},
};
ElementHeader* const element_list[] = {&dial.header, nullptr};

MouseRect mouse_list[] = {
    tables::kMouseParentBegin,  // 1: whole gauge
    tables::kLowerSpot,         // 2: 120, 80, 15, 20  decrease, repeating  sends 65895
    tables::kUpperSpot,         // 3: 119, 43, 18, 22  increase, repeating  sends 65894
    tables::kMouseParentEnd,    // 4
    tables::kMouseListEnd,      // 5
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
