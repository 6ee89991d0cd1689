// The host's loop: placing and removing gauges, and the update cycle.
//
// Version 610 gauges are driven through their seven routines; version 800
// gauges by the host itself from their element tree and mouse list, with
// their GaugeCallback told of each phase.
#include "host/host.h"

#include "host/elements.h"
#include "host/mouse.h"
#include "host/services.h"

namespace panel {

namespace {

// Each gauge passes from set_up through repeated update, generate and draw calls to take_down.
// place_gauge loads the module on demand and ties a HostGauge to the module's GaugeHeader through
// header->host, which also marks that gauge as taken. Calls into a gauge's code run inside a
// CallScope naming it, and each phase picks the callback or the routines by header version. A
// gauge may leave its callback or a routine null; that call is then skipped.
constexpr size_t kMaxGaugesPerModule = 64;

// load_module admits only two header versions, so a gauge that is not declarative is driven by its
// routines.
bool is_declarative(const HostGauge& g) { return g.header->header_version == GAUGE_HEADER_VERSION_DECL; }

ElementHeader* root_of(const GaugeHeader& header)
{
    return header.element_list != nullptr ? header.element_list[0] : nullptr;
}

void tell(HostGauge& g, int32_t code, uint32_t extra)
{
    if (g.header->callback != nullptr) g.header->callback(g.header, code, extra);
}

void set_up(Host& host, HostGauge& g)
{
    CallScope scope(host, &g);
    GaugeHeader& h = *g.header;
    if (is_declarative(g)) {
        install_elements(g, root_of(h), g.module);
        if (h.mouse_list != nullptr) {
            g.mouse_list = h.mouse_list;
            g.mouse_registered = true;
        }
        g.installed = true;
        tell(g, GAUGE_SERVICE_SETUP, 0);
        return;
    }
    if (h.query != nullptr) h.query();
    if (h.install != nullptr) h.install(&g.resources);
    // Set between install and initialize, so initialize already runs as an installed gauge.
    g.installed = true;
    if (h.initialize != nullptr) h.initialize();
}

void take_down(Host& host, HostGauge& g)
{
    {
        // The gauge gets its last call while its elements and mouse list are still in place; the
        // scope ends before they are released.
        CallScope scope(host, &g);
        if (is_declarative(g)) {
            tell(g, GAUGE_SERVICE_REMOVE, 0);
        } else if (g.header->kill != nullptr) {
            g.header->kill();
        }
    }
    // Whatever the gauge left installed is released by the host.
    g.mouse_registered = false;
    g.mouse_list = nullptr;
    kill_elements(g);
    g.installed = false;
    // The HostGauge is about to be destroyed, so a held mouse must not keep pointing at it.
    if (host.held.gauge == &g) host.held = HeldMouse{};
    g.header->host = nullptr;
}

void update(Host& host, HostGauge& g)
{
    CallScope scope(host, &g);
    if (is_declarative(g)) {
        tell(g, GAUGE_SERVICE_UPDATE, 0);
        update_elements(host, g);
    } else if (g.header->update != nullptr) {
        g.header->update();
    }
}

void generate(Host& host, HostGauge& g)
{
    CallScope scope(host, &g);
    if (is_declarative(g)) tell(g, GAUGE_SERVICE_GENERATE, host.generate_phase);
    else if (g.header->generate != nullptr) g.header->generate(host.generate_phase);
}

void draw(Host& host, HostGauge& g)
{
    CallScope scope(host, &g);
    // Cleared before drawing and copied to plotted afterwards, so plotted reflects this draw alone
    // and not an earlier cycle.
    g.plotted_this_cycle = false;
    if (is_declarative(g)) {
        tell(g, GAUGE_SERVICE_DRAW, 0);
        plot_elements(g);
    } else if (g.header->draw != nullptr) {
        g.header->draw();
    }
    g.plotted = g.plotted_this_cycle;
}

}  // namespace

Host::Host() : modules_dir(PANEL_DEFAULT_MODULES_DIR) {}

// Gauges go first, because their headers and routines lie in the modules that unloading closes.
Host::~Host()
{
    while (!gauges.empty()) (void)remove_gauge(*this, gauges.back()->id);
    while (!modules.empty()) (void)unload_module(*this, modules.back()->name);
}

HostGauge* find_gauge(Host& host, const std::string& id)
{
    for (auto& g : host.gauges)
        if (g->id == id) return g.get();
    return nullptr;
}

std::string place_gauge(Host& host, const std::string& module_name, const std::string& gauge_name,
                        const std::string& id, std::vector<std::string>* warnings)
{
    if (find_gauge(host, id) != nullptr) return "a gauge is already placed as \"" + id + "\"";
    Module* module = find_module(host, module_name);
    if (module == nullptr) {
        std::string refused = load_module(host, module_name, warnings);
        if (!refused.empty()) return refused;
        module = find_module(host, module_name);
    }
    GaugeHeader* header = nullptr;
    // load_module refuses a list without a null among its first 64 entries, so this bound cuts off
    // no gauge of a loaded module.
    for (size_t i = 0; i < kMaxGaugesPerModule && module->linkage->gauges[i] != nullptr; ++i) {
        GaugeHeader* h = module->linkage->gauges[i];
        if (h->gauge_name != nullptr && gauge_name == h->gauge_name) {
            header = h;
            break;
        }
    }
    if (header == nullptr) return module->path + ": no gauge named \"" + gauge_name + "\"";
    if (header->host != nullptr)
        return module->path + ": gauge \"" + gauge_name + "\" is already placed as \"" + header->host->id + "\"";

    auto gauge = std::make_unique<HostGauge>();
    gauge->id = id;
    gauge->module = module;
    gauge->header = header;
    gauge->resources.module = module;
    HostGauge* g = gauge.get();
    // The gauge is listed and linked to its header before set_up, so its first routine or callback
    // already finds both in place.
    host.gauges.push_back(std::move(gauge));
    header->host = g;
    set_up(host, *g);
    return "";
}

std::string remove_gauge(Host& host, const std::string& id)
{
    for (auto it = host.gauges.begin(); it != host.gauges.end(); ++it) {
        if ((*it)->id != id) continue;
        take_down(host, **it);
        // ID may be a reference to this gauge's own id, as the destructor passes it, so it must
        // not be read after the erase.
        host.gauges.erase(it);
        return "";
    }
    return "no gauge placed as \"" + id + "\"";
}

void run_cycles(Host& host, uint64_t count)
{
    for (uint64_t n = 0; n < count; ++n) {
        ++host.cycle;
        repeat_held_mouse(host);
        // A phase finishes for the whole list before the next begins: with gauges A and B the
        // order is update A, update B, generate A, generate B, draw A, draw B.
        for (size_t i = 0; i < host.gauges.size(); ++i) update(host, *host.gauges[i]);
        for (size_t i = 0; i < host.gauges.size(); ++i) generate(host, *host.gauges[i]);
        for (size_t i = 0; i < host.gauges.size(); ++i) draw(host, *host.gauges[i]);
    }
}

}  // namespace panel
