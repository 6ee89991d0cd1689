// The element engine: install, update, plot and kill of an element tree.
#include "host/core/elements.h"

#include "host/core/host.h"
#include "host/core/needle.h"
#include "host/core/services.h"
#include "host/core/vars.h"
#include "runtime/convert.h"

#include <cmath>
#include <cstdio>
#include <vector>

namespace panel {

namespace {

constexpr int kMaxChildren = 1024;   // per element, guards an unterminated list

// Marks an element as met in the tree being installed, until its record is
// in place: meeting it again is a loop in the definitions.
HostElement g_being_installed;

// Walks the tree depth-first, one record per element in draw order;
// `parents` receives each record's parent index (-1 for the root).  Host
// fields that point into the records are written once the walk is done.
void install_tree(HostGauge& gauge, ElementHeader* element, int parent, int depth, const Module* module,
                  std::vector<int>& parents)
{
    if (element == nullptr || depth >= kMaxElementDepth) return;
    if (static_cast<int>(gauge.element_records.size()) >= kMaxElements) return;
    if (element->host != nullptr) return;   // already in this tree: a loop in the definitions

    const size_t at = gauge.element_records.size();
    element->previous_element = at == 0 ? nullptr : gauge.element_records[at - 1].element;
    HostElement& rec = gauge.element_records.emplace_back();
    parents.push_back(parent);
    rec.element = element;
    rec.depth   = depth;
    rec.order   = static_cast<int>(at) + 1;
    element->host  = &g_being_installed;
    element->gauge = gauge.header;

    switch (element->kind) {
    case ELEMENT_STATIC_IMAGE: {
        // Every static picture learns its installed size; the root's is the gauge's.
        const Picture* picture = module != nullptr ? find_picture(*module, element->image) : nullptr;
        PixSize size = {0, 0};
        if (picture != nullptr) size = {picture->width, picture->height};
        reinterpret_cast<StaticImage*>(element)->installed_size = size;
        if (depth == 0) gauge.size = size;
        break;
    }
    case ELEMENT_NEEDLE: {
        auto* needle = reinterpret_cast<Needle*>(element);
        if (needle->nonlinearity != nullptr)
            for (uint32_t i = 0; i < needle->nonlinearity_count; ++i)
                needle->nonlinearity[i].degrees =
                    point_direction(element->position, needle->nonlinearity[i].point);
        break;
    }
    default:
        break;
    }

    if (element->children == nullptr) return;
    for (int i = 0; i < kMaxChildren && element->children[i] != nullptr; ++i)
        install_tree(gauge, element->children[i], static_cast<int>(at), depth + 1, module, parents);
}

// The value a channel shows: its callback's result in the gauge's form, or
// the source value where there is no callback.
double channel_value(bool declarative, ElementHeader* element, ModuleVar& var, ValueCallback callback)
{
    if (declarative) return callback.element != nullptr ? callback.element(element) : var.value;
    return callback.var != nullptr ? callback.var(&var) : var.value;
}

// v held within [low, high]; NaN is held at low.
double hold_within(double v, double low, double high)
{
    if (std::isnan(v) || v < low) return low;
    if (v > high) return high;
    return v;
}

int32_t saturate_i32(int64_t v)
{
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

void update_needle(bool declarative, HostElement& rec)
{
    auto* needle = reinterpret_cast<Needle*>(rec.element);
    rec.value  = channel_value(declarative, rec.element, needle->source, needle->callback);
    rec.target = needle_target(needle->nonlinearity, needle->nonlinearity_count, rec.value);
    // A needle shows its first direction at once; afterwards the turn per
    // cycle may be limited.
    rec.degrees = rec.needle_started ? needle_step(rec.degrees, rec.target, needle->max_degrees_per_tick)
                                     : rec.target;
    rec.needle_started = true;
}

void update_icon(bool declarative, HostElement& rec)
{
    auto* icon = reinterpret_cast<Icon*>(rec.element);
    rec.value = channel_value(declarative, rec.element, icon->source, icon->callback);
    int64_t k = trunc_to_i32(rec.value);
    const int64_t last = icon->image_count == 0 ? 0 : static_cast<int64_t>(icon->image_count) - 1;
    if (k < 0) k = 0;
    if (k > last) k = last;
    rec.picture = static_cast<int>(k);
    rec.shown = saturate_i32(static_cast<int64_t>(rec.element->image) + (declarative ? k : 3 * k));
}

void update_string(bool declarative, HostElement& rec)
{
    auto* text = reinterpret_cast<StringElement*>(rec.element);
    if (declarative && text->callback.element != nullptr) {
        rec.value = text->callback.element(rec.element);
    } else if (!declarative && text->callback.value != nullptr) {
        rec.value = text->callback.value(text->sources[0].value);
    } else {
        rec.value = text->sources[0].value;
        std::snprintf(rec.text.data(), rec.text.size(), "%g", rec.value);
    }
    rec.text.back() = '\0';   // whatever the callback wrote, the text ends inside the buffer
}

void update_slider(bool declarative, HostElement& rec)
{
    auto* slider = reinterpret_cast<Slider*>(rec.element);
    rec.x = channel_value(declarative, rec.element, slider->x_source, slider->x_callback) * slider->x_scale;
    rec.y = channel_value(declarative, rec.element, slider->y_source, slider->y_callback) * slider->y_scale;
}

void update_moving_image(bool declarative, HostElement& rec)
{
    auto* moving = reinterpret_cast<MovingImage*>(rec.element);
    rec.x = hold_within(channel_value(declarative, rec.element, moving->x_source, moving->x_callback),
                        moving->x_min, moving->x_max);
    rec.y = hold_within(channel_value(declarative, rec.element, moving->y_source, moving->y_callback),
                        moving->y_min, moving->y_max);
}

void update_sprite(bool declarative, HostElement& rec)
{
    auto* sprite = reinterpret_cast<Sprite*>(rec.element);
    rec.x = channel_value(declarative, rec.element, sprite->x_source, sprite->x_callback) * sprite->x_scale;
    rec.y = channel_value(declarative, rec.element, sprite->y_source, sprite->y_callback) * sprite->y_scale;
    rec.rotation = channel_value(declarative, rec.element, sprite->rotation_source,
                                 sprite->rotation_callback) * sprite->rotation_scale;
}

// Binds every element's variables (those with a token) to their values in
// the host's store.
void bind_vars(const Host& host, HostGauge& gauge)
{
    ModuleVar* vars[3];
    for (HostElement& rec : gauge.element_records) {
        const size_t n = element_vars(rec.element, vars);
        for (size_t i = 0; i < n; ++i) {
            const int32_t token = vars[i]->token;
            // Read from now on, every cycle: counted as read once, here.
            if (token != 0) host.tokens_read.insert(token);
            const auto it = token != 0 ? host.vars.find(token) : host.vars.end();
            rec.bound[i] = {vars[i], token, it == host.vars.end() ? nullptr : &it->second};
        }
        rec.bound_count = static_cast<uint32_t>(n);
    }
    gauge.bound_layout = host.vars_layout;
    gauge.bound_size = host.vars.size();
}

// Refreshes every ModuleVar of the element before any of its callbacks runs,
// from its bound values.  They are bound again first when the store's tokens
// have changed since binding (an earlier element's callback may send a key
// event that sets a variable for the first time) or a variable's token is
// not the one it was bound with.  A variable without a token keeps its value.
void refresh_element_vars(const Host& host, HostGauge& gauge, HostElement& rec)
{
    if (gauge.bound_layout != host.vars_layout) bind_vars(host, gauge);
    for (uint32_t i = 0; i < rec.bound_count; ++i) {
        if (rec.bound[i].var->token == rec.bound[i].token) continue;
        bind_vars(host, gauge);
        break;
    }
    for (uint32_t i = 0; i < rec.bound_count; ++i) {
        const BoundVar& b = rec.bound[i];
        if (b.token == 0) continue;
        b.var->previous_value = b.var->value;
        b.var->value = b.value != nullptr ? *b.value : 0.0;
    }
}

// Parents come before their children in draw order.
void take_hidden_states(HostGauge& gauge)
{
    for (HostElement& rec : gauge.element_records)
        rec.hidden = (rec.element->image_flags & IMAGE_FLAG_HIDDEN) != 0 || (rec.parent != nullptr && rec.parent->hidden);
}

// The placed gauge whose tree has this root: the one running now if it
// matches, else any placed gauge of the host.
HostGauge* gauge_of_root(ElementHeader* root)
{
    const CallContext& call = current_call();
    if (call.host == nullptr || root == nullptr) return nullptr;
    auto owns = [root](const HostGauge* candidate) {
        return candidate != nullptr && !candidate->element_records.empty() &&
               candidate->element_records.front().element == root;
    };
    if (owns(call.gauge)) return call.gauge;
    for (auto& placed : call.host->gauges)
        if (owns(placed.get())) return placed.get();
    return nullptr;
}

}  // namespace

const char* element_kind_name(uint32_t kind)
{
    switch (kind) {
    case ELEMENT_STATIC_IMAGE: return "StaticImage";
    case ELEMENT_NEEDLE:       return "Needle";
    case ELEMENT_STRING:       return "StringElement";
    case ELEMENT_SLIDER:       return "Slider";
    case ELEMENT_ICON:         return "Icon";
    case ELEMENT_MOVING_IMAGE: return "MovingImage";
    case ELEMENT_SPRITE:       return "Sprite";
    default:                   return "unknown";
    }
}

size_t element_vars(ElementHeader* element, ModuleVar** out)
{
    switch (element->kind) {
    case ELEMENT_NEEDLE: out[0] = &reinterpret_cast<Needle*>(element)->source; return 1;
    case ELEMENT_ICON:   out[0] = &reinterpret_cast<Icon*>(element)->source; return 1;
    case ELEMENT_STRING: {
        ModuleVar* sources = reinterpret_cast<StringElement*>(element)->sources;
        for (size_t i = 0; i < 3; ++i) out[i] = &sources[i];
        return 3;
    }
    case ELEMENT_SLIDER: {
        auto* s = reinterpret_cast<Slider*>(element);
        out[0] = &s->x_source;
        out[1] = &s->y_source;
        return 2;
    }
    case ELEMENT_MOVING_IMAGE: {
        auto* m = reinterpret_cast<MovingImage*>(element);
        out[0] = &m->x_source;
        out[1] = &m->y_source;
        return 2;
    }
    case ELEMENT_SPRITE: {
        auto* s = reinterpret_cast<Sprite*>(element);
        out[0] = &s->x_source;
        out[1] = &s->y_source;
        out[2] = &s->rotation_source;
        return 3;
    }
    default:
        return 0;
    }
}

void install_elements(HostGauge& gauge, ElementHeader* root, const Module* module)
{
    kill_elements(gauge);
    gauge.size = {0, 0};
    std::vector<int> parents;
    install_tree(gauge, root, -1, 0, module, parents);
    // The records stay where they are now until the tree is killed.
    gauge.elements.reserve(gauge.element_records.size());
    for (size_t i = 0; i < gauge.element_records.size(); ++i) {
        HostElement& rec = gauge.element_records[i];
        rec.parent = parents[i] >= 0 ? &gauge.element_records[static_cast<size_t>(parents[i])] : nullptr;
        rec.element->host = &rec;
        gauge.elements.push_back(&rec);
        if (rec.element->kind == ELEMENT_STRING) {
            auto* text = reinterpret_cast<StringElement*>(rec.element);
            text->text = rec.text.data();
            text->text_size = static_cast<uint32_t>(rec.text.size());
        }
    }
    take_hidden_states(gauge);
}

void refresh_elements(const Host& host, HostGauge& gauge)
{
    const bool declarative = gauge.declarative;
    // The store may have been changed between cycles by more than set_var.
    if (gauge.bound_layout != host.vars_layout || gauge.bound_size != host.vars.size()) bind_vars(host, gauge);
    for (HostElement& rec : gauge.element_records) {
        refresh_element_vars(host, gauge, rec);
        switch (rec.element->kind) {
        case ELEMENT_NEEDLE:       update_needle(declarative, rec); break;
        case ELEMENT_ICON:         update_icon(declarative, rec); break;
        case ELEMENT_STRING:       update_string(declarative, rec); break;
        case ELEMENT_SLIDER:       update_slider(declarative, rec); break;
        case ELEMENT_MOVING_IMAGE: update_moving_image(declarative, rec); break;
        case ELEMENT_SPRITE:       update_sprite(declarative, rec); break;
        default: break;
        }
    }
}

void update_elements(const Host& host, HostGauge& gauge)
{
    refresh_elements(host, gauge);
    take_hidden_states(gauge);
}

void plot_elements(HostGauge& gauge)
{
    // Parents come before their children in draw order.
    for (HostElement& rec : gauge.element_records) {
        ElementHeader& element = *rec.element;
        rec.hidden = (element.image_flags & IMAGE_FLAG_HIDDEN) != 0 || (rec.parent != nullptr && rec.parent->hidden);
        element.previous_position = element.position;
    }
    gauge.plotted_this_cycle = true;
}

void kill_elements(HostGauge& gauge)
{
    // Every record, also those of a tree whose install stopped half way.
    for (HostElement& rec : gauge.element_records) {
        ElementHeader* element = rec.element;
        element->host = nullptr;
        element->previous_element = nullptr;
        if (element->kind == ELEMENT_STRING) {
            auto* text = reinterpret_cast<StringElement*>(element);
            text->text = nullptr;
            text->text_size = 0;
        }
    }
    gauge.elements.clear();
    gauge.element_records.clear();
    gauge.bound_layout = 0;   // a new tree is bound at its first update
}

void GAUGE_CALL service_element_list_query(ElementHeader* /*root*/) {}

void GAUGE_CALL service_element_list_install(ElementHeader* root, ResourceHandle resources)
{
    const CallContext& call = current_call();
    if (call.host == nullptr || call.gauge == nullptr || root == nullptr) return;
    // The handle is the one the host passed to this gauge's install routine;
    // any other is not the host's and is not read.
    const Module* module = resources == &call.gauge->resources ? resources->module : nullptr;
    // Nothing may unwind into module code: out of memory leaves the tree
    // uninstalled.
    try {
        install_elements(*call.gauge, root, module);
    } catch (...) {
        kill_elements(*call.gauge);
    }
}

void GAUGE_CALL service_element_list_initialize(ElementHeader* /*root*/) {}

void GAUGE_CALL service_element_list_update(ElementHeader* root)
{
    HostGauge* gauge = gauge_of_root(root);
    if (gauge != nullptr) update_elements(*current_call().host, *gauge);
}

void GAUGE_CALL service_element_list_generate(ElementHeader* /*root*/, uint32_t /*phase*/) {}

void GAUGE_CALL service_element_list_plot(ElementHeader* root)
{
    HostGauge* gauge = gauge_of_root(root);
    if (gauge != nullptr) plot_elements(*gauge);
}

void GAUGE_CALL service_element_list_kill(ElementHeader* root)
{
    HostGauge* gauge = gauge_of_root(root);
    if (gauge != nullptr) kill_elements(*gauge);
}

}  // namespace panel
