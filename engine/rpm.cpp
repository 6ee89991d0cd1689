// Engine rpm gauge, one definition for both engines.  The build selects the
// engine with GAUGE_ENGINE (1 or 2); the engine's row of rpm::kEngines gives
// its name, token and calibration.
//
// A dial in percent rpm with a main pointer and a sub-dial pointer, both
// driven by the engine's rpm variable, and two invisible click spots that
// send a raise/lower pair of key events.
#include "engine/rpm.h"

namespace {

constexpr rpm::EngineRow kEngine = rpm::kEngines[GAUGE_ENGINE - 1];

// Element tree, in drawing order: 1 the dial, 2 the main pointer, 3 the
// sub-dial pointer, each the only child of the one before.
constexpr tables::BackgroundRow kDial = {rpm::kDialImage, 0x4083};
constexpr std::array<tables::NeedleRow, 2> kNeedles = {{
    /* image                   position          offset   token              table                max/tick  flags */
    {rpm::kMainNeedleImage,    rpm::kMainCentre, {6, 7},  kEngine.rpm_token, kEngine.main_table,  0,        0x4083},
    {rpm::kSubNeedleImage,     rpm::kSubCentre,  {5, 6},  kEngine.rpm_token, kEngine.sub_table,   0,        0x4083},
}};

constinit auto mouse_list = tables::mouse_list(
    tables::kLowerSpot,   // 120, 80, 15, 20  decrease, repeating  sends 65895
    tables::kUpperSpot);  // 119, 43, 18, 22  increase, repeating  sends 65894

constinit tables::DialGauge<2, 2> gauge =
    tables::dial_gauge(&gauge, kEngine.gauge_name, 100, kDial, kNeedles, mouse_list.data());

}  // namespace

GAUGE_EXPORT const ModuleLinkage Linkage = module_linkage(gauge.gauges, GAUGE_MODULE_VERSION_DECL);
