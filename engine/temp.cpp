// Engine temperature gauge, one definition for both engines.  The build
// selects the engine with GAUGE_ENGINE (1 or 2); everything else is shared.
//
// A dial with a main scale and a sub-dial, each read by its own needle, both
// driven by the engine's temperature variable.  No clickable areas.
#include "engine/temp.h"
#include "runtime/host_vars.h"

namespace {

struct EngineRow { const char* gauge_name; int32_t temperature_token; };

constexpr EngineRow kEngines[] = {
    /* gauge name       temperature token */
    {"corvan_temp1",    host_var::kEngine1Temperature},
    {"corvan_temp2",    host_var::kEngine2Temperature},
};
constexpr EngineRow kEngine = kEngines[GAUGE_ENGINE - 1];

// Element tree, in drawing order: 1 the dial, 2 the main needle, 3 the
// sub-dial needle, each the only child of the one before.
constexpr tables::BackgroundRow kDial = {temp::kDialImage, 0x4083};
constexpr std::array<tables::NeedleRow, 2> kNeedles = {{
    /* image                    position            offset   token                       table              max/tick  flags */
    {temp::kMainNeedleImage,    temp::kMainCentre,  {6, 8},  kEngine.temperature_token,  temp::kMainTable,  0,        0x4083},
    {temp::kSubNeedleImage,     temp::kSubCentre,   {6, 8},  kEngine.temperature_token,  temp::kSubTable,   0,        0x4083},
}};

// The three framing records only: the gauge is not clickable.
constinit auto mouse_list = tables::mouse_list();

constinit tables::DialGauge<3, 2> gauge =
    tables::dial_gauge(&gauge, kEngine.gauge_name, 100, kDial, kNeedles, mouse_list.data());

}  // namespace

GAUGE_EXPORT const ModuleLinkage Linkage = module_linkage(gauge.gauges, GAUGE_MODULE_VERSION_DECL);
