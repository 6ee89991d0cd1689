// The host's loop: placing and removing gauges, and the update cycle.
//
// Version 610 gauges are driven through their seven routines; version 800
// gauges by the host itself from their element tree and mouse list, with
// their GaugeCallback told of each phase.
#include "host/core/host.h"

#include "host/core/block_notices.h"

#include "host/core/elements.h"
#include "host/core/mouse.h"
#include "host/core/services.h"

namespace panel {

namespace {

// The root of a version 800 gauge's element tree, the first of its list.
ElementHeader* root_element(const GaugeHeader& header)
{
    return header.element_list != nullptr ? header.element_list[0] : nullptr;
}

// Sends a service code to a version 800 gauge's GaugeCallback, if it has one.
void send_service_code(HostGauge& gauge, int32_t code, uint32_t extra)
{
    if (gauge.header->callback != nullptr) gauge.header->callback(gauge.header, code, extra);
}

void set_up(Host& host, HostGauge& gauge)
{
    CallScope scope(host, &gauge);
    GaugeHeader& h = *gauge.header;
    if (is_declarative(gauge)) {
        install_elements(gauge, root_element(h), gauge.module);
        if (h.mouse_list != nullptr) {
            gauge.mouse_list = h.mouse_list;
            gauge.mouse_registered = true;
        }
        gauge.installed = true;
        send_service_code(gauge, GAUGE_SERVICE_SETUP, 0);
        return;
    }
    if (h.query != nullptr) h.query();
    if (h.install != nullptr) h.install(&gauge.resources);
    gauge.installed = true;
    if (h.initialize != nullptr) h.initialize();
}

void take_down(Host& host, HostGauge& gauge)
{
    {
        CallScope scope(host, &gauge);
        if (is_declarative(gauge)) {
            send_service_code(gauge, GAUGE_SERVICE_REMOVE, 0);
        } else if (gauge.header->kill != nullptr) {
            gauge.header->kill();
        }
    }
    // Whatever the gauge left installed is released by the host.
    gauge.mouse_registered = false;
    gauge.mouse_list = nullptr;
    kill_elements(gauge);
    gauge.installed = false;
    if (host.held.gauge == &gauge) host.held = HeldMouse{};
    gauge.header->host = nullptr;
}

// The three phases of one gauge in a cycle.  run_cycles holds the call
// scope; each phase names its gauge in it.
void update(Host& host, HostGauge& gauge)
{
    set_call_gauge(&gauge);
    if (gauge.declarative) {
        send_service_code(gauge, GAUGE_SERVICE_UPDATE, 0);
        // Its draw plots the tree in this cycle, taking the hidden states.
        refresh_elements(host, gauge);
    } else if (gauge.header->update != nullptr) {
        gauge.header->update();
    }
}

void generate(Host& host, HostGauge& gauge)
{
    set_call_gauge(&gauge);
    if (gauge.declarative) send_service_code(gauge, GAUGE_SERVICE_GENERATE, host.generate_phase);
    else if (gauge.header->generate != nullptr) gauge.header->generate(host.generate_phase);
}

void draw(HostGauge& gauge)
{
    set_call_gauge(&gauge);
    gauge.plotted_this_cycle = false;
    if (gauge.declarative) {
        send_service_code(gauge, GAUGE_SERVICE_DRAW, 0);
        plot_elements(gauge);
    } else if (gauge.header->draw != nullptr) {
        gauge.header->draw();
    }
    gauge.plotted = gauge.plotted_this_cycle;
}


// The module's gauge names, shown as every name from outside is, for a
// message: its gauges: "A", "B".  A module of many gauges has the first
// kNamesListed named and the rest counted, so that the line stays readable.
constexpr size_t kNamesListed = 8;

std::string gauge_names(const Module& module)
{
    std::string names;
    size_t count = 0;
    for (size_t i = 0; i < kMaxGaugesPerModule && module.linkage->gauges[i] != nullptr; ++i) {
        const char* name = module.linkage->gauges[i]->gauge_name;
        if (name == nullptr) continue;
        if (count < kNamesListed) names += (count == 0 ? "" : ", ") + shown_name(name);
        ++count;
    }
    if (count == 0) return "it has no named gauge";
    if (count > kNamesListed) names += " and " + std::to_string(count - kNamesListed) + " more";
    return (count == 1 ? "its gauge: " : "its gauges: ") + names;
}

}  // namespace

Host::Host() : modules_dir(PANEL_DEFAULT_MODULES_DIR) {}

Host::~Host()
{
    while (!gauges.empty()) (void)remove_gauge(*this, gauges.back()->id);
    while (!modules.empty()) (void)unload_module(*this, modules.back()->name);
}

HostGauge* find_gauge(Host& host, const std::string& id)
{
    for (auto& placed : host.gauges)
        if (placed->id == id) return placed.get();
    return nullptr;
}

std::string place_gauge(Host& host, const std::string& module_name, const std::string& gauge_name,
                        const std::string& id, std::vector<std::string>* warnings)
{
    if (find_gauge(host, id) != nullptr) return "a gauge is already placed as " + shown_name(id);
    Module* module = find_module(host, module_name);
    if (module == nullptr) {
        std::string refused = load_module(host, module_name, warnings);
        if (!refused.empty()) return refused;
        module = find_module(host, module_name);
    }
    GaugeHeader* header = nullptr;
    for (size_t i = 0; i < kMaxGaugesPerModule && module->linkage->gauges[i] != nullptr; ++i) {
        GaugeHeader* h = module->linkage->gauges[i];
        if (h->gauge_name != nullptr && gauge_name == h->gauge_name) {
            header = h;
            break;
        }
    }
    if (header == nullptr)
        return module->path + ": no gauge named " + shown_name(gauge_name) + " (" + gauge_names(*module) + ")";
    if (header->host != nullptr)
        return module->path + ": gauge " + shown_name(gauge_name) + " is already placed as " + shown_name(header->host->id);

    auto made = std::make_unique<HostGauge>();
    HostGauge* gauge = made.get();
    gauge->id = id;
    gauge->module = module;
    gauge->header = header;
    gauge->declarative = header->header_version == GAUGE_HEADER_VERSION_DECL;
    gauge->resources.module = module;
    host.gauges.push_back(std::move(made));
    header->host = gauge;
    set_up(host, *gauge);
    // An install may open shared blocks.
    if (warnings != nullptr)
        for (std::string& n : take_block_notices()) warnings->push_back(std::move(n));
    return "";
}

std::string remove_gauge(Host& host, const std::string& id)
{
    for (auto it = host.gauges.begin(); it != host.gauges.end(); ++it) {
        if ((*it)->id != id) continue;
        take_down(host, **it);
        host.gauges.erase(it);
        return "";
    }
    return "no gauge placed as " + shown_name(id);
}

void run_cycles(Host& host, uint64_t count)
{
    CallScope scope(host, nullptr);
    for (uint64_t n = 0; n < count; ++n) {
        ++host.cycle;
        repeat_held_mouse(host);
        for (size_t i = 0; i < host.gauges.size(); ++i) update(host, *host.gauges[i]);
        for (size_t i = 0; i < host.gauges.size(); ++i) generate(host, *host.gauges[i]);
        for (size_t i = 0; i < host.gauges.size(); ++i) draw(*host.gauges[i]);
        set_call_gauge(nullptr);
    }
}

}  // namespace panel
