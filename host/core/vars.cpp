// Host variables: the store, and the variable services.
#include "host/core/vars.h"

#include "host/core/host.h"
#include "host/core/services.h"

namespace panel {

// Reads without inserting, so asking for an unset token gives 0.0 and leaves the store's size and
// layout as they were.
double get_var(const Host& host, int32_t token)
{
    auto it = host.vars.find(token);
    return it == host.vars.end() ? 0.0 : it->second;
}

void set_var(Host& host, int32_t token, double value)
{
    const auto [it, added] = host.vars.try_emplace(token, value);
    // Only a new token changes the layout count, which makes the next token_slot call refill its
    // pointers; overwriting in place leaves them valid.
    if (added) ++host.vars_layout;
    else it->second = value;
}

void clear_vars(Host& host)
{
    host.vars.clear();
    // The slots still point at the erased values until this count makes token_slot refill them.
    ++host.vars_layout;
}

namespace {

// Points every slot at its token's value in the store as it is now.
void fill_token_slots(const Host& host)
{
    // Only the pointers are reset; each slot's read mark survives a refill.
    for (TokenSlot& slot : host.token_slots) slot.value = nullptr;
    const auto slots = static_cast<int32_t>(host.token_slots.size());
    for (const auto& [token, value] : host.vars)
        if (token > 0 && token < slots) host.token_slots[static_cast<size_t>(token)].value = &value;
    host.token_slots_layout = host.vars_layout;
    host.token_slots_size = host.vars.size();
}

// The token's slot, made at its first lookup (and counted as read then);
// null for a token without one.
const TokenSlot* token_slot(const Host& host, int32_t token)
{
    // Must come before any slot is returned, since a stale one could point at a value no longer
    // stored.
    if (host.token_slots_layout != host.vars_layout || host.token_slots_size != host.vars.size())
        fill_token_slots(host);
    if (token <= 0 || token >= kTokenSlots) return nullptr;
    const auto at = static_cast<size_t>(token);
    if (at < host.token_slots.size() && host.token_slots[at].read) return &host.token_slots[at];
    if (at >= host.token_slots.size()) {
        host.token_slots.reserve(kTokenSlots);   // grown once: later tokens find room
        host.token_slots.resize(at + 1);
        // New slots start without a pointer: with 3 slots, token 5 grows the table to 6, and this
        // refill connects it.
        fill_token_slots(host);
    }
    host.token_slots[at].read = true;
    host.tokens_read.insert(token);
    return &host.token_slots[at];
}

}  // namespace

void refresh_var(const Host& host, ModuleVar& var)
{
    if (var.token == 0) return;
    // Two refreshes with no change between them leave both fields equal.
    var.previous_value = var.value;
    if (const TokenSlot* slot = token_slot(host, var.token)) {
        var.value = slot->value != nullptr ? *slot->value : 0.0;
        return;
    }
    // Negative tokens and those from kTokenSlots up have no slot, so they are recorded on every
    // refresh.
    host.tokens_read.insert(var.token);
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
    // Set even for token 0, which refresh_var then leaves alone.
    var->host_type = 1;
    if (call.host->code_reads != nullptr && var->token != 0) call.host->code_reads->insert(var->token);
    refresh_var(*call.host, *var);
}

}  // namespace panel
