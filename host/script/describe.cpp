// The description of a module's gauges (see describe.h).
#include "host/script/describe.h"

#include "host/core/elements.h"
#include "host/core/events.h"
#include "host/core/host.h"
#include "host/core/mouse.h"
#include "runtime/host_vars.h"
#include "runtime/mouse.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <set>

namespace panel {

namespace {

std::string hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

DescribedVariable variable(int32_t token, const char* channel)
{
    const char* role = host_var::role_of(token);
    return {token, channel, role != nullptr ? role : ""};
}

// Every ModuleVar an element embeds, by its channel; channels without a
// token are left out.
std::vector<DescribedVariable> element_variables(const ElementHeader& e)
{
    std::vector<DescribedVariable> out;
    auto add = [&](int32_t token, const char* channel) {
        if (token != 0) out.push_back(variable(token, channel));
    };
    switch (e.kind) {
    case ELEMENT_NEEDLE: add(reinterpret_cast<const Needle&>(e).source.token, "source"); break;
    case ELEMENT_ICON:   add(reinterpret_cast<const Icon&>(e).source.token, "source"); break;
    case ELEMENT_STRING: {
        static const char* const kSources[] = {"sources[0]", "sources[1]", "sources[2]"};
        const auto& s = reinterpret_cast<const StringElement&>(e);
        for (size_t i = 0; i < std::size(kSources); ++i) add(s.sources[i].token, kSources[i]);
        break;
    }
    case ELEMENT_SLIDER: {
        const auto& s = reinterpret_cast<const Slider&>(e);
        add(s.x_source.token, "x");
        add(s.y_source.token, "y");
        break;
    }
    case ELEMENT_MOVING_IMAGE: {
        const auto& m = reinterpret_cast<const MovingImage&>(e);
        add(m.x_source.token, "x");
        add(m.y_source.token, "y");
        break;
    }
    case ELEMENT_SPRITE: {
        const auto& s = reinterpret_cast<const Sprite&>(e);
        add(s.x_source.token, "x");
        add(s.y_source.token, "y");
        add(s.rotation_source.token, "rotation");
        break;
    }
    default:
        break;
    }
    return out;
}

// The events one trigger of `area` sends, in a host where every variable
// the gauge reads stands at kProbeValue.
std::vector<DescribedEvent> events_of(Host& host, HostGauge& gauge, const MouseRect& area)
{
    const size_t mark = host.events.size();
    trigger_mouse_area(host, gauge, area, {area.box.x + area.box.width / 2, area.box.y + area.box.height / 2});
    std::vector<DescribedEvent> out;
    for (size_t i = mark; i < host.events.size(); ++i) {
        const char* name = key_event_name(host.events[i].id);
        out.push_back({host.events[i].id, name != nullptr ? name : ""});
    }
    return out;
}

std::string describe_gauge(Host& host, Module& module, GaugeHeader& header, DescribedGauge& out)
{
    out.name = header.gauge_name != nullptr ? header.gauge_name : "";
    out.version = header.header_version;
    std::set<int32_t> looked_up;
    host.code_reads = &looked_up;
    std::vector<std::string> warnings;
    const std::string failure = place_gauge(host, module.name, out.name, "described", &warnings);
    if (!failure.empty()) {
        host.code_reads = nullptr;
        return failure;
    }
    HostGauge& gauge = *find_gauge(host, "described");
    out.size = gauge.size;

    std::set<int32_t> read;
    for (const auto& he : gauge.elements) {
        DescribedElement e;
        e.order = he->order;
        e.parent = he->parent != nullptr ? he->parent->order : 0;
        e.kind = element_kind_name(he->element->kind);
        e.picture = he->element->image;
        e.position = he->element->position;
        e.variables = element_variables(*he->element);
        for (const DescribedVariable& v : e.variables) read.insert(v.token);
        out.elements.push_back(std::move(e));
    }
    // A cycle with every variable at 0, so that a routine gauge's own steps
    // look up what they read; then one with every variable read so far at
    // the probe value (a step that reads more only when another variable is
    // set shows it there), which is the state the clicks are tried in.
    run_cycles(host, 1);
    for (int32_t token : looked_up) read.insert(token);
    for (int32_t token : read) set_var(host, token, kProbeValue);
    run_cycles(host, 1);
    host.code_reads = nullptr;
    for (int32_t token : looked_up) out.code_variables.push_back(variable(token, "code"));

    if (gauge.mouse_list != nullptr) {
        for (int i = 0; i < 256 && gauge.mouse_list[i].kind != MOUSE_END_LIST; ++i) {
            const MouseRect& r = gauge.mouse_list[i];
            if (r.kind != MOUSE_PARENT && r.kind != MOUSE_CHILD) continue;
            DescribedArea a;
            a.kind = r.kind == MOUSE_PARENT ? "parent" : "child";
            a.box = r.box;
            a.cursor = r.cursor;
            a.help_id = r.help_id;
            a.repeat = (r.mouse_flags & MOUSE_FLAG_REPEAT) == MOUSE_FLAG_REPEAT;
            a.function = r.function != nullptr;
            if (r.kind == MOUSE_CHILD && (r.mouse_flags & MOUSE_FLAG_CLICK) != 0) a.events = events_of(host, gauge, r);
            out.areas.push_back(std::move(a));
        }
    }
    for (const Picture& p : module.pictures) out.pictures.push_back({p.id, p.width, p.height, p.depth});
    return remove_gauge(host, "described");
}

}  // namespace

std::vector<std::string> modules_in(const std::string& modules_dir)
{
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(modules_dir, ec))
        if (entry.path().extension() == ".gau") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string describe_module(const std::string& modules_dir, const std::string& name, DescribedModule& out)
{
    Host host;
    host.modules_dir = modules_dir;
    std::vector<std::string> warnings;
    std::string failure = load_module(host, name, &warnings);
    if (!failure.empty()) return failure;
    Module* module = find_module(host, name);
    out.name = name;
    for (GaugeHeader* const* g = module->linkage->gauges; g != nullptr && *g != nullptr; ++g) {
        DescribedGauge gauge;
        failure = describe_gauge(host, *module, **g, gauge);
        if (!failure.empty()) return failure;
        out.gauges.push_back(std::move(gauge));
    }
    return "";
}

// ------------------------------------------------------------------ text

namespace {

std::string box_text(const PixBox& b)
{
    return std::to_string(b.x) + ", " + std::to_string(b.y) + ", " + std::to_string(b.width) + ", " +
           std::to_string(b.height);
}

std::string cursor_text(int32_t cursor)
{
    switch (cursor) {
    case MOUSE_CURSOR_NONE: return "none";
    case MOUSE_CURSOR_UP:   return "up";
    case MOUSE_CURSOR_DOWN: return "down";
    case MOUSE_CURSOR_PUSH: return "push";
    default:                return std::to_string(cursor);
    }
}

std::string event_text(const DescribedEvent& e)
{
    std::string text = std::to_string(e.number) + " (" + hex(e.number) + ")";
    if (!e.name.empty()) text += " " + e.name;
    return text;
}

std::string variable_text(const DescribedVariable& v)
{
    std::string text = std::to_string(v.token);
    if (!v.role.empty()) text += " " + v.role;
    return v.channel == "code" ? text : text + " [" + v.channel + "]";
}

template <class T, class F>
std::string joined(const std::vector<T>& items, F text, const char* none)
{
    if (items.empty()) return none;
    std::string out;
    for (const T& item : items) out += (out.empty() ? "" : "; ") + text(item);
    return out;
}

}  // namespace

void write_description_title(std::ostream& out)
{
    out << "# The gauges, for panel builders\n\n"
           "What each gauge of each module reads, shows and sends: its header version and size, its\n"
           "pictures, every element of its tree in drawing order with the host variables it reads\n"
           "(token, what the variable stands for, and the element's channel that reads it), the\n"
           "variables the gauge's own code looks up, and every mouse area with the key events one\n"
           "click on it sends. Made by `panelhost describe --all` from the built modules, which are\n"
           "loaded and placed as a panel places them; the events are those a click sends with every\n"
           "variable the gauge reads at 100, and the variables of the gauge's own code those it looks\n"
           "up while it is set up and runs two cycles. Boxes are x, y, width, height in background\n"
           "pixels. `png FILE ID areas` in a script, or `panelhost render ... --areas`, draws the\n"
           "areas over the picture.\n\n"
           "Generated by the build (`build/docs/gauges.md`); do not edit.\n\n";
}

void write_description_json(const std::vector<DescribedModule>& modules, std::ostream& out)
{
    using nlohmann::ordered_json;
    ordered_json all = ordered_json::array();
    for (const DescribedModule& m : modules) {
        ordered_json jm = {{"module", m.name}, {"gauges", ordered_json::array()}};
        for (const DescribedGauge& g : m.gauges) {
            ordered_json jg = {{"name", g.name}, {"version", g.version}, {"width", g.size.width},
                               {"height", g.size.height}};
            jg["pictures"] = ordered_json::array();
            for (const DescribedPicture& p : g.pictures)
                jg["pictures"].push_back(
                    {{"id", p.id}, {"hex", hex(uint32_t(p.id))}, {"width", p.width}, {"height", p.height}, {"depth", p.depth}});
            auto vars = [](const std::vector<DescribedVariable>& vs) {
                ordered_json a = ordered_json::array();
                for (const DescribedVariable& v : vs) a.push_back({{"token", v.token}, {"channel", v.channel}, {"role", v.role}});
                return a;
            };
            jg["elements"] = ordered_json::array();
            for (const DescribedElement& e : g.elements)
                jg["elements"].push_back({{"order", e.order}, {"parent", e.parent}, {"kind", e.kind},
                                          {"picture", e.picture < 0 ? ordered_json(nullptr) : ordered_json(e.picture)},
                                          {"x", e.position.x}, {"y", e.position.y}, {"variables", vars(e.variables)}});
            jg["code_variables"] = vars(g.code_variables);
            jg["mouse_areas"] = ordered_json::array();
            for (const DescribedArea& a : g.areas) {
                ordered_json events = ordered_json::array();
                for (const DescribedEvent& e : a.events)
                    events.push_back({{"number", e.number}, {"hex", hex(e.number)}, {"name", e.name}});
                jg["mouse_areas"].push_back({{"kind", a.kind},
                                             {"box", {a.box.x, a.box.y, a.box.width, a.box.height}},
                                             {"cursor", a.cursor}, {"repeat", a.repeat}, {"help_id", a.help_id},
                                             {"function", a.function}, {"events", events}});
            }
            jm["gauges"].push_back(jg);
        }
        all.push_back(jm);
    }
    out << all.dump(2) << "\n";
}

void write_description_markdown(const DescribedModule& m, std::ostream& out)
{
    for (const DescribedGauge& g : m.gauges) {
        out << "## `" << m.name << "`: \"" << g.name << "\"\n\n";
        out << "Header version " << g.version << "; background " << g.size.width << " x " << g.size.height
            << " pixels.\n\n";
        out << "Pictures: ";
        for (size_t i = 0; i < g.pictures.size(); ++i)
            out << (i ? ", " : "") << hex(uint32_t(g.pictures[i].id)) << " (" << g.pictures[i].width << " x "
                << g.pictures[i].height << ", " << g.pictures[i].depth << "-bit)";
        out << ".\n\n";
        out << "| order | kind | picture | position | reads |\n|---|---|---|---|---|\n";
        for (const DescribedElement& e : g.elements)
            out << "| " << e.order << " | " << e.kind << " | "
                << (e.picture < 0 ? std::string("none") : hex(uint32_t(e.picture))) << " | (" << e.position.x << ", "
                << e.position.y << ") | " << joined(e.variables, variable_text, "nothing") << " |\n";
        out << "\nRead by the gauge's own code: " << joined(g.code_variables, variable_text, "nothing") << ".\n\n";
        if (g.areas.empty()) {
            out << "No mouse areas.\n\n";
            continue;
        }
        out << "| area | box (x, y, w, h) | cursor | repeat | help | sends |\n|---|---|---|---|---|---|\n";
        for (const DescribedArea& a : g.areas)
            out << "| " << a.kind << " | " << box_text(a.box) << " | " << cursor_text(a.cursor) << " | "
                << (a.repeat ? "yes" : "no") << " | " << (a.help_id != 0 ? std::to_string(a.help_id) : "") << " | "
                << joined(a.events, event_text, "nothing") << " |\n";
        out << "\n";
    }
}

}  // namespace panel
