// The floor of the update cycle: the modules' own code and the host's
// arithmetic, driven from flat records.
#include "bench/suite/floor.h"

#include "host/core/elements.h"
#include "host/core/events.h"
#include "host/core/needle.h"
#include "host/core/services.h"
#include "runtime/convert.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace floorbench {

namespace {

// The floor whose modules run now, and the gauge they run for: the
// services take no context argument.
Floor*      g_floor = nullptr;
// Set before each module call in a cycle and null between cycles, so a service called in between
// finds a floor but no current gauge.
FloorGauge* g_gauge = nullptr;

// make_floor indexes its table by token, so this bounds the table's size: token 65535 is taken,
// 65536 is refused.
constexpr int32_t kMaxFlatToken = 1 << 16;   // the store's tokens are small numbers

// Zero, negative and out-of-range tokens read 0.0, as does a token whose table entry is null, so a
// module can ask for anything without a fault.
double store_value(const Floor& floor, int32_t token)
{
    if (token <= 0 || static_cast<size_t>(token) >= floor.by_token.size()) return 0.0;
    const double* v = floor.by_token[static_cast<size_t>(token)];
    return v != nullptr ? *v : 0.0;
}

// A variable with token 0 is left untouched, since its value belongs to the gauge. Otherwise the
// old value moves to previous_value before the store's value replaces it.
void GAUGE_CALL floor_lookup_var(ModuleVar* var)
{
    if (var == nullptr || var->token == 0) return;
    var->previous_value = var->value;
    var->value = store_value(*g_floor, var->token);
}

// The first lookup happens here too, so the variable holds a store value before the first update.
// With token 0 only host_type is written.
void GAUGE_CALL floor_initialize_var(ModuleVar* var)
{
    if (var == nullptr) return;
    var->host_type = 1;
    floor_lookup_var(var);
}

// The host's service runs inside a scope that carries the current gauge, so the event is sent on
// that gauge's behalf; outside a cycle the scope gets a null gauge.
int32_t GAUGE_CALL floor_trigger_key_event(uint32_t event, uint32_t value)
{
    panel::CallScope scope(*g_floor->host, g_gauge != nullptr ? g_gauge->host_gauge : nullptr);
    return panel::service_trigger_key_event(event, value);
}

// The element-list services receive only a root pointer, so the gauge is found by comparing it
// with each gauge's first element. This relies on the root being first in draw order. An unknown
// root gives null, and the calling service then does nothing.
FloorGauge* gauge_of_root(ElementHeader* root)
{
    auto owns = [root](const FloorGauge* g) {
        return g != nullptr && !g->elements.empty() && g->elements.front().element == root;
    };
    // The running module normally passes its own root, so this test usually spares the search
    // through the gauges.
    if (owns(g_gauge)) return g_gauge;
    for (FloorGauge& g : g_floor->gauges)
        if (owns(&g)) return &g;
    return nullptr;
}

// The value a channel shows: its callback's result in the gauge's form, or
// the source value where there is no callback.
double channel(bool declarative, ElementHeader* element, ModuleVar& var, ValueCallback callback)
{
    if (declarative) return callback.element != nullptr ? callback.element(element) : var.value;
    return callback.var != nullptr ? callback.var(&var) : var.value;
}

// NaN needs its own test because comparisons with it are false, and it would otherwise fall
// through both limits. With limits 0 and 100, -5 and NaN give 0, and 130 gives 100.
double held(double v, double low, double high)
{
    if (std::isnan(v) || v < low) return low;
    return v > high ? high : v;
}

void update_element(bool declarative, FloorElement& e)
{
    // All variables are refreshed before the switch, so a callback that looks at a second variable
    // sees this cycle's value and not the last one's.
    for (uint32_t i = 0; i < e.var_count; ++i) {
        ModuleVar& v = *e.vars[i];
        v.previous_value = v.value;
        v.value = e.values[i] != nullptr ? *e.values[i] : 0.0;
    }
    Shown& s = e.shown;
    ElementHeader* el = e.element;
    switch (el->kind) {
    case ELEMENT_NEEDLE: {
        auto* n = reinterpret_cast<Needle*>(el);
        s.value = channel(declarative, el, n->source, n->callback);
        s.target = panel::needle_target(n->nonlinearity, n->nonlinearity_count, s.value);
        // The first update puts the needle straight on its target. Later ones step from the
        // degrees the previous cycle left, so s.degrees is state carried between cycles and not
        // just output.
        s.degrees = e.needle_started ? panel::needle_step(s.degrees, s.target, n->max_degrees_per_tick) : s.target;
        e.needle_started = true;
        break;
    }
    case ELEMENT_ICON: {
        auto* icon = reinterpret_cast<Icon*>(el);
        s.value = channel(declarative, el, icon->source, icon->callback);
        // The count is widened before the subtraction, and an empty icon is held at picture 0.
        // With four images last is 3, so a result of 7 shows picture 3 and -2 shows picture 0.
        const int64_t last = icon->image_count == 0 ? 0 : static_cast<int64_t>(icon->image_count) - 1;
        const int64_t k = std::min<int64_t>(std::max<int64_t>(trunc_to_i32(s.value), 0), last);
        s.picture = static_cast<int>(k);
        // Consecutive pictures are one image number apart in the declarative form and three apart
        // in the other: from image 100, picture 2 is 102 or 106. The sum is made in 64 bits and
        // then held to the int32_t range, so it cannot overflow.
        const int64_t shown = static_cast<int64_t>(el->image) + (declarative ? k : 3 * k);
        s.shown = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(shown, INT32_MIN), INT32_MAX));
        break;
    }
    case ELEMENT_STRING: {
        auto* t = reinterpret_cast<StringElement*>(el);
        if (declarative && t->callback.element != nullptr) {
            s.value = t->callback.element(el);
        } else if (!declarative && t->callback.value != nullptr) {
            // This callback gets only the value, not a buffer. While attached, t->text points at
            // s.text, so text written through the element lands in this record.
            s.value = t->callback.value(t->sources[0].value);
        } else {
            // Without a callback the number itself is the text, in %g form: 29.92 stays 29.92,
            // while 1234567 becomes 1.23457e+06.
            s.value = t->sources[0].value;
            std::snprintf(s.text.data(), s.text.size(), "%g", s.value);
        }
        // A callback may have filled the whole buffer; the comparison in differs uses strcmp and
        // needs a terminator.
        s.text.back() = '\0';
        break;
    }
    case ELEMENT_SLIDER: {
        auto* sl = reinterpret_cast<Slider*>(el);
        s.x = channel(declarative, el, sl->x_source, sl->x_callback) * sl->x_scale;
        s.y = channel(declarative, el, sl->y_source, sl->y_callback) * sl->y_scale;
        break;
    }
    case ELEMENT_MOVING_IMAGE: {
        auto* m = reinterpret_cast<MovingImage*>(el);
        // The limits apply to the callback's result, and no scale is involved, unlike the slider
        // and the sprite, which scale and are not limited.
        s.x = held(channel(declarative, el, m->x_source, m->x_callback), m->x_min, m->x_max);
        s.y = held(channel(declarative, el, m->y_source, m->y_callback), m->y_min, m->y_max);
        break;
    }
    case ELEMENT_SPRITE: {
        auto* sp = reinterpret_cast<Sprite*>(el);
        s.x = channel(declarative, el, sp->x_source, sp->x_callback) * sp->x_scale;
        s.y = channel(declarative, el, sp->y_source, sp->y_callback) * sp->y_scale;
        s.rotation = channel(declarative, el, sp->rotation_source, sp->rotation_callback) * sp->rotation_scale;
        break;
    }
    default:
        break;
    }
}

void update_tree(FloorGauge& g)
{
    for (FloorElement& e : g.elements) update_element(g.declarative, e);
}

// Hidden states as they stand when the tree is plotted; parents come before
// their children in draw order.
void plot_tree(FloorGauge& g)
{
    for (FloorElement& e : g.elements) {
        // The parent's state was settled earlier in this same loop, so hiding one element hides
        // its whole subtree in a single pass.
        e.shown.hidden = (e.element->image_flags & IMAGE_FLAG_HIDDEN) != 0 ||
                         (e.parent >= 0 && g.elements[static_cast<size_t>(e.parent)].shown.hidden);
        // Recorded for hidden elements as well.
        e.element->previous_position = e.element->position;
    }
    g.plotted = true;
}

void GAUGE_CALL floor_element_list_update(ElementHeader* root)
{
    if (FloorGauge* g = gauge_of_root(root)) update_tree(*g);
}

void GAUGE_CALL floor_element_list_plot(ElementHeader* root)
{
    if (FloorGauge* g = gauge_of_root(root)) plot_tree(*g);
}

// Does nothing, but the table still needs a callable entry because modules may call this service
// in their generate step.
void GAUGE_CALL floor_element_list_generate(ElementHeader* /*root*/, uint32_t /*phase*/) {}

// Set-up and removal services are not offered: nothing is placed or taken
// down while the floor runs.
const HostServices kFloorServices = {
    sizeof(HostServices),
    HOST_SERVICES_VERSION,
    floor_lookup_var,
    floor_initialize_var,
    floor_trigger_key_event,
    nullptr,
    nullptr,
    nullptr,
    floor_element_list_update,
    floor_element_list_generate,
    floor_element_list_plot,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// Returns the address of the stored value, not a copy, so later changes to the value are seen
// without another search. The entry must stay in the store for as long as the floor is used.
const double* in_store(const panel::Host& host, int32_t token)
{
    const auto it = host.vars.find(token);
    return it == host.vars.end() ? nullptr : &it->second;
}

Shown shown_of(const HostElement& rec)
{
    Shown s;
    s.value = rec.value;
    s.degrees = rec.degrees;
    s.target = rec.target;
    s.picture = rec.picture;
    s.shown = rec.shown;
    s.x = rec.x;
    s.y = rec.y;
    s.rotation = rec.rotation;
    s.hidden = rec.hidden;
    s.text = rec.text;
    return s;
}

// Compares bits, which is stricter than ==: 0.0 and -0.0 differ, while two NaNs with the same bits
// are equal.
bool same(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The value is compared first because the picture and the needle's angles derive from it, so the
// report names the earliest cause.
std::string differs(const Shown& a, const Shown& b)
{
    char line[256];
    auto number = [&line](const char* what, double x, double y) {
        // Seventeen significant digits tell any two different finite doubles apart, so a last-bit
        // difference is visible in the message.
        std::snprintf(line, sizeof line, "%s %.17g by the host, %.17g by the floor", what, x, y);
        return std::string(line);
    };
    if (!same(a.value, b.value)) return number("value", a.value, b.value);
    if (!same(a.degrees, b.degrees)) return number("degrees", a.degrees, b.degrees);
    if (!same(a.target, b.target)) return number("target", a.target, b.target);
    if (a.picture != b.picture) return number("picture", a.picture, b.picture);
    if (a.shown != b.shown) return number("shown picture", a.shown, b.shown);
    if (!same(a.x, b.x)) return number("x", a.x, b.x);
    if (!same(a.y, b.y)) return number("y", a.y, b.y);
    if (!same(a.rotation, b.rotation)) return number("rotation", a.rotation, b.rotation);
    if (a.hidden != b.hidden) return number("hidden", a.hidden, b.hidden);
    if (std::strcmp(a.text.data(), b.text.data()) != 0)
        return "text \"" + std::string(a.text.data()) + "\" by the host, \"" + b.text.data() + "\" by the floor";
    return "";
}

}  // namespace

// The floor must be detached on entry: the reset clears the attached flag and the import list that
// detach works from. On failure the gauges and tables are left empty.
std::string make_floor(panel::Host& host, Floor& floor)
{
    floor = Floor{};
    floor.host = &host;
    int32_t top = 0;
    for (const auto& [token, value] : host.vars) {
        if (token >= kMaxFlatToken) return "token " + std::to_string(token) + " is beyond the floor's table";
        top = std::max(top, token);
    }
    // One entry per token from 0 to the largest: a top token of 5 makes six entries. An empty
    // store still gives one, and gaps stay null.
    floor.by_token.assign(static_cast<size_t>(top) + 1, nullptr);
    for (const auto& [token, value] : host.vars)
        if (token > 0) floor.by_token[static_cast<size_t>(token)] = &value;
    for (const auto& m : host.modules) floor.imports.push_back(m->imports);

    for (const auto& placed : host.gauges) {
        FloorGauge g;
        g.header = placed->header;
        g.host_gauge = placed.get();
        g.declarative = panel::is_declarative(*placed);
        for (const auto& rec : placed->elements) {
            FloorElement e;
            e.element = rec->element;
            // A parent with order 1 is therefore index 0.
            e.parent = rec->parent != nullptr ? rec->parent->order - 1 : -1;   // orders count the draw order from 1
            ModuleVar* vars[3];
            const size_t n = panel::element_vars(rec->element, vars);
            for (size_t i = 0; i < n; ++i) {
                if (vars[i]->token == 0) continue;   // no variable: its value is the gauge's
                // Kept variables are packed without gaps: tokens 5, 0 and 7 give a var_count of 2,
                // holding the first and third variables in their original order.
                e.vars[e.var_count] = vars[i];
                e.values[e.var_count] = in_store(host, vars[i]->token);
                ++e.var_count;
            }
            // It starts where the host's element is, as if it had run the
            // host's cycles so far.
            e.shown = shown_of(*rec);
            // Without this flag a needle already under way would jump to its target on the floor's
            // first cycle and no longer match the host's.
            e.needle_started = rec->needle_started;
            g.elements.push_back(e);
        }
        g.plotted = placed->plotted;
        floor.gauges.push_back(std::move(g));
    }
    return "";
}

// Only one floor can be attached at a time, as the services reach it through g_floor. A second
// call on the same floor changes nothing.
void attach(Floor& floor)
{
    if (floor.attached) return;
    // The first import entry is where a module finds its service table; detach puts the host's
    // table back in the same place.
    for (ImportTableRecord* imports : floor.imports) imports->entries[0].reference = &kFloorServices;
    for (FloorGauge& g : floor.gauges)
        for (FloorElement& e : g.elements)
            if (e.element->kind == ELEMENT_STRING) {
                auto* t = reinterpret_cast<StringElement*>(e.element);
                // Points into the floor's own record, so the gauge and element vectors must not
                // grow or be replaced until detach.
                t->text = e.shown.text.data();
                t->text_size = static_cast<uint32_t>(e.shown.text.size());
            }
    g_floor = &floor;
    floor.attached = true;
}

void detach(Floor& floor)
{
    if (!floor.attached) return;
    for (ImportTableRecord* imports : floor.imports) imports->entries[0].reference = panel::host_services_table();
    for (FloorGauge& g : floor.gauges)
        for (FloorElement& e : g.elements)
            if (e.element->kind == ELEMENT_STRING) {
                auto* t = reinterpret_cast<StringElement*>(e.element);
                // The host's buffer is reached through the element's link to its host record,
                // which must still exist at this point.
                t->text = e.element->host->text.data();
                t->text_size = static_cast<uint32_t>(e.element->host->text.size());
            }
    g_floor = nullptr;
    g_gauge = nullptr;
    floor.attached = false;
}

// Each step is a separate pass over the gauges, so every gauge has updated before any generates,
// and all have generated before any draws.
void run_floor_cycle(Floor& floor)
{
    const uint32_t phase = floor.host->generate_phase;
    for (FloorGauge& g : floor.gauges) {
        g_gauge = &g;
        if (g.declarative) {
            // The callback runs before the elements update, so values it sets are shown in the
            // same cycle.
            if (g.header->callback != nullptr) g.header->callback(g.header, GAUGE_SERVICE_UPDATE, 0);
            update_tree(g);
        } else if (g.header->update != nullptr) {
            // No update_tree call follows here: in this form the elements update only if the
            // module calls the element-list update service, which leads to
            // floor_element_list_update.
            g.header->update();
        }
    }
    for (FloorGauge& g : floor.gauges) {
        g_gauge = &g;
        if (g.declarative) {
            if (g.header->callback != nullptr) g.header->callback(g.header, GAUGE_SERVICE_GENERATE, phase);
        } else if (g.header->generate != nullptr) {
            g.header->generate(phase);
        }
    }
    for (FloorGauge& g : floor.gauges) {
        g_gauge = &g;
        // Cleared first so that it reports this draw alone. A module whose draw skips the plot
        // service leaves it false, while a declarative gauge is plotted on every cycle.
        g.plotted = false;
        if (g.declarative) {
            if (g.header->callback != nullptr) g.header->callback(g.header, GAUGE_SERVICE_DRAW, 0);
            plot_tree(g);
        } else if (g.header->draw != nullptr) {
            g.header->draw();
        }
    }
    g_gauge = nullptr;
}

// Copies everything, so the result can be kept and compared after further cycles have run.
PanelShown shown_by_host(const panel::Host& host)
{
    PanelShown all;
    for (const auto& placed : host.gauges) {
        std::vector<Shown>& list = all.elements.emplace_back();
        for (const auto& rec : placed->elements) list.push_back(shown_of(*rec));
        all.plotted.push_back(placed->plotted);
    }
    return all;
}

PanelShown shown_by_floor(const Floor& floor)
{
    PanelShown all;
    for (const FloorGauge& g : floor.gauges) {
        std::vector<Shown>& list = all.elements.emplace_back();
        for (const FloorElement& e : g.elements) list.push_back(e.shown);
        all.plotted.push_back(g.plotted);
    }
    return all;
}

std::string first_difference(const panel::Host& host, const PanelShown& by_host, const PanelShown& by_floor)
{
    // The host's own gauge count is checked too, because the ids below are read from it by the
    // same index.
    if (by_host.elements.size() != by_floor.elements.size() || by_host.elements.size() != host.gauges.size())
        return "the host and the floor have different gauges";
    for (size_t g = 0; g < by_host.elements.size(); ++g) {
        const std::string& id = host.gauges[g]->id;
        if (by_host.plotted[g] != by_floor.plotted[g]) return id + ": plotted by one and not the other";
        if (by_host.elements[g].size() != by_floor.elements[g].size()) return id + ": different element counts";
        for (size_t i = 0; i < by_host.elements[g].size(); ++i) {
            const std::string d = differs(by_host.elements[g][i], by_floor.elements[g][i]);
            // Elements are numbered from 1, matching the host's draw orders.
            if (!d.empty()) return id + " element " + std::to_string(i + 1) + ": " + d;
        }
    }
    return "";
}

}  // namespace floorbench
