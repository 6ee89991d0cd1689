// panel_file.h - the panel configuration: which gauges a panel shows, where
// and at what size.
//
// A text file, one item a line:
//
//   # a comment
//   panel W H [background #RRGGBB]
//   gauge MODULE "GAUGE NAME" at X Y [size W H] [as ID]
//   label "TEXT" at X Y [size N] [colour #RRGGBB]
//
// The panel line comes first and only once: the panel's size in pixels and
// the colour shown where no gauge is (default #202428).  Each gauge line
// places gauge "GAUGE NAME" of module MODULE with its top-left corner at
// panel pixel (X, Y), scaled to W x H panel pixels (default: its own size),
// under placement id ID (default: the module name; ids are unique).  A
// label line letters the panel: TEXT centred on panel pixel (X, Y), N pixels
// high (default 12), in the colour given (PanelView::Label).  Words
// are separated by blanks; a word in double quotes may hold blanks.  A word
// beginning with # starts a comment, except the colour after "background"
// or "colour".
// A malformed line stops the reading with "FILE:LINE: message".
#pragma once

#include "host/core/host.h"
#include "host/draw/panel_view.h"

#include <string>
#include <vector>

namespace panel {

constexpr int kMaxPanelPixels = 16384;   // largest panel or gauge side

struct PanelGauge {
    std::string module;          // module name, e.g. "corvan_temp1"
    std::string gauge_name;      // gauge name inside the module
    std::string id;              // placement id
    PixPoint    position = {0, 0};
    PixSize     size     = {0, 0};   // 0 x 0: the gauge's own size
    int         line     = 0;        // line of the file, for messages
};

struct PanelFile {
    std::string             path;     // as given, for messages
    PanelView               view;     // size and background colour
    std::vector<PanelGauge> gauges;   // in file order, which is drawing order
};

// Reads panel text; `path` names it in messages.  "" when well formed, else
// "PATH:LINE: message" (or "PATH: message" for the file as a whole).
std::string parse_panel(const std::string& text, const std::string& path, PanelFile& out);

// Reads and parses a panel file.
std::string read_panel_file(const std::string& path, PanelFile& out);

// Places every gauge of the panel (loading its module when needed) and sets
// its panel position and size.  A gauge that cannot be placed is skipped
// with the warning "panel: MODULE not available: reason"; picture warnings
// of the modules are passed on too.  Returns the number of gauges placed.
int place_panel(Host& host, const PanelFile& panel, std::vector<std::string>& warnings);

// The gauge shown at panel pixel `point` (the last placed one on top), and
// the point as a pixel of that gauge's background, which is where a click
// there lands: the background pixel under the panel pixel's top-left corner.
// Null when no gauge covers the point.
HostGauge* gauge_at_panel_point(Host& host, PixPoint point, PixPoint& background);

}  // namespace panel
