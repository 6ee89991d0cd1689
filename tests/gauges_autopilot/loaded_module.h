// loaded_module.h - a built module file loaded by the host core and not
// placed: its pictures and its records as the module itself holds them.
#pragma once

#include "host/core/host.h"

#include <string>

namespace hostrun {

struct Loaded {
    panel::Host host;
    std::string error;   // the host's reason for refusing the file; empty once loaded

    explicit Loaded(const std::string& module)
    {
        host.modules_dir = PANEL_MODULES_DIR;
        error = panel::load_module(host, module);
    }

    // The module's picture of resource number `id`; null when it has none.
    const panel::Picture* picture(int32_t id) const
    {
        return host.modules.empty() ? nullptr : panel::find_picture(*host.modules.front(), id);
    }

    // The module's one gauge; null when the file was refused.
    GaugeHeader* gauge() const
    {
        return host.modules.empty() ? nullptr : host.modules.front()->linkage->gauges[0];
    }
};

}  // namespace hostrun
