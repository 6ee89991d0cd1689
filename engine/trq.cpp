// Engine torque gauge, one definition for both engines.  The build selects
// the engine with GAUGE_ENGINE (1 or 2); the engine's row of trq::kEngines
// gives its name, token, main needle pivot and calibration.
//
// A dial with a main scale and a sub-dial, each read by its own needle, both
// driven by the engine's torque variable.  No clickable areas.
#include "engine/trq.h"

namespace {

constexpr trq::EngineRow kEngine = trq::kEngines[GAUGE_ENGINE - 1];

// Element tree, in drawing order: 1 the dial, 2 the main needle, 3 the
// sub-dial needle, each the only child of the one before.
constexpr tables::BackgroundRow kDial = {trq::kDialImage, 0x4083};
constexpr std::array<tables::NeedleRow, 2> kNeedles = {{
    /* image                   position             offset   token                 table                max/tick  flags */
    {trq::kMainNeedleImage,    kEngine.main_centre, {6, 8},  kEngine.torque_token, kEngine.main_table,  0,        0x4083},
    {trq::kSubNeedleImage,     trq::kSubCentre,     {5, 6},  kEngine.torque_token, kEngine.sub_table,   0,        0x4083},
}};

// The three framing records only: the gauge is not clickable.
constinit auto mouse_list = tables::mouse_list();

constinit tables::DialGauge<3, 2> gauge =
    tables::dial_gauge(&gauge, kEngine.gauge_name, 100, kDial, kNeedles, mouse_list.data());

}  // namespace

GAUGE_EXPORT const ModuleLinkage Linkage = module_linkage(gauge.gauges, GAUGE_MODULE_VERSION_DECL);
