// placed_gauge.h - a flight instrument placed by the host core inside the
// test process (query, install and initialise, as panelhost places it), so
// that a test can read what the host loaded: the module's decoded pictures
// and the element records of the placed gauge.
#pragma once

#include "host/host.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace flight {

struct PlacedGauge {
    panel::Host       host;
    panel::Module*    module = nullptr;
    HostGauge*        gauge  = nullptr;

    PlacedGauge(const std::string& module_name, const std::string& gauge_name)
    {
        host.modules_dir = PANEL_MODULES_DIR;
        const std::string refused = panel::place_gauge(host, module_name, gauge_name, "g");
        EXPECT_EQ(refused, "") << module_name;
        module = panel::find_module(host, module_name);
        gauge  = panel::find_gauge(host, "g");
    }

    // A picture of the module by resource number; null when it has none.
    const panel::Picture* picture(int32_t id) const
    {
        return module != nullptr ? panel::find_picture(*module, id) : nullptr;
    }
};

inline std::string hex(int64_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

}  // namespace flight
