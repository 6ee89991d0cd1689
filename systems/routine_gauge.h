// routine_gauge.h - the gauge header of a systems gauge.
//
// Both systems gauges forward query, initialise, update and generate as the
// runtime's routine::Routines does (with their own initialise and update
// steps as its hooks), and do work of their own around the forwarding in
// install, draw and kill: the server writes trace lines, marks itself
// installed and releases the GPS views; the standby attitude indicator
// announces itself, gates its plot on the server and releases its block.
// Their install, draw and kill routines call Forward's for the forwarding
// part, so that the order of the host services stays the runtime's.
#pragma once

#include "runtime/routine.h"

namespace systems {

// The version 610 header of Forward's routines (a routine::Routines), with
// the gauge's own install, draw and kill in their places.
template <typename Forward>
constexpr GaugeHeader routine_gauge_header(const char* gauge_name, ElementHeader* const* element_list,
                                           uint32_t default_width, InstallRoutine install, GaugeRoutine draw,
                                           GaugeRoutine kill)
{
    GaugeHeader header = Forward::header(gauge_name, element_list, default_width);
    header.install = install;
    header.draw    = draw;
    header.kill    = kill;
    return header;
}

}  // namespace systems
