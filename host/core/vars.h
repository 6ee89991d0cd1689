// vars.h - host variables as gauges see them.
//
// Variables are doubles by token, 0 for one never set.  A ModuleVar with
// token 0 names no variable: refreshing it leaves its value alone (0 unless
// a callback supplied one).
#pragma once

#include "runtime/gauge.h"

namespace panel {

struct Host;

// Moves var.value to var.previous_value and reads the current value.
void refresh_var(const Host& host, ModuleVar& var);

// The lookup_var and initialize_var services.  Both leave the variable's
// current value in var.value.  initialize_var also marks the ModuleVar as
// known to the host (host_type 1); lookup_var works on one never
// initialised as well.  Neither creates a host variable.
void GAUGE_CALL service_lookup_var(ModuleVar* var);
void GAUGE_CALL service_initialize_var(ModuleVar* var);

}  // namespace panel
