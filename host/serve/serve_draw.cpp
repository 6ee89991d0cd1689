// The live panel's use of the panel file, the renderer and the JSON state.
#include "host/serve/serve_draw.h"

#include "host/draw/panel_file.h"

namespace panel {

std::string place_live_panel(Host& host, const std::string& panel_file, PanelView& view,
                             std::vector<std::string>& warnings)
{
    PanelFile panel;
    if (std::string bad = read_panel_file(panel_file, panel); !bad.empty()) return bad;
    (void)place_panel(host, panel, warnings);
    view = panel.view;
    return "";
}

namespace {

// Smallest offset d >= 0 on the panel whose pixel centre falls at or after
// background coordinate b, for a gauge side of `size` background pixels
// shown over `shown` panel pixels.  A click at panel offset d lands on
// background pixel floor((2d + 1) * size / (2 * shown)).
int64_t first_panel_offset(int64_t b, int64_t size, int64_t shown)
{
    const int64_t num = 2 * b * shown - size;
    if (num <= 0) return 0;
    return (num + 2 * size - 1) / (2 * size);
}

}  // namespace

PixBox gauge_panel_box(const HostGauge& gauge)
{
    const int32_t w = gauge.panel_size.width > 0 ? gauge.panel_size.width : gauge.size.width;
    const int32_t h = gauge.panel_size.height > 0 ? gauge.panel_size.height : gauge.size.height;
    return PixBox{gauge.panel_position.x, gauge.panel_position.y, w, h};
}

PixBox background_to_panel(const HostGauge& gauge, const PixBox& box)
{
    const PixBox on = gauge_panel_box(gauge);
    if (gauge.size.width <= 0 || gauge.size.height <= 0) return PixBox{on.x, on.y, 0, 0};
    const int64_t x0 = first_panel_offset(box.x, gauge.size.width, on.width);
    const int64_t x1 = first_panel_offset(int64_t(box.x) + box.width, gauge.size.width, on.width);
    const int64_t y0 = first_panel_offset(box.y, gauge.size.height, on.height);
    const int64_t y1 = first_panel_offset(int64_t(box.y) + box.height, gauge.size.height, on.height);
    return PixBox{static_cast<int32_t>(on.x + x0), static_cast<int32_t>(on.y + y0),
                  static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)};
}

Json live_systems_json(const Host& host)
{
    bool placed = false;
    for (const auto& gauge : host.gauges)
        if (gauge->module != nullptr && gauge->module->name == "hubserv") placed = true;
    if (!placed) return nullptr;
    // The state's extensions carry the block's fields by name, and the GPS
    // program's flags beside them; the rest of the state (every gauge and
    // every key event since start) is not built.
    Json state = Json::object();
    for (const DumpExtension& x : dump_extensions())
        if (x.state != nullptr) x.state(host, state);
    if (!state.contains("systems_block") || !state["systems_block"].is_object()) return nullptr;
    Json fields = state["systems_block"];
    if (state.contains("gps") && state["gps"].is_object())
        for (const auto& item : state["gps"].items()) fields["gps." + item.key()] = item.value();
    return fields;
}

}  // namespace panel
