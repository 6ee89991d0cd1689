// The HostServices table, and the record of whose module code runs now.
#include "host/core/services.h"

#include "host/core/elements.h"
#include "host/core/events.h"
#include "host/core/mouse.h"
#include "host/core/vars.h"

namespace panel {

namespace {

// Provides the service table and tracks which host and gauge are running. The table is filled by
// position, so its entries must follow the field order of HostServices. Each CallScope replaces
// the shared context and restores the former one when it ends, which lets calls nest.
const HostServices kServices = {
    sizeof(HostServices),
    HOST_SERVICES_VERSION,
    service_lookup_var,
    service_initialize_var,
    service_trigger_key_event,
    service_element_list_query,
    service_element_list_install,
    service_element_list_initialize,
    service_element_list_update,
    service_element_list_generate,
    service_element_list_plot,
    service_element_list_kill,
    service_mouse_list_install,
    service_mouse_list_register,
    service_mouse_list_unregister,
};

}  // namespace

CallContext g_current_call;

// The old context is copied before the body overwrites it; scopes must therefore end in reverse
// order.
CallScope::CallScope(Host& host, HostGauge* gauge) : saved_(g_current_call)
{
    g_current_call.host = &host;
    g_current_call.gauge = gauge;
}

CallScope::~CallScope() { g_current_call = saved_; }

const HostServices* host_services_table() { return &kServices; }

}  // namespace panel
