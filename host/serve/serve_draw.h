// serve_draw.h - what the live panel takes from the panel file, the
// renderer and the JSON state: placing the panel, panel boxes
// of mouse areas, and the systems block fields.
#pragma once

#include "host/core/host.h"
#include "host/script/json_dump.h"
#include "host/draw/panel_view.h"

#include <string>
#include <vector>

namespace panel {

// Reads a panel file and places its gauges.  "" when the panel was read
// (gauges that could not be placed are in `warnings`), else why not.
std::string place_live_panel(Host& host, const std::string& panel_file, PanelView& view,
                             std::vector<std::string>& warnings);

// The panel pixels whose clicks land in a box of a gauge's background: the
// inverse of the panel-to-background mapping of clicks.
PixBox background_to_panel(const HostGauge& gauge, const PixBox& box);

// Where a gauge shows on the panel and at what size.
PixBox gauge_panel_box(const HostGauge& gauge);

// The systems block fields while the systems server gauge is placed, else
// null.
Json live_systems_json(const Host& host);

}  // namespace panel
