// host_vars.h - the host variables the panel's gauges read, by name.
//
// Tokens are the host's numbers of its simulation variables.  Gauges name
// them from here, and the panel host takes from kHostVarRoles the words its
// live page shows beside each one, so that a number and its meaning are
// written once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace host_var {

// The variables, in rising token.
constexpr int32_t kSetSelector          = 10;   // radio magnetic indicator's group, standby attitude set
constexpr int32_t kSingleBarBearing     = 39;   // degrees from the lubber index
constexpr int32_t kDoubleBarBearing     = 59;   // degrees from the lubber index
constexpr int32_t kBlockSignal          = 60;   // copied into the systems block
constexpr int32_t kIndicatedAirspeed    = 61;   // knots
constexpr int32_t kMaxAllowableSpeed    = 63;   // 1/128 knot
constexpr int32_t kVerticalSpeed        = 65;   // feet per minute, positive climbing
constexpr int32_t kAltitude             = 74;   // feet
constexpr int32_t kPressureMillibars    = 75;   // altimeter setting
constexpr int32_t kPressureInches       = 76;   // altimeter setting, inches of mercury
constexpr int32_t kStandbyPitch         = 78;
constexpr int32_t kStandbyBank          = 80;
constexpr int32_t kHeading              = 81;   // turns the compass card
constexpr int32_t kAutopilotEngaged     = 103;  // AP
constexpr int32_t kNavigationMode       = 105;  // NAV
constexpr int32_t kHeadingMode          = 106;  // HDG
constexpr int32_t kAltitudeHold         = 108;  // ALT
constexpr int32_t kApproachMode         = 112;  // APPR
constexpr int32_t kBackCourse           = 113;  // B/C
constexpr int32_t kYawDamper            = 114;  // YD
constexpr int32_t kSpeedMode            = 115;  // SPD
constexpr int32_t kSpeedReference       = 116;  // knots
constexpr int32_t kVerticalSpeedReadout = 120;  // the number the readout shows
constexpr int32_t kEngine1Temperature   = 144;
constexpr int32_t kEngine2Temperature   = 179;
constexpr int32_t kTank1Capacity        = 292;
constexpr int32_t kTank2Capacity        = 298;
constexpr int32_t kTank2Quantity        = 303;
constexpr int32_t kTank1Quantity        = 304;
constexpr int32_t kAlertSignal          = 325;
constexpr int32_t kSource1Enable        = 364;  // electrical source 1; also powers the airspeed indicator
constexpr int32_t kSource2Enable        = 566;  // electrical source 2; also powers the airspeed indicator
constexpr int32_t kPowerSource3         = 576;  // third power source of the airspeed indicator
constexpr int32_t kStandbySymbolHeight  = 612;  // standby aircraft symbol
constexpr int32_t kRepeatLevel          = 624;  // a repeat request ends at 50
constexpr int32_t kEngine1Rpm           = 627;  // percent
constexpr int32_t kEngine1Torque        = 633;
constexpr int32_t kEngine1FuelFlow      = 638;  // also the server's endurance flow
constexpr int32_t kEngine2Rpm           = 646;  // percent
constexpr int32_t kEngine2Torque        = 652;
constexpr int32_t kEngine2FuelFlow      = 657;
constexpr int32_t kSupplyLevel          = 755;  // heading system supply; low below 17
constexpr int32_t kSource1Output        = 759;
constexpr int32_t kSource1Reading       = 760;
constexpr int32_t kSource2Output        = 761;
constexpr int32_t kSource2Reading       = 762;
constexpr int32_t kGpsSwitch            = 848;
constexpr int32_t kMarkerSwitch         = 881;

// What each variable means, in the words the live page shows.
struct Role {
    int32_t     token;
    const char* role;
};

constexpr Role kHostVarRoles[] = {
    //  token                   role
    {kSetSelector,              "RMI / standby set selector"},
    {kSingleBarBearing,         "bearing, single bar (deg)"},
    {kDoubleBarBearing,         "bearing, double bar (deg)"},
    {kBlockSignal,              "signal copied to the block"},
    {kIndicatedAirspeed,        "indicated airspeed (kt)"},
    {kMaxAllowableSpeed,        "max allowable speed (1/128 kt)"},
    {kVerticalSpeed,            "vertical speed (ft/min)"},
    {kAltitude,                 "altitude (ft)"},
    {kPressureMillibars,        "pressure setting (mbar)"},
    {kPressureInches,           "pressure setting (inHg)"},
    {kStandbyPitch,             "standby pitch"},
    {kStandbyBank,              "standby bank"},
    {kHeading,                  "heading, compass card (deg)"},
    {kAutopilotEngaged,         "autopilot engaged"},
    {kNavigationMode,           "NAV mode"},
    {kHeadingMode,              "HDG mode"},
    {kAltitudeHold,             "ALT hold"},
    {kApproachMode,             "APPR mode"},
    {kBackCourse,               "back course"},
    {kYawDamper,                "yaw damper"},
    {kSpeedMode,                "SPD mode"},
    {kSpeedReference,           "speed reference (kt)"},
    {kVerticalSpeedReadout,     "VS readout"},
    {kEngine1Temperature,       "engine 1 temperature"},
    {kEngine2Temperature,       "engine 2 temperature"},
    {kTank1Capacity,            "tank 1 capacity"},
    {kTank2Capacity,            "tank 2 capacity"},
    {kTank2Quantity,            "tank 2 quantity"},
    {kTank1Quantity,            "tank 1 quantity"},
    {kAlertSignal,              "alert signal"},
    {kSource1Enable,            "electrical source 1 enable"},
    {kSource2Enable,            "electrical source 2 enable"},
    {kPowerSource3,             "power source 3"},
    {kStandbySymbolHeight,      "standby symbol height"},
    {kRepeatLevel,              "repeat level (ends at 50)"},
    {kEngine1Rpm,               "engine 1 rpm (%)"},
    {kEngine1Torque,            "engine 1 torque"},
    {kEngine1FuelFlow,          "engine 1 fuel flow"},
    {kEngine2Rpm,               "engine 2 rpm (%)"},
    {kEngine2Torque,            "engine 2 torque"},
    {kEngine2FuelFlow,          "engine 2 fuel flow"},
    {kSupplyLevel,              "supply level (low below 17)"},
    {kSource1Output,            "source 1 output"},
    {kSource1Reading,           "source 1 reading"},
    {kSource2Output,            "source 2 output"},
    {kSource2Reading,           "source 2 reading"},
    {kGpsSwitch,                "GPS switch"},
    {kMarkerSwitch,             "marker switch"},
};

// The rows are in rising token, so that no token has two.
constexpr bool roles_rise()
{
    for (size_t i = 1; i < sizeof kHostVarRoles / sizeof kHostVarRoles[0]; ++i)
        if (kHostVarRoles[i - 1].token >= kHostVarRoles[i].token) return false;
    return true;
}
static_assert(roles_rise(), "kHostVarRoles: one row per token, in rising token");

// The role of `token`, or null for a variable no gauge of the panel reads.
constexpr const char* role_of(int32_t token)
{
    for (const Role& r : kHostVarRoles)
        if (r.token == token) return r.role;
    return nullptr;
}

}  // namespace host_var
