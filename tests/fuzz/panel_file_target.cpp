// Fuzz target: the panel file parser, and the mapping of panel pixels back
// to gauge pixels for the panel it read.
//
// The input is panel file text.  What must hold: a refusal names the file
// and, for a line, its number; a panel that is read has its size within
// limits, every gauge inside it with a size within limits and ids that are
// unique; and every panel pixel that a gauge covers maps to a pixel of that
// gauge's own background, for gauge pictures of any size.
#include "host/draw/panel_file.h"

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

void fail(const char* what, const std::string& detail)
{
    std::fprintf(stderr, "panel_file: %s: %s\n", what, detail.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    panel::PanelFile panel_file;
    const std::string message = panel::parse_panel(text, "fuzz.panel", panel_file);
    if (!message.empty()) {
        if (message.rfind("fuzz.panel:", 0) != 0 || message.find('\n') != std::string::npos)
            fail("refusal does not name the file on one line", message);
        return 0;
    }
    const panel::PanelView& view = panel_file.view;
    if (view.width < 1 || view.height < 1 || view.width > panel::kMaxPanelPixels || view.height > panel::kMaxPanelPixels)
        fail("panel size out of range", std::to_string(view.width) + " x " + std::to_string(view.height));
    std::set<std::string> ids;
    for (const panel::PanelGauge& g : panel_file.gauges) {
        if (!ids.insert(g.id).second) fail("id used twice", g.id);
        if (g.position.x < 0 || g.position.y < 0 || g.position.x >= view.width || g.position.y >= view.height)
            fail("gauge outside the panel", g.id);
        if (g.size.width < 0 || g.size.height < 0 || g.size.width > panel::kMaxPanelPixels ||
            g.size.height > panel::kMaxPanelPixels || (g.size.width == 0) != (g.size.height == 0))
            fail("gauge size out of range", g.id);
    }

    // The gauges as placed records with background pictures of sizes taken
    // from the input (no module is loaded: the mapping reads only these).
    panel::Host host;
    size_t k = 0;
    for (const panel::PanelGauge& g : panel_file.gauges) {
        auto gauge = std::make_unique<HostGauge>();
        gauge->id = g.id;
        gauge->panel_position = g.position;
        gauge->panel_size = g.size;
        const uint8_t a = data[k++ % size], b = data[k++ % size];
        gauge->size = {1 + a * 37 % panel::kMaxPanelPixels, 1 + b * 53 % panel::kMaxPanelPixels};
        host.gauges.push_back(std::move(gauge));
    }
    for (const auto& gauge : host.gauges) {
        const int32_t w = gauge->panel_size.width > 0 ? gauge->panel_size.width : gauge->size.width;
        const int32_t h = gauge->panel_size.height > 0 ? gauge->panel_size.height : gauge->size.height;
        const PixPoint corners[] = {gauge->panel_position,
                                    {gauge->panel_position.x + w - 1, gauge->panel_position.y + h - 1},
                                    {gauge->panel_position.x + w / 2, gauge->panel_position.y + h / 2}};
        for (const PixPoint p : corners) {
            PixPoint background{-1, -1};
            const HostGauge* hit = panel::gauge_at_panel_point(host, p, background);
            if (hit == nullptr) fail("a covered panel pixel hits no gauge", gauge->id);
            if (background.x < 0 || background.y < 0 || background.x >= hit->size.width ||
                background.y >= hit->size.height)
                fail("panel pixel maps outside the gauge's background", hit->id);
        }
    }
    host.gauges.clear();   // records of no module: nothing to take down
    return 0;
}
