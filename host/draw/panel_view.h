// panel_view.h - the panel the gauges are placed on, as a panel file gives
// it and the renderer draws it.
#pragma once

#include <cstdint>

namespace panel {

// The panel's size in pixels and the colour (0xRRGGBB) shown where no gauge
// is.  Each gauge's place and size on it are HostGauge::panel_position and
// ::panel_size (0 x 0: its own size).
struct PanelView {
    int      width      = 0;
    int      height     = 0;
    uint32_t background = 0x202428;
};

}  // namespace panel
