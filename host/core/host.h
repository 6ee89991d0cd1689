// host.h - the panel host: loaded modules, placed gauges, host variables,
// key events, the held mouse button, and the loop that drives them.
//
// A Host is the whole state of one panel.  It is single-threaded: every
// function here, and every call into a module that it makes, runs on the
// caller's thread, one at a time (the panel thread).
//
// The loop (this file, host.cpp), the element engine (elements.h) and any
// renderer are kept apart: the loop drives phases, the element engine works
// out what each element shows into HostElement records, and a renderer reads
// those records after a cycle.  Nothing here draws; runs are headless and
// deterministic.
//
// Errors from outside input (module files, gauge names, placement ids) come
// back as a one-line message, "" meaning success.  Nothing throws across the
// module boundary and a refused request leaves the host as it was.
#pragma once

#include "host/core/model.h"
#include "host/core/shown_name.h"
#include "platform/platform.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// The platform overrides the modules loaded into this process see (see
// platform/platform.h).  Every slot is null by default: modules use their
// built-in services.  Tests put fault-injecting tables here.  Exported as a
// dynamic symbol by every executable that links panelhost_core.
extern "C" PlatformOverrides panel_platform_overrides;

namespace panel {

// The mouse button as the host last saw it.  A click with `hold N` keeps the
// button down for the next N cycles; a repeating area (MOUSE_FLAG_REPEAT)
// triggers again at the start of each of them.
struct HeldMouse {
    HostGauge*  gauge       = nullptr;  // gauge the button went down on; null: button up
    PixPoint    point       = {0, 0};   // background pixels
    const MouseRect* area   = nullptr;  // area that took the click, null if none
    uint64_t    cycles_left = 0;        // cycles the button stays down
};

// A token's place in the host's store, for the lookups of the gauges' own
// variables: its value there (null: not set, reads 0), and whether a gauge
// has read it (then it is in Host::tokens_read).
struct TokenSlot {
    const double* value = nullptr;
    bool          read  = false;
};

// Tokens below this have a slot; lookups of others go to the store itself.
constexpr int32_t kTokenSlots = 4096;

struct Host {
    Host();
    ~Host();                   // removes every gauge, then unloads every module
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    std::string modules_dir;   // folder of <module>.gau files
    std::vector<std::unique_ptr<Module>>    modules;  // in load order
    std::vector<std::unique_ptr<HostGauge>> gauges;   // in placement order
    std::map<int32_t, double> vars;     // host variables by token; absent reads 0 (add and
                                        // remove tokens through set_var and clear_vars only:
                                        // gauges hold pointers to the values)
    uint64_t  vars_layout = 1;          // moves on whenever a token is added to vars or taken from it
    std::vector<KeyEvent>     events;   // every key event so far, in order
    uint64_t  cycle = 0;                // update cycles started so far
    HeldMouse held;                     // the mouse button
    uint32_t  generate_phase = 0;       // phase number passed to generate
    // Tokens some gauge has read (refreshed) so far, for warnings about
    // variables set from outside that no gauge reads.
    mutable std::set<int32_t> tokens_read;
    // Slots by token for the tokens gauges look up, made at a token's first
    // lookup and filled again when vars_layout (or the store's size) moves.
    mutable std::vector<TokenSlot> token_slots;
    mutable uint64_t token_slots_layout = 0;
    mutable size_t   token_slots_size   = 0;
    // When set, every token a gauge's own code refreshes through lookup_var
    // or initialize_var is added here (describing a gauge; null otherwise).
    std::set<int32_t>* code_reads = nullptr;
};

// ---------------------------------------------------------------- messages

// Names from outside input are shown through shown_name
// (host/core/shown_name.h).

// ---------------------------------------------------------------- modules

// Loads MODULE.gau from host.modules_dir, fills its ImportTable entry
// GAUGE_IMPORT_HOST_SERVICES with the host's services, reads its pictures and calls module_init.  On
// failure returns "FILE: reason" and loads nothing.  Loading a module that is
// already loaded is refused.  `warnings` receives messages about pictures
// that were dropped (the module still loads) and the platform's notices of
// shared blocks the module was refused (block_notices.h), loaded or not.
std::string load_module(Host& host, const std::string& name,
                        std::vector<std::string>* warnings = nullptr);

// Removes the module's placed gauges, calls module_deinit and unloads the
// library.  Loaded again afterwards, the module starts from its initial state.
std::string unload_module(Host& host, const std::string& name);

Module* find_module(Host& host, const std::string& name);

// ----------------------------------------------------------------- gauges

// A module's gauge list ends at its first null entry; a list without one
// within this many entries is refused as having no end.
constexpr size_t kMaxGaugesPerModule = 64;

// Whether a placed gauge is of version 800: the host drives it from its
// element tree and mouse list and sends its GaugeCallback service codes.
// Read from its header when it is placed.
inline bool is_declarative(const HostGauge& gauge) { return gauge.declarative; }

// Places gauge GAUGE_NAME of MODULE under placement id ID (loading the
// module first if needed) and runs its set-up: query, install, initialise
// for a version 610 gauge; for a version 800 gauge the host installs the
// element tree and mouse list itself and calls its GaugeCallback with
// GAUGE_SERVICE_SETUP.  A gauge definition can be placed once at a time.
// `warnings` receives those of the module's load and the platform's notices
// of shared blocks the set-up was refused.
std::string place_gauge(Host& host, const std::string& module, const std::string& gauge_name,
                        const std::string& id, std::vector<std::string>* warnings = nullptr);

// Removes a placed gauge: kill for version 610 (and the host releases what
// the gauge left installed); GAUGE_SERVICE_REMOVE, then the host's own
// kill of the tree and mouse list, for version 800.
std::string remove_gauge(Host& host, const std::string& id);

HostGauge* find_gauge(Host& host, const std::string& id);

// ----------------------------------------------------------------- loop

// Runs N update cycles.  One cycle: the cycle counter goes up; a held
// button's repeating area triggers; every placed gauge's update in placement
// order, then every gauge's generate, then every gauge's draw.  Allocates
// nothing once every gauge has run one cycle.
void run_cycles(Host& host, uint64_t count);

// ---------------------------------------------------------------- mouse

// A left click at background pixel (x, y) of gauge ID, delivered now; with
// hold > 0 the button stays down for the next `hold` cycles.
std::string click_gauge(Host& host, const std::string& id, int32_t x, int32_t y, uint64_t hold);

// ------------------------------------------------------------- variables

double get_var(const Host& host, int32_t token);    // 0 for a variable never set
void   set_var(Host& host, int32_t token, double value);
void   clear_vars(Host& host);                         // every variable forgotten: all read 0

}  // namespace panel
