// The import record every module exports, and the module routines that have
// nothing to do.
#include "runtime/gauge.h"

extern "C" {

// Filled by the host with its HostServices table before any routine runs.
__attribute__((visibility("default"))) ImportTableRecord ImportTable = {
    {{GAUGE_IMPORT_HOST_SERVICES, nullptr}, {0u, nullptr}},
};

void GAUGE_CALL gauge_module_init(void) {}
void GAUGE_CALL gauge_module_deinit(void) {}

}  // extern "C"
