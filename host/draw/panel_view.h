// panel_view.h - the panel the gauges are placed on, as a panel file gives
// it and the renderer draws it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace panel {

// The panel's size in pixels and the colour (0xRRGGBB) shown where no gauge
// is.  Each gauge's place and size on it are HostGauge::panel_position and
// ::panel_size (0 x 0: its own size).
struct PanelView {
    int      width      = 0;
    int      height     = 0;
    uint32_t background = 0x202428;

    // Lettering on the panel itself (a switch's name beside it), drawn on
    // the background under the gauges.
    struct Label {
        std::string text;
        int         x = 0, y = 0;       // panel pixel the text's ink is centred on
        int         size = 12;          // pixels
        uint32_t    colour = 0xE6E6E6;  // 0xRRGGBB
    };
    std::vector<Label> labels;
};

}  // namespace panel
