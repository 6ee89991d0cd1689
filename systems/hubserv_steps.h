// hubserv_steps.h - the computation steps of the systems server: three run
// by its install routine, six by its update routine in the order fuel,
// electrical, repeat, autopilot, signal, timer, before the gauge's element
// tree is refreshed.
//
// The steps read host variables through the server's ModuleVars (refreshed
// with lookup_var right before use), write their results into the
// SystemsBlock, write one word of the GPS program's GpsComBlock, and send key
// events.  Results of host services are ignored.  Every double becomes an
// integer through runtime/convert.h.  Nothing here allocates or touches a
// file.  All functions are [module] [panel].
#pragma once

#include "systems/block.h"
#include "systems/block_open.h"

#include "runtime/gauge.h"
#include "runtime/host_vars.h"

#include <cstdint>

namespace systems {

// Constants of the steps.
constexpr double  kFuelWeightFactor = 6.60156;   // pounds per gallon
constexpr double  kPercentFactor    = 100.0;
constexpr double  kEnduranceLimit   = 10.0;      // hours; this or more shows as -1
constexpr double  kMinutesPerHour   = 60.0;
constexpr double  kFuelLowLevel     = 20.0;      // tank quantity below which its alert is on
constexpr double  kBalanceLimit     = 2.0;       // quantity difference above which a tank is heavier
constexpr double  kSupplyLevel      = 17.0;      // token 755 below which the supply is low
constexpr double  kRepeatEndLevel   = 50.0;      // token 624 level that ends a repeat request
constexpr int64_t kTimerPeriod      = 5;         // whole seconds a timed flag lives

// Key events the steps send.
constexpr uint32_t kEventTanksBalanced = 65956;  // 0x101A4, value 1
constexpr uint32_t kEventTank1Heavier  = 65957;  // 0x101A5, value 1
constexpr uint32_t kEventTank2Heavier  = 65958;  // 0x101A6, value 1
constexpr uint32_t kEventRepeat        = 66300;  // 0x102FC, value 1
constexpr uint32_t kEventHeadingOff    = 65798;  // 0x10106, value 0 (the HDG button's event)
constexpr uint32_t kEventNavigationOff = 65729;  // 0x100C1, value 0 (NAV)
constexpr uint32_t kEventApproachOff   = 65724;  // 0x100BC, value 0 (APPR)

// The server's host variables, one ModuleVar each.
struct ServerVars {
    ModuleVar capacity_1      = {host_var::kTank1Capacity};      // install: tank 1 capacity
    ModuleVar capacity_2      = {host_var::kTank2Capacity};      // install: tank 2 capacity
    ModuleVar quantity_1      = {host_var::kTank1Quantity};      // fuel: tank 1 quantity
    ModuleVar quantity_2      = {host_var::kTank2Quantity};      // fuel: tank 2 quantity
    ModuleVar fuel_flow       = {host_var::kEngine1FuelFlow};    // fuel: flow
    ModuleVar source1_enable  = {host_var::kSource1Enable};      // electrical, bound at install
    ModuleVar source1_reading = {host_var::kSource1Reading};     // electrical, bound at install
    ModuleVar source2_enable  = {host_var::kSource2Enable};      // electrical, bound at install
    ModuleVar source2_output  = {host_var::kSource2Output};      // electrical, bound at install
    ModuleVar source2_reading = {host_var::kSource2Reading};     // electrical, bound at install
    ModuleVar supply          = {host_var::kSupplyLevel};        // electrical: supply level
    ModuleVar repeat_level    = {host_var::kRepeatLevel};        // repeat, while a repeat is requested
    ModuleVar ap_engaged      = {host_var::kAutopilotEngaged};   // autopilot engaged (AP)
    ModuleVar heading_mode    = {host_var::kHeadingMode};        // HDG
    ModuleVar navigation_mode = {host_var::kNavigationMode};     // NAV
    ModuleVar approach_mode   = {host_var::kApproachMode};       // APPR
    ModuleVar token60         = {host_var::kBlockSignal};        // signal, bound at install
    ModuleVar token325        = {host_var::kAlertSignal};        // signal, bound at install
};

// Module state of the steps: one set per loaded module, kept across kill
// and install.
struct ServerState {
    ServerVars vars;
    GpsViews   gps;                          // from install to kill
    int32_t    previous_bus_powered = 0;
    int32_t    source1_sample       = 0;     // token 759 truncated, taken by the server's icon
    int32_t    previous_autopilot   = -9999;
    int32_t    previous_token60     = 0;
    int32_t    previous_token325    = 0;
    bool       timer_running        = false;
    int64_t    timer_start          = 0;     // whole seconds of the wall clock
};

// ---- install steps, in this order.  Without a block only the variables are
// bound; nothing else is done.

// Tank capacities (tokens 292, 298) into fuel_capacity_1 and _2.
void install_capacity(ServerState& state, SystemsBlock* block);
// Binds the electrical variables, opens the GPS blocks into gps_com_view and
// gps_pgr_view and sets gps_present when the GPS program runs.
void install_electrical(ServerState& state, SystemsBlock* block);
// Binds the signal variables and writes the preset (" 500", 500).
void install_signal(ServerState& state, SystemsBlock* block);

// ---- update steps.
void fuel_step(ServerState& state, SystemsBlock& block);
void electrical_step(ServerState& state, SystemsBlock& block);
void repeat_step(ServerState& state, SystemsBlock& block);
void autopilot_step(ServerState& state, SystemsBlock& block);
void signal_step(ServerState& state, SystemsBlock& block);
void timer_step(ServerState& state, SystemsBlock& block);

// The six update steps in their order; nothing without a block.
void run_update_steps(ServerState& state, SystemsBlock* block);

// The server icon's value callback on token 759: copies the value into
// source1_output (when there is a block), keeps it truncated as the source-1
// sample for the next electrical step, and returns 0 (the icon's first
// picture).
double sample_source1(ServerState& state, SystemsBlock* block, double value);

}  // namespace systems
