// Shared by the renderer's tests: a host with the fixture modules, and
// pixels of a drawn canvas.
#pragma once

#include "host/core/host.h"
#include "host/draw/render.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace rxtest {

// Shared block names of this test process alone while it lives: the default
// panel's systems server and its gauges share blocks by name, so two test
// processes that place it at the same time would otherwise read each
// other's values.  The prefix in the environment is kept in front.
class OwnBlockNames {
public:
    OwnBlockNames()
    {
        const char* outer = std::getenv("PANEL_SHM_PREFIX");
        if (outer != nullptr) saved_ = outer;
        had_ = outer != nullptr;
        const std::string mine = saved_ + "render-" + std::to_string(getpid()) + "-";
        setenv("PANEL_SHM_PREFIX", mine.c_str(), 1);
    }
    ~OwnBlockNames()
    {
        if (had_) setenv("PANEL_SHM_PREFIX", saved_.c_str(), 1);
        else unsetenv("PANEL_SHM_PREFIX");
    }
    OwnBlockNames(const OwnBlockNames&) = delete;
    OwnBlockNames& operator=(const OwnBlockNames&) = delete;

private:
    std::string saved_;
    bool        had_ = false;
};

struct Rig {
    panel::Host      host;
    panel::Renderer  renderer;
    std::ostringstream log;
    panel::Canvas    canvas;

    explicit Rig(const char* modules_dir = RX_MODULES_DIR)
    {
        host.modules_dir = modules_dir;
        renderer.log = &log;
    }

    // Places MODULE's gauge (named as the module) under the module's name.
    HostGauge* place(const std::string& module, const std::string& gauge_name = "")
    {
        const std::string failure =
            panel::place_gauge(host, module, gauge_name.empty() ? module : gauge_name, module);
        EXPECT_EQ(failure, "");
        return panel::find_gauge(host, module);
    }

    // Sets the variables, runs one cycle and draws the gauge at its own size.
    const panel::Canvas& show(const std::string& id)
    {
        panel::run_cycles(host, 1);
        const HostGauge* gauge = panel::find_gauge(host, id);
        EXPECT_NE(gauge, nullptr);
        if (gauge != nullptr) panel::render_gauge(renderer, *gauge, canvas);
        return canvas;
    }
};

inline uint32_t pixel(const panel::Canvas& c, int x, int y)
{
    if (x < 0 || y < 0 || x >= c.width || y >= c.height) return 0xDEADBEEF;
    return c.argb[static_cast<size_t>(y) * static_cast<size_t>(c.width) + static_cast<size_t>(x)];
}

// 0xRRGGBB of an opaque pixel; 0x1000000 + alpha marks one that is not opaque.
inline uint32_t rgb(const panel::Canvas& c, int x, int y)
{
    const uint32_t p = pixel(c, x, y);
    if ((p >> 24) != 0xFF) return 0x1000000u + (p >> 24);
    return p & 0xFFFFFFu;
}

}  // namespace rxtest
