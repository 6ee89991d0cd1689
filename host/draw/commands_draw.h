// commands_draw.h - the drawing script commands (panel, png), every
// command table of the panel host, and the render subcommand of panelhost.
#pragma once

#include "host/script/script.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace panel {

// The drawing commands (commands_draw.cpp).
extern const ScriptCommandTable draw_commands;

// Every command table of the panel host, in the order its usage lists them:
// core_commands, draw_commands, systems_commands.
const std::vector<ScriptCommandTable>& host_command_tables();

// panelhost render PANEL [--var TOKEN=VALUE ...] -o FILE.png [--modules DIR]
// [--cycles N]: places the panel's gauges, sets the variables, runs N update
// cycles (default 10, so that limited needles and one-cycle-late flags
// settle) and writes the panel as a PNG.  `args` are the words after
// "render".  Returns the exit status: 0 written, 1 the picture could not be
// written, 2 the command line or the panel file was refused.  Gauges that
// cannot be placed are reported on `err` and skipped.
int run_render_command(const std::vector<std::string>& args, std::ostream& err);

}  // namespace panel
