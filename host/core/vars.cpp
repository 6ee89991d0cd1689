// Host variables: the store, and the variable services.
#include "host/core/vars.h"

#include "host/core/host.h"
#include "host/core/services.h"

namespace panel {

double get_var(const Host& host, int32_t token)
{
    auto it = host.vars.find(token);
    return it == host.vars.end() ? 0.0 : it->second;
}

void set_var(Host& host, int32_t token, double value)
{
    const auto [it, added] = host.vars.try_emplace(token, value);
    if (added) ++host.vars_layout;
    else it->second = value;
}

void clear_vars(Host& host)
{
    host.vars.clear();
    ++host.vars_layout;
}

void refresh_var(const Host& host, ModuleVar& var)
{
    if (var.token == 0) return;
    host.tokens_read.insert(var.token);
    var.previous_value = var.value;
    var.value = get_var(host, var.token);
}

void GAUGE_CALL service_lookup_var(ModuleVar* var)
{
    const CallContext& call = current_call();
    if (var == nullptr || call.host == nullptr) return;
    if (call.host->code_reads != nullptr && var->token != 0) call.host->code_reads->insert(var->token);
    refresh_var(*call.host, *var);
}

void GAUGE_CALL service_initialize_var(ModuleVar* var)
{
    const CallContext& call = current_call();
    if (var == nullptr || call.host == nullptr) return;
    var->host_type = 1;
    if (call.host->code_reads != nullptr && var->token != 0) call.host->code_reads->insert(var->token);
    refresh_var(*call.host, *var);
}

}  // namespace panel
