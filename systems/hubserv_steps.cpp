// The systems server's install and update steps.
#include "systems/hubserv_steps.h"

#include "platform/clock.h"
#include "runtime/convert.h"
#include "runtime/routine.h"

namespace systems {

namespace {

// The low byte of a value: the low 8 bits of its truncated value.
uint8_t low_byte(double value)
{
    // The mask keeps bits 0 to 7 after truncation, so 257.9 becomes 257 and is stored as 1, and
    // -1.0 becomes 255. A multiple of 256 is stored as 0 although the value itself is not zero.
    return static_cast<uint8_t>(static_cast<uint32_t>(trunc_to_i32(value)) & 0xFFu);
}

// Sets a one-shot alert: on while `on`, raising `latch` when it comes on.
void latch_alert(SystemsBlock& block, Field<SystemsBlock, uint8_t> alert, bool on,
                 Field<SystemsBlock, uint8_t> latch)
{
    // The latch is written only when the alert byte goes from 0 to 1. While the alert stays on, a
    // latch that a reader has cleared is not raised again; the condition must end and return
    // first. No step here clears a latch.
    if (!on) {
        set(block, alert, uint8_t{0});
    } else if (get(block, alert) == 0) {
        set(block, alert, uint8_t{1});
        set(block, latch, uint8_t{1});
    }
}

// One watched tank's balance field: 0 while watched and heavier by more than
// the limit, else 1.  Returns whether it changed.
bool update_balance(SystemsBlock& block, Field<SystemsBlock, uint8_t> ok, bool watched, double excess)
{
    // The comparison is strict: an excess of exactly 2.0 still counts as balanced, 2.5 does not.
    // An undefined excess compares false and so also ends as balanced, as does a tank whose watch
    // is switched off.
    if (watched && excess > kBalanceLimit) {
        if (get(block, ok) == 1) {
            set(block, ok, uint8_t{0});
            return true;
        }
    } else if (get(block, ok) == 0) {
        set(block, ok, uint8_t{1});
        return true;
    }
    return false;
}

}  // namespace

// ------------------------------------------------------------ install steps

void install_capacity(ServerState& state, SystemsBlock* block)
{
    // Both lookups come before the null check, so the variables are bound even without a block.
    // The capacities reach the block only here; fuel_step divides by these stored copies and does
    // not read the host's capacities again.
    routine::lookup(state.vars.capacity_1);
    routine::lookup(state.vars.capacity_2);
    if (block == nullptr) return;
    set(*block, sb::fuel_capacity_1, state.vars.capacity_1.value);
    set(*block, sb::fuel_capacity_2, state.vars.capacity_2.value);
}

void install_electrical(ServerState& state, SystemsBlock* block)
{
    ServerVars& v = state.vars;
    for (ModuleVar* var : {&v.source1_enable, &v.source1_reading, &v.source2_enable, &v.source2_output,
                           &v.source2_reading})
        routine::initialize(*var);
    if (block == nullptr) return;
    // The call fills the two address fields itself. Only kGpsProgramFound sets gps_present; when
    // the block had to be created, a view may be held while gps_present stays unset, and
    // autopilot_step then does not read the steering flag.
    const int32_t code = open_gps_blocks(state.gps, slot(*block, sb::gps_com_view), slot(*block, sb::gps_pgr_view));
    if (code == kGpsProgramFound) set(*block, sb::gps_present, uint8_t{1});
}

void install_signal(ServerState& state, SystemsBlock* block)
{
    routine::initialize(state.vars.token60);
    routine::initialize(state.vars.token325);
    if (block == nullptr) return;
    set_text(*block, sb::preset_text, " 500");
    set(*block, sb::preset_value, int32_t{500});
}

// ------------------------------------------------------------- update steps

void fuel_step(ServerState& state, SystemsBlock& block)
{
    ServerVars& v = state.vars;
    routine::lookup(v.quantity_1);
    routine::lookup(v.quantity_2);
    routine::lookup(v.fuel_flow);
    const double q1 = v.quantity_1.value;
    const double q2 = v.quantity_2.value;
    const double flow = v.fuel_flow.value;

    // Weights in whole pounds; the total sums the quantities first.
    const double total = (q2 + q1) * kFuelWeightFactor;
    set(block, sb::fuel_weight_1, trunc_to_i32(q1 * kFuelWeightFactor));
    set(block, sb::fuel_weight_2, trunc_to_i32(q2 * kFuelWeightFactor));
    set(block, sb::fuel_weight_total, trunc_to_i32(total));
    // Percentages of quantity over capacity; a zero capacity gives an
    // infinite or undefined percentage, stored as such.
    set(block, sb::fuel_percent_1, q1 / get(block, sb::fuel_capacity_1) * kPercentFactor);
    set(block, sb::fuel_percent_2, q2 / get(block, sb::fuel_capacity_2) * kPercentFactor);
    set(block, sb::fuel_flow, trunc_to_i32(flow));
    // Zero means that no starting weight has been taken yet. The first total that is not zero is
    // kept from then on; with empty tanks the field stays 0 and the next update tries again.
    if (get(block, sb::fuel_weight_start) == 0) set(block, sb::fuel_weight_start, get(block, sb::fuel_weight_total));

    // Endurance at the present flow, below the limit only.
    int32_t hours = -1, minutes = -1;
    // Both fields keep -1 unless an endurance below ten hours is found. With 50 gallons in all the
    // total is 330.078 pounds; at a flow of 100 that gives t = 3.30078, stored as 3 hours and 18
    // minutes.
    if (value_is_set(flow)) {
        const double t = total / flow;
        if (t < kEnduranceLimit) {
            hours = trunc_to_i32(t);
            minutes = trunc_to_i32((t - hours) * kMinutesPerHour);
        }
    }
    set(block, sb::endurance_hours, hours);
    set(block, sb::endurance_minutes, minutes);

    // Fuel-low alerts; an undefined quantity changes neither.
    if (q1 < kFuelLowLevel) latch_alert(block, sb::fuel_low_alert_1, true, sb::alert_latch_a);
    else if (q1 >= kFuelLowLevel) set(block, sb::fuel_low_alert_1, uint8_t{0});
    if (q2 < kFuelLowLevel) latch_alert(block, sb::fuel_low_alert_2, true, sb::alert_latch_a);
    else if (q2 >= kFuelLowLevel) set(block, sb::fuel_low_alert_2, uint8_t{0});

    // Balance: tell the host when the state changed.
    bool changed = update_balance(block, sb::balance_ok_2, get(block, sb::balance_watch_2) != 0, q2 - q1);
    // The call must stand to the left of the || operator. With `changed` first, a change at tank 2
    // would skip the call and leave tank 1's field stale for this update.
    changed = update_balance(block, sb::balance_ok_1, get(block, sb::balance_watch_1) != 0, q1 - q2) || changed;
    if (!changed) return;
    // After both calls at most one field can be 0, since the two excesses are opposite in sign. If
    // the heavier side swaps within one update, both fields change but a single event goes out,
    // naming the tank that is heavier now.
    if (get(block, sb::balance_ok_1) == 1 && get(block, sb::balance_ok_2) == 1)
        routine::send_event(kEventTanksBalanced, 1);
    else if (get(block, sb::balance_ok_1) == 0)
        routine::send_event(kEventTank1Heavier, 1);
    else if (get(block, sb::balance_ok_2) == 0)
        routine::send_event(kEventTank2Heavier, 1);
}

void electrical_step(ServerState& state, SystemsBlock& block)
{
    ServerVars& v = state.vars;
    for (ModuleVar* var : {&v.source1_enable, &v.source1_reading, &v.source2_enable, &v.source2_output,
                           &v.source2_reading, &v.supply})
        routine::lookup(*var);

    set(block, sb::source1_enable, low_byte(v.source1_enable.value));
    set(block, sb::source2_enable, low_byte(v.source2_enable.value));
    set(block, sb::source2_output, v.source2_output.value);
    set(block, sb::source1_reading, trunc_to_i32(v.source1_reading.value));
    set(block, sb::source2_reading, trunc_to_i32(v.source2_reading.value));

    // Source 1 tests its output after truncation (the icon's sample of the
    // previous update), source 2 before it.
    const bool source1_up = value_is_set(v.source1_enable.value) && state.source1_sample != 0;
    const bool source2_up = value_is_set(v.source2_enable.value) && value_is_set(v.source2_output.value);
    latch_alert(block, sb::source1_off_alert, !source1_up, sb::alert_latch_a);
    latch_alert(block, sb::source2_off_alert, !source2_up, sb::alert_latch_a);
    // This alert is also on whenever source 2 itself is down, whatever source2_connect says. It
    // shares alert_latch_a with the two alerts above and the fuel-low alerts, so the latch alone
    // does not tell which one came on.
    latch_alert(block, sb::source2_offline_alert, !(source2_up && get(block, sb::source2_connect) != 0),
                sb::alert_latch_a);

    const int32_t bus_powered = (source1_up || source2_up) ? 1 : 0;
    set(block, sb::bus_powered, bus_powered);
    // The GPS flag is written only when the bus state changes, and with inverted sense: 1 means
    // power off. The remembered state starts at 0, so a bus that is unpowered from the start
    // causes no write. A change is also remembered when there is no view.
    if (bus_powered != state.previous_bus_powered) {
        state.previous_bus_powered = bus_powered;
        // One 32-bit store into the GPS program's memory.
        if (state.gps.com != nullptr) set(*state.gps.com, gps::power_off_flag, bus_powered == 0 ? 1 : 0);
    }

    // Exactly 17.0 is enough. An undefined level fails this test and is handled as low supply.
    if (v.supply.value >= kSupplyLevel) {
        set(block, sb::supply_ok, int32_t{1});
        set(block, sb::supply_low_alert, uint8_t{0});
    } else {
        set(block, sb::supply_ok, int32_t{0});
        latch_alert(block, sb::supply_low_alert, true, sb::alert_latch_b);
    }
}

void repeat_step(ServerState& state, SystemsBlock& block)
{
    // A pending request sends one event per update while the level is below 50. The update that
    // finds 50 or more clears the request without sending an event.
    if (get(block, sb::repeat_request) == 0) return;
    routine::lookup(state.vars.repeat_level);
    if (state.vars.repeat_level.value < kRepeatEndLevel)
        routine::send_event(kEventRepeat, 1);
    else
        set(block, sb::repeat_request, int32_t{0});
}

void autopilot_step(ServerState& state, SystemsBlock& block)
{
    ServerVars& v = state.vars;
    set(block, sb::lateral_mode, int32_t{0});
    for (ModuleVar* var : {&v.ap_engaged, &v.heading_mode, &v.navigation_mode, &v.approach_mode})
        routine::lookup(*var);

    const int32_t engaged = trunc_to_i32(v.ap_engaged.value);
    // The starting value -9999 makes the first update count as a change, so an autopilot found
    // disengaged then has its active lateral modes switched off at once.
    if (engaged != state.previous_autopilot) {
        // Engaged or disengaged: on disengaging switch the lateral modes off.
        state.previous_autopilot = engaged;
        if (engaged == 0) {
            if (value_is_set(v.heading_mode.value)) routine::send_event(kEventHeadingOff, 0);
            if (value_is_set(v.navigation_mode.value)) routine::send_event(kEventNavigationOff, 0);
            if (value_is_set(v.approach_mode.value)) routine::send_event(kEventApproachOff, 0);
        }
        // lateral_mode was set to 0 above and stays so for this update. Engaging with heading mode
        // on thus shows 0 first, then 3 or 4 from the next update.
        return;
    }

    int32_t mode = 0;
    // Heading mode wins over approach, and approach over navigation: with both approach and
    // navigation set the result is 1.
    if (value_is_set(v.heading_mode.value)) {
        // GPS steering needs the program found at install and a view of its
        // block to read the flag through.
        const bool steering = get(block, sb::gps_present) == 1 && state.gps.com != nullptr &&
                              get(*state.gps.com, gps::steering_flag) != 0;
        mode = steering ? 3 : 4;
    } else if (value_is_set(v.approach_mode.value)) {
        mode = 1;
    } else if (value_is_set(v.navigation_mode.value)) {
        mode = 2;
    }
    set(block, sb::lateral_mode, mode);
}

void signal_step(ServerState& state, SystemsBlock& block)
{
    ServerVars& v = state.vars;
    routine::lookup(v.token60);
    const int32_t t60 = trunc_to_i32(v.token60.value);
    if (t60 != state.previous_token60) {
        state.previous_token60 = t60;
        set(block, sb::token60_copy, low_byte(v.token60.value));
    }

    routine::lookup(v.token325);
    const int32_t t325 = trunc_to_i32(v.token325.value);
    // Both alerts are written only on a change, so a client may clear them while the token holds
    // its value. A move from 1 to 2 is a change too and raises the alerts and the latch again.
    if (t325 != state.previous_token325) {
        state.previous_token325 = t325;
        const uint8_t on = t325 != 0 ? 1 : 0;
        set(block, sb::token325_alert_1, on);
        set(block, sb::token325_alert_2, on);
        if (on != 0) set(block, sb::alert_latch_b, uint8_t{1});
    }
}

void timer_step(ServerState& state, SystemsBlock& block)
{
    // A flag cleared early stops the timer, so the next flag gets a full period. Setting the flag
    // again while the timer runs does not extend it.
    if (get(block, sb::timed_flag) == 0) {
        state.timer_running = false;
        return;
    }
    const int64_t now = platform_clock()->seconds();
    if (!state.timer_running) {
        state.timer_running = true;
        state.timer_start = now;
    } else if (now - state.timer_start >= kTimerPeriod) {
        state.timer_running = false;
        set(block, sb::timed_flag, int32_t{0});
    }
}

void run_update_steps(ServerState& state, SystemsBlock* block)
{
    // This one check covers all six steps, which take the block by reference.
    if (block == nullptr) return;
    fuel_step(state, *block);
    electrical_step(state, *block);
    repeat_step(state, *block);
    autopilot_step(state, *block);
    signal_step(state, *block);
    timer_step(state, *block);
}

double sample_source1(ServerState& state, SystemsBlock* block, double value)
{
    if (block != nullptr) set(*block, sb::source1_output, value);
    state.source1_sample = trunc_to_i32(value);
    return 0.0;
}

}  // namespace systems
