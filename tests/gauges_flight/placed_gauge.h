// placed_gauge.h - a flight instrument placed by the host core inside the
// test process (query, install and initialise, as panelhost places it), so
// that a test can read what the host loaded: the module's decoded pictures
// and the element records of the placed gauge.
#pragma once

#include "tests/gauges_autopilot/loaded_module.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace flight {

struct PlacedGauge : hostrun::Loaded {
    panel::Module* module = nullptr;
    HostGauge*     gauge  = nullptr;

    PlacedGauge(const std::string& module_name, const std::string& gauge_name) : Loaded(module_name)
    {
        EXPECT_EQ(error, "") << module_name;
        EXPECT_EQ(panel::place_gauge(host, module_name, gauge_name, "g"), "") << module_name;
        module = panel::find_module(host, module_name);
        gauge  = panel::find_gauge(host, "g");
    }
};

inline std::string hex(int64_t v)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(v));
    return text;
}

}  // namespace flight
