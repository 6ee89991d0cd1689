// A gauge whose background changes to a picture of another size after
// install, for the live page's warnings: while host variable 9001 is above
// 0.5 the background (installed as 0x100, 100 x 100) shows 0x101 (10 x 10),
// which the host's renderer leaves out.  Pictures: fixture_pictures
// "elements".
#include "runtime/gauge.h"

namespace {

constexpr int32_t kSwapToken = 9001;

extern GaugeHeader gauge_header;
extern StaticImage background;

// The pointer's source callback: the variable's value, and the background
// picture it selects.
double GAUGE_CALL swap_background(ElementHeader* element)
{
    const double value = source_value(element);
    background.header.image = value > 0.5 ? 0x101 : 0x100;
    return value;
}

Needle pointer = {
    .header = {.kind = ELEMENT_NEEDLE, .image = 0x200, .position = {50, 50}, .gauge = &gauge_header},
    .source = {.token = kSwapToken}, .callback = {.element = swap_background},
};
ElementHeader* const background_children[] = {&pointer.header, nullptr};
StaticImage background = {
    .header = {.kind = ELEMENT_STATIC_IMAGE, .image = 0x100, .children = background_children,
               .gauge = &gauge_header},
};
ElementHeader* const element_list[] = {&background.header, nullptr};

MouseRect mouse_list[] = {
    {MOUSE_PARENT,     {0, 0, 0, 0}, MOUSE_CURSOR_NONE, 0, 0, 0, nullptr, 0},
    {MOUSE_END_PARENT, {0, 0, 0, 0}, MOUSE_CURSOR_NONE, 0, 0, 0, nullptr, 0},
    {MOUSE_END_LIST,   {0, 0, 0, 0}, MOUSE_CURSOR_NONE, 0, 0, 0, nullptr, 0},
};

GaugeHeader gauge_header = {
    .header_version = GAUGE_HEADER_VERSION_DECL,
    .gauge_name     = "resize",
    .element_list   = element_list,
    .default_width  = 100,
    .mouse_list     = mouse_list,
    .callback       = declarative_gauge_callback,
};
GaugeHeader* const gauges[] = {&gauge_header, nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const ModuleLinkage Linkage = {
    GAUGE_MODULE_ID, gauge_module_init, gauge_module_deinit, 0, 0, GAUGE_MODULE_VERSION_DECL, gauges,
};
