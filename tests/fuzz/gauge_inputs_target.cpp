// Fuzz target: arbitrary host variable values and clicks to every built
// gauge, for many cycles.
//
// One process keeps one host with the default panel placed (every gauge
// that is built).  Each input starts from no variables and no events and is
// a list of operations: set a variable the gauges read (or any token) to a
// special value (NaN, infinities, +0 and -0, huge, tiny, the integer limits,
// the values the gauges compare against) or to any double; click a gauge
// near its own size, holding the button for some cycles; run cycles; take a
// gauge down and set it up again; unload and reload a gauge's module; write
// a field of the SystemsBlock as another panel gauge would; draw a gauge or
// the whole panel.
//
// What must hold after each input: every needle points within [0, 360),
// every icon shows one of its pictures, every text ends inside its buffer,
// the state can be dumped (checked for one input in 4), and nothing crashes,
// overflows or leaks.  (The dump's text is the JSON library's writing, which
// replaces what is not UTF-8 and writes what is not a finite number as null:
// valid JSON by construction, so it is not parsed back.)
#include "tests/fuzz/bytes.h"
#include "tests/fuzz/kept_module.h"
#include "tests/fuzz/scratch.h"

#include "host/core/host.h"
#include "host/script/json_dump.h"   // dump_state
#include "host/draw/panel_file.h"
#include "host/draw/render.h"
#include "host/core/block_fields.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

const double kSpecialValues[] = {
    std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(), kInf, -kInf, 0.0, -0.0,
    DBL_MAX, -DBL_MAX, DBL_MIN, -DBL_MIN, std::numeric_limits<double>::denorm_min(), 1e300, -1e300, 1e-300,
    2147483647.0, 2147483648.0, -2147483648.0, -2147483649.0, 4294967295.0, 4294967296.0, 9007199254740993.0,
    9.3e18, -9.3e18, 0.5, -0.5, 0.999999, 1.0, -1.0, 2.0, 3.0, 10.0, 16.99, 17.0, 20.0, 49.99, 50.0, 99.0,
    100.0, 179.5, 359.999, 360.0, -360.0, 720.5, 1013.25, 29.92, 3850.0, 49999.0, 50000.0, -1000.0, 1e6,
};

// Tokens the gauges read, beside those found in their element trees.
const int32_t kKnownTokens[] = {
    10, 39, 59, 60, 61, 63, 65, 74, 75, 76, 78, 80, 81, 103, 105, 106, 108, 112, 113, 114, 115, 116, 120, 144,
    179, 292, 298, 303, 304, 325, 364, 566, 576, 612, 624, 627, 633, 638, 646, 652, 657, 755, 759, 760, 761,
    762, 848, 881,
};

// SystemsBlock fields that other panel gauges write.
const char* const kBlockFields[] = {
    "timed_flag", "repeat_request", "balance_watch_1", "balance_watch_2", "source2_connect",
    "HubservAccum", "fuel_capacity_1", "fuel_capacity_2", "fuel_weight_start", "server_installed",
};

struct Placement {
    std::string module, gauge_name, id;
    PixPoint    position;
    PixSize     size;
};

struct Panel {
    panel::Host              host;
    panel::PanelView         view;
    std::vector<Placement>   placements;
    std::vector<int32_t>     tokens;
    std::ostringstream       reports;
    panel::Renderer          renderer;                     // kept, as the live panel keeps its own
    panel::Canvas            panel_canvas, gauge_canvas;   // kept: drawn over, never made anew
    std::map<std::string, fuzz::KeptModule> kept;          // by module name (kept_module.h says why)
};

// Every module the panel names is loaded and kept before the host loads it,
// so that the copy of its memory is of a fresh load.
void keep_modules(Panel& p, const panel::PanelFile& file)
{
    for (const panel::PanelGauge& pg : file.gauges) {
        if (p.kept.count(pg.module) != 0) continue;
        fuzz::KeptModule kept;
        const std::string bad = fuzz::keep_module(p.host.modules_dir + "/" + pg.module + ".gau", kept);
        if (bad.empty()) p.kept.emplace(pg.module, std::move(kept));
        else std::fprintf(stderr, "gauge_inputs: not kept: %s\n", bad.c_str());
    }
}

Panel& the_panel()
{
    static Panel* p = [] {
        auto* panel_ = new Panel;
        fuzz::scratch_dir();
        panel::PanelFile file;
        const std::string bad = panel::read_panel_file(PANELS_DIR "/default.panel", file);
        if (!bad.empty()) {
            std::fprintf(stderr, "gauge_inputs: %s\n", bad.c_str());
            std::abort();
        }
        panel_->host.modules_dir = fuzz::modules_dir();
        panel_->view = file.view;
        panel_->renderer.log = &panel_->reports;
        keep_modules(*panel_, file);
        std::vector<std::string> warnings;
        if (panel::place_panel(panel_->host, file, warnings) == 0) {
            std::fprintf(stderr, "gauge_inputs: no gauge could be placed from %s\n", panel_->host.modules_dir.c_str());
            std::abort();
        }
        std::set<int32_t> tokens(std::begin(kKnownTokens), std::end(kKnownTokens));
        for (const auto& g : panel_->host.gauges) {
            panel_->placements.push_back({g->module->name, g->header->gauge_name, g->id, g->panel_position, g->panel_size});
            for (const auto& rec : g->elements) {
                const ElementHeader* e = rec->element;
                auto add = [&](const ModuleVar& v) { if (v.token != 0) tokens.insert(v.token); };
                switch (e->kind) {
                case ELEMENT_NEEDLE: add(reinterpret_cast<const Needle*>(e)->source); break;
                case ELEMENT_ICON:   add(reinterpret_cast<const Icon*>(e)->source); break;
                case ELEMENT_STRING:
                    for (const ModuleVar& v : reinterpret_cast<const StringElement*>(e)->sources) add(v);
                    break;
                case ELEMENT_SLIDER:
                    add(reinterpret_cast<const Slider*>(e)->x_source);
                    add(reinterpret_cast<const Slider*>(e)->y_source);
                    break;
                case ELEMENT_MOVING_IMAGE:
                    add(reinterpret_cast<const MovingImage*>(e)->x_source);
                    add(reinterpret_cast<const MovingImage*>(e)->y_source);
                    break;
                case ELEMENT_SPRITE:
                    add(reinterpret_cast<const Sprite*>(e)->x_source);
                    add(reinterpret_cast<const Sprite*>(e)->y_source);
                    add(reinterpret_cast<const Sprite*>(e)->rotation_source);
                    break;
                default: break;
                }
            }
        }
        panel_->tokens.assign(tokens.begin(), tokens.end());
        // Taken down at the end of the process: the modules unload and the
        // named blocks go with their last holder.
        std::atexit([] {
            Panel* done = &the_panel();
            std::map<std::string, fuzz::KeptModule> kept = std::move(done->kept);
            delete done;
            for (auto& [name, module] : kept) fuzz::release_module(module);
        });
        return panel_;
    }();
    return *p;
}

double value_of(fuzz::Bytes& in)
{
    const uint8_t pick = in.u8();
    if (pick < 200) return kSpecialValues[pick % std::size(kSpecialValues)];
    return in.f64();
}

std::string text_of(double v)
{
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

const Placement* placement_of(const Panel& p, const std::string& id)
{
    for (const Placement& pl : p.placements)
        if (pl.id == id) return &pl;
    return nullptr;
}

void set_up_again(Panel& p, const Placement& pl)
{
    if (panel::place_gauge(p.host, pl.module, pl.gauge_name, pl.id).empty()) {
        HostGauge* g = panel::find_gauge(p.host, pl.id);
        g->panel_position = pl.position;
        g->panel_size = pl.size;
    }
}

void fail(const HostGauge& g, const HostElement& rec, const char* what)
{
    std::fprintf(stderr, "gauge_inputs: gauge %s element %d: %s\n", g.id.c_str(), rec.order, what);
    std::abort();
}

void check_what_elements_show(const panel::Host& host)
{
    for (const auto& g : host.gauges) {
        for (const auto& r : g->elements) {
            const HostElement& rec = *r;
            switch (rec.element->kind) {
            case ELEMENT_NEEDLE:
                if (!(rec.degrees >= 0.0 && rec.degrees < 360.0)) fail(*g, rec, "needle direction outside [0, 360)");
                if (!(rec.target >= 0.0 && rec.target < 360.0)) fail(*g, rec, "needle target outside [0, 360)");
                break;
            case ELEMENT_ICON: {
                const auto* icon = reinterpret_cast<const Icon*>(rec.element);
                const int last = icon->image_count == 0 ? 0 : static_cast<int>(icon->image_count) - 1;
                if (rec.picture < 0 || rec.picture > last) fail(*g, rec, "icon picture outside its pictures");
                break;
            }
            case ELEMENT_STRING:
                if (std::memchr(rec.text.data(), '\0', rec.text.size()) == nullptr)
                    fail(*g, rec, "text runs past its buffer");
                break;
            default:
                break;
            }
        }
    }
}

// Forgets what the last input set: variables, events, a held button.
void forget_inputs(panel::Host& host)
{
    panel::clear_vars(host);
    host.events.clear();
    host.held = panel::HeldMouse{};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    the_panel();
    return 0;
}

// Each input starts from no variables, no events and every gauge of the
// panel placed, and leaves it so.  One renderer draws every input, as the
// live panel's one renderer draws every frame: it keeps what it drew
// (pictures, element images, scaled gauges) only while it still draws it,
// so a long run's memory stays flat, and a fresh renderer an input would
// spend most of the input filtering every scaled gauge whole again.
// A module the host unloads stays mapped, kept by the target, and its
// memory is put back as first loaded before the host loads it again: the
// reload runs the host's whole unload and load, and memory stays flat
// (kept_module.h says why).  Unloading a module costs its pictures'
// decoding at the reload and the renderer's drawing of them afresh, so one
// operation in 32 of that kind unloads (a fifth of the target's time at
// one in 8).  The whole panel is drawn by one drawing operation in 128, at
// most once an input and only in one input in 4, picked by a hash of the
// input: bringing the scaled gauges up to date for a panel frame, after
// the inputs since the last one changed them, took a fifth to a third of
// the target's time, in a filter that is neither checked nor counted for
// coverage.
// Neither is chosen by a zero byte: the fuzzer's inputs are rich in zeros
// (and an input that runs out reads as zeros), which made both far more
// common than their share.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Panel& p = the_panel();
    panel::Host& host = p.host;
    forget_inputs(host);
    // Picks the inputs that draw the panel and dump the state, by what they
    // hold, so that an input replayed alone does what it did in the run.
    const uint32_t input_hash = fuzz::hash_of(data, size);
    bool panel_drawn = (input_hash >> 8) % 4 != 0;   // as if drawn: no panel frame in this input

    fuzz::Bytes in(data, size);
    for (int n = 0; n < 256 && !in.empty(); ++n) {
        const uint8_t op = in.u8();
        HostGauge* g = host.gauges.empty() ? nullptr : host.gauges[in.u8() % host.gauges.size()].get();
        switch (op % 9) {
        case 0:
        case 1: {   // a variable: mostly one the gauges read
            const uint8_t pick = in.u8();
            const int32_t token = pick < 224 ? p.tokens[pick % p.tokens.size()] : in.i32();
            panel::set_var(host, token, value_of(in));
            break;
        }
        case 2: {   // a click near the gauge, perhaps held
            if (g == nullptr) break;
            const int32_t x = static_cast<int32_t>(in.u16() % (g->size.width + 64)) - 32;
            const int32_t y = static_cast<int32_t>(in.u16() % (g->size.height + 64)) - 32;
            (void)panel::click_gauge(host, g->id, x, y, in.u8() % 6);
            break;
        }
        case 3:
        case 4:   // cycles
            panel::run_cycles(host, 1 + in.u8() % 12);
            break;
        case 5: {   // kill and reinstall one gauge
            if (g == nullptr) break;
            const Placement* pl = placement_of(p, g->id);
            (void)panel::remove_gauge(host, g->id);
            if (pl != nullptr && in.u8() % 4 != 0) set_up_again(p, *pl);
            break;
        }
        case 6: {   // now and then: unload and reload a gauge's module, then set its gauges up again
            if (g == nullptr || in.u8() % 32 != 31) break;
            const std::string module = g->module->name;
            const auto kept = p.kept.find(module);
            if (panel::unload_module(host, module).empty() && kept != p.kept.end())
                fuzz::restore_module_memory(kept->second);
            for (const Placement& pl : p.placements)
                if (pl.module == module) set_up_again(p, pl);
            break;
        }
        case 7: {   // a SystemsBlock field, as another panel gauge would write it
            const char* field = kBlockFields[in.u8() % std::size(kBlockFields)];
            const double v = value_of(in);
            (void)panel::write_block_field(field, text_of(v));
            (void)panel::write_block_field(field, std::to_string(static_cast<int64_t>(in.i32())));
            break;
        }
        case 8: {   // drawing: one gauge, or now and then (once an input) the whole panel
            if (in.u8() % 128 == 127 && !panel_drawn) {
                panel_drawn = true;
                panel::render_panel(p.renderer, host, p.view, p.panel_canvas);
            } else if (g != nullptr && g->size.width > 0 && g->size.height > 0) {
                panel::render_gauge(p.renderer, *g, p.gauge_canvas);
            }
            break;
        }
        }
    }
    panel::run_cycles(host, 2);
    check_what_elements_show(host);
    // The state as `dump` reads it out: every gauge's state under whatever
    // the input left, for one input in 4.  The dump took a tenth of the
    // target's time done for every input, and its code is reached as well by
    // a quarter of the inputs.  Its text, the JSON library's writing of the
    // tree (no coverage counters, nothing of the host's), is written for one
    // input in 64.
    if (input_hash % 64 == 0) (void)panel::dump_state(host);
    else if (input_hash % 4 == 0) (void)panel::state_json(host);
    // Every gauge of the panel is placed again for the next input.
    for (const Placement& pl : p.placements)
        if (panel::find_gauge(host, pl.id) == nullptr) set_up_again(p, pl);
    panel::let_go_of_removed(p.renderer, host);
    forget_inputs(host);
    p.reports.str("");
    return 0;
}
