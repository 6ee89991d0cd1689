// commands_draw.h - the drawing script commands (panel, png), every
// command table of the panel host, and the render subcommand of panelhost.
#pragma once

#include "host/script/script.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace panel {

struct Host;
struct PanelFile;
struct FeedSource;

// The words `render` and `film` read alike: the panel file, -o FILE,
// --modules DIR, --feed FILE and --map MAP.
struct PictureOptions {
    std::string panel, output, modules, feed, map;
};

// Takes ARGS[I] when it is one of those (with its value, I then on the
// value); false for any other word, which the command reads itself.
bool take_picture_option(const std::vector<std::string>& args, size_t& i, PictureOptions& options);

// Reads the panel file into PANEL and opens the feed, when one is named,
// into SOURCE.  "" or the one line that refuses the command: the file's own
// message, or LIVE_REFUSAL for a live feed (a picture needs a recorded one).
std::string read_picture_inputs(const PictureOptions& options, const std::string& live_refusal, PanelFile& panel,
                                FeedSource& source);

// The host's modules folder: MODULES, else $PANEL_MODULES, else the build's.
void use_modules_dir(Host& host, const std::string& modules);

// The drawing commands (commands_draw.cpp).
extern const ScriptCommandTable draw_commands;

// Every command table of the panel host, in the order its usage lists them:
// core_commands, draw_commands, systems_commands.
const std::vector<ScriptCommandTable>& host_command_tables();

// panelhost render PANEL [--var TOKEN=VALUE ...] -o FILE.png [--modules DIR]
// [--cycles N]: places the panel's gauges, sets the variables, runs N update
// cycles (default 10, so that limited needles and one-cycle-late flags
// settle) and writes the panel as a PNG.  With --feed FILE [--map MAP] --at T
// the map's set values come first and the recorded feed is played, a sample
// a cycle, over the two seconds up to its time T, in place of the N cycles.  `args` are the words after
// "render".  Returns the exit status: 0 written, 1 the picture could not be
// written, 2 the command line or the panel file was refused.  Gauges that
// cannot be placed are reported on `err` and skipped.
int run_render_command(const std::vector<std::string>& args, std::ostream& err);

}  // namespace panel
