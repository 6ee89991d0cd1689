// floor.h - the least an update cycle of a placed panel can cost: the same
// module code the host calls, and the host's arithmetic for what each
// element shows, with nothing around them.
//
// A Floor is made from a host whose gauges are placed (the host loads the
// modules, installs the trees and keeps the variables).  It keeps a flat
// record per element in the host's draw order, each element's variables
// bound to their values in the host's store, and a flat table of the
// store's values by token for the gauges' own lookups.  While attached, the
// modules' ImportTables name the floor's service table (the element-list
// update and plot services run the floor's elements, lookup_var reads the
// flat table) and the text elements write into the floor's own buffers;
// detached, the modules are the host's again.
//
// The floor binds once: tokens added to the store, or a variable whose token
// a gauge changes, after make_floor are not followed (the check against the
// host tells).  Key events a gauge sends go to the host's service.
#pragma once

#include "host/core/host.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace floorbench {

// What one element shows after a cycle, as the host's HostElement has it.
struct Shown {
    double   value    = 0.0;
    double   degrees  = 0.0;
    double   target   = 0.0;
    int      picture  = 0;
    int32_t  shown    = 0;
    double   x        = 0.0;
    double   y        = 0.0;
    double   rotation = 0.0;
    bool     hidden   = false;
    std::array<char, 64> text{};
};

struct FloorElement {
    ElementHeader* element = nullptr;
    int            parent  = -1;        // index in the gauge's elements; -1 for the root
    ModuleVar*     vars[3] = {};        // refreshed before the element's callbacks, in this order
    const double*  values[3] = {};      // their values in the host's store; null reads 0
    uint32_t       var_count = 0;
    bool           needle_started = false;
    Shown          shown;
};

struct FloorGauge {
    GaugeHeader*              header      = nullptr;
    HostGauge*                host_gauge  = nullptr;   // the key event service's sender
    bool                      declarative = false;
    bool                      plotted     = false;
    std::vector<FloorElement> elements;                // the host's draw order
};

struct Floor {
    panel::Host*                     host = nullptr;
    std::vector<FloorGauge>          gauges;            // placement order
    std::vector<const double*>       by_token;          // the store's values; null: not set
    std::vector<ImportTableRecord*>  imports;           // every loaded module's
    bool                             attached = false;
};

// The floor of the host's placed panel.  "" on success, else why not.
std::string make_floor(panel::Host& host, Floor& floor);

// The modules call the floor's services and write the floor's texts; then
// the host's again.  Detach before the host removes a gauge.
void attach(Floor& floor);
void detach(Floor& floor);

// One update cycle: every gauge's update, then generate, then draw, as the
// host runs them.  Allocates nothing.  Attached only.
void run_floor_cycle(Floor& floor);

// What every element of every gauge shows, gauge by gauge in placement
// order, and whether each gauge's last draw plotted its tree.
struct PanelShown {
    std::vector<std::vector<Shown>> elements;
    std::vector<bool>               plotted;
};
PanelShown shown_by_host(const panel::Host& host);
PanelShown shown_by_floor(const Floor& floor);

// "" when both show the same, bit for bit; else the first difference.
std::string first_difference(const panel::Host& host, const PanelShown& by_host, const PanelShown& by_floor);

}  // namespace floorbench
