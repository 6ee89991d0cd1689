// Engine fuel-flow gauge, one definition for both engines.  The build
// selects the engine with GAUGE_ENGINE (1 or 2); the engines differ only in
// gauge name and token.
//
// A dial with one pointer driven by the engine's fuel-flow variable.  No
// clickable areas.
#include "engine/ff.h"

namespace {

constexpr ff::EngineRow kEngine = ff::kEngines[GAUGE_ENGINE - 1];

// Element tree, in drawing order: 1 the dial, 2 the pointer, its only child.
constexpr tables::BackgroundRow kDial = {ff::kDialImage, 0x4083};
constexpr std::array<tables::NeedleRow, 1> kNeedle = {{
    /* image              position     offset   token                    table       max/tick  flags */
    {ff::kNeedleImage,    ff::kCentre, {6, 8},  kEngine.fuel_flow_token, ff::kTable, 0,        0x4083},
}};

// The three framing records only: the gauge is not clickable.
constinit auto mouse_list = tables::mouse_list();

constinit tables::DialGauge<2> gauge =
    tables::dial_gauge(&gauge, kEngine.gauge_name, 100, kDial, kNeedle, mouse_list.data());

}  // namespace

GAUGE_EXPORT const ModuleLinkage Linkage = module_linkage(gauge.gauges, GAUGE_MODULE_VERSION_DECL);
