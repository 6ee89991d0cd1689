// The drawing script commands and the render subcommand.
//
//   panel FILE         place every gauge of a panel file on the panel
//   png FILE [ID [areas]]  the whole panel, or gauge ID at its own size, as
//                      PNG; with `areas`, the gauge's click spots over it
//
//   panelhost render PANEL [--var TOKEN=VALUE ...] -o FILE.png
//                    [--modules DIR] [--cycles N] [--areas]
//   panelhost render PANEL --feed FILE [--map MAP] --at T -o FILE.png
#include "host/draw/commands_draw.h"

#include "host/core/host.h"
#include "host/draw/fonts.h"
#include "host/draw/pages.h"
#include "host/draw/panel_file.h"
#include "host/draw/render.h"
#include "host/script/feed_source.h"
#include "host/script/script.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <new>
#include <system_error>
#include <thread>

namespace panel {

namespace {

// What the drawing commands keep for a host between lines: the panel last
// placed.  The host record itself has no room for it, so it is kept here by
// host.  An entry recorded at a later cycle than the host has reached, or
// one none of whose gauges is in a host that has run no cycle yet, belongs
// to an earlier host at the same address and is dropped.
struct DrawState {
    bool                          has_panel = false;
    PanelView                     view;
    std::vector<const HostGauge*> placed;     // gauges the panel placed
    uint64_t                      cycle = 0;  // the host's cycle when it was placed
    Canvas                        canvas;     // the panel as its last png drew it
};

std::map<const Host*, DrawState>& draw_states()
{
    static std::map<const Host*, DrawState> states;
    return states;
}

Renderer& shared_renderer()
{
    static Renderer renderer;
    return renderer;
}

bool holds_gauge(const Host& host, const HostGauge* gauge)
{
    for (const auto& placed : host.gauges)
        if (placed.get() == gauge) return true;
    return false;
}

DrawState* draw_state(const Host& host)
{
    auto found = draw_states().find(&host);
    if (found == draw_states().end()) return nullptr;
    DrawState& state = found->second;
    if (host.cycle < state.cycle ||
        (!state.placed.empty() && host.cycle == 0 &&
         std::none_of(state.placed.begin(), state.placed.end(),
                      [&](const HostGauge* gauge) { return holds_gauge(host, gauge); }))) {
        draw_states().erase(found);
        return nullptr;
    }
    return &state;
}

std::string arity(const ScriptLine& line, size_t least, size_t most, const char* usage)
{
    const size_t n = line.words.size() - 1;
    if (n < least || n > most) return std::string("usage: ") + usage;
    return "";
}

// ---- panel FILE

std::string check_panel(const ScriptLine& line)
{
    if (std::string bad = arity(line, 1, 1, "panel FILE"); !bad.empty()) return bad;
    PanelFile panel;
    return read_panel_file(line.words[1], panel);
}

std::string run_panel(Host& host, const ScriptLine& line)
{
    PanelFile panel;
    if (std::string bad = read_panel_file(line.words[1], panel); !bad.empty()) return bad;
    std::vector<std::string> warnings;
    const size_t before = host.gauges.size();
    place_panel(host, panel, warnings);
    for (const std::string& w : warnings) std::cerr << w << '\n';
    DrawState state;
    state.has_panel = true;
    state.view = panel.view;
    state.cycle = host.cycle;
    for (size_t i = before; i < host.gauges.size(); ++i) state.placed.push_back(host.gauges[i].get());
    draw_states()[&host] = std::move(state);
    return "";
}

// ---- png FILE [ID [areas]]

// The words after FILE: an optional gauge id, then optionally the word
// `areas`, which draws the gauge's click spots over it.
struct PngWords {
    std::string id;
    bool        areas = false;
};

PngWords png_words(const ScriptLine& line)
{
    PngWords w;
    if (line.words.size() >= 3) w.id = line.words[2];
    w.areas = line.words.size() == 4;
    return w;
}

std::string check_png(const ScriptLine& line)
{
    if (std::string bad = arity(line, 1, 3, "png FILE [ID [areas]]"); !bad.empty()) return bad;
    if (line.words.size() == 4 && line.words[3] != "areas")
        return "usage: png FILE [ID [areas]] (\"" + line.words[3] + "\" is not \"areas\")";
    return "";
}

std::string run_png(Host& host, const ScriptLine& line)
{
    const PngWords words = png_words(line);
    if (!words.id.empty()) {
        Canvas canvas;
        const HostGauge* gauge = find_gauge(host, words.id);
        if (gauge == nullptr) return "no gauge placed as " + shown_name(words.id);
        if (gauge->size.width <= 0 || gauge->size.height <= 0)
            return "gauge " + shown_name(words.id) + " has no background picture to give it a size";
        render_gauge(shared_renderer(), *gauge, canvas);
        if (words.areas) draw_mouse_areas(*gauge, 0, 0, 1, 1, canvas);
        return write_png(canvas, line.words[1]);
    }
    DrawState* state = draw_state(host);
    if (state == nullptr || !state->has_panel) return "no panel placed yet (panel FILE), or name a gauge: png FILE ID";
    // The panel's canvas is kept from one png to the next, so only what
    // changed since is drawn.
    render_panel_changes(shared_renderer(), host, state->view, state->canvas);
    return write_png(state->canvas, line.words[1]);
}

const ScriptCommand kCommands[] = {
    /* name    usage            check        run */
    {"panel", "panel FILE",    check_panel, run_panel},
    {"png",   "png FILE [ID [areas]]", check_png, run_png},
};

const char kRenderUsage[] =
    "usage: panelhost render PANEL [--var TOKEN=VALUE ...] -o FILE.png [--modules DIR] [--cycles N] [--areas]\n"
    "       panelhost render PANEL --feed FILE [--map MAP] --at T -o FILE.png [--modules DIR] [--areas]\n";

// Room for a canvas of `pixels` pixels, backed by memory before it is
// filled.  The room runs a large page past the canvas, and the system is
// asked to back each large page wholly inside it with one, so that the
// canvas from its first 2 MiB boundary on lies in large pages (all but
// less than 2 MiB of a default panel's 3.7 MB).  A large page is backed
// for about a fifth of what its 512 small pages cost taken in one call,
// and is freed at once when the canvas goes.  Where large pages are not
// to be had, small ones are taken as before.
void reserve_canvas(std::vector<uint32_t>& argb, size_t pixels)
{
    if (pixels == 0) return;
    argb.reserve(pixels + kLargePage / sizeof(uint32_t));
    mark_large_pages(argb.data(), argb.capacity() * sizeof(uint32_t));
    take_pages(argb.data(), pixels * sizeof(uint32_t));
}

}  // namespace

extern const ScriptCommandTable draw_commands = {kCommands, static_cast<int>(std::size(kCommands))};

const std::vector<ScriptCommandTable>& host_command_tables()
{
    static const std::vector<ScriptCommandTable> tables = {
        core_commands,
        draw_commands,
        systems_commands,
        feed_commands,
    };
    return tables;
}

bool take_picture_option(const std::vector<std::string>& args, size_t& i, PictureOptions& options)
{
    const std::string& a = args[i];
    std::string* value = a == "-o"          ? &options.output
                         : a == "--modules" ? &options.modules
                         : a == "--feed"    ? &options.feed
                         : a == "--map"     ? &options.map
                                            : nullptr;
    if (value != nullptr && i + 1 < args.size()) {
        *value = args[++i];
        return true;
    }
    if (value == nullptr && options.panel.empty() && !a.empty() && a[0] != '-') {
        options.panel = a;
        return true;
    }
    return false;
}

std::string read_picture_inputs(const PictureOptions& options, const std::string& live_refusal, PanelFile& panel,
                                FeedSource& source)
{
    if (std::string bad = read_panel_file(options.panel, panel); !bad.empty()) return bad;
    if (options.feed.empty()) return "";
    if (options.feed.rfind("udp:", 0) == 0) return live_refusal;
    return open_feed(source, options.feed, options.map);
}

void use_modules_dir(Host& host, const std::string& modules)
{
    if (!modules.empty()) host.modules_dir = modules;
    else if (const char* env = std::getenv("PANEL_MODULES"); env != nullptr && env[0] != '\0') host.modules_dir = env;
}

int run_render_command(const std::vector<std::string>& args, std::ostream& err)
{
    PictureOptions options;
    int64_t cycles = 10;
    double at = std::nan("");
    bool areas = false;
    std::vector<std::pair<int32_t, double>> vars;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        if (take_picture_option(args, i, options)) {
            continue;
        } else if (a == "--areas") {
            areas = true;
        } else if (a == "--cycles" && has_value) {
            if (!parse_integer(args[++i], 1, kMaxCycles, cycles)) {
                err << "panelhost render: --cycles \"" << args[i] << "\" is not a whole number from 1 to "
                    << kMaxCycles << "\n";
                return 2;
            }
        } else if (a == "--at" && has_value) {
            if (!parse_value(args[++i], at) || !std::isfinite(at)) {
                err << "panelhost render: --at \"" << args[i] << "\" is not a time in seconds\n";
                return 2;
            }
        } else if (a == "--var" && has_value) {
            const std::string& setting = args[++i];
            const size_t eq = setting.find('=');
            int64_t token = 0;
            double value = 0;
            if (eq == std::string::npos || !parse_integer(setting.substr(0, eq), INT32_MIN, INT32_MAX, token) ||
                token == 0 || !parse_value(setting.substr(eq + 1), value)) {
                err << "panelhost render: --var \"" << setting
                    << "\" is not TOKEN=VALUE (a non-zero 32-bit token, a number)\n";
                return 2;
            }
            vars.emplace_back(static_cast<int32_t>(token), value);
        } else {
            err << "panelhost render: unexpected argument \"" << a << "\"\n" << kRenderUsage;
            return 2;
        }
    }
    const std::string& feed_name = options.feed;
    if (options.panel.empty() || options.output.empty()) {
        err << "panelhost render: "
            << (options.panel.empty() ? "no panel file named: panelhost render PANEL -o FILE.png"
                                      : "no picture file named: add -o FILE.png")
            << "\n" << kRenderUsage;
        return 2;
    }
    if (feed_name.empty() != std::isnan(at)) {
        err << "panelhost render: " << (feed_name.empty() ? "--at needs --feed FILE" : "--feed needs --at T")
            << "\n" << kRenderUsage;
        return 2;
    }
    PanelFile panel;
    FeedSource source;
    if (std::string bad = read_picture_inputs(options, "panelhost render: a picture at a time needs a recorded feed",
                                              panel, source);
        !bad.empty()) {
        err << bad << "\n";
        return 2;
    }

    // While the panel is placed, the font configuration is read (the
    // frame's first text would otherwise wait for it) and the canvas is
    // made, its pages taken from the system, each on a thread of its own.
    // The pages are asked for in one call before they are filled, part of
    // them as large pages (reserve_canvas): a fault for each of the
    // canvas's some 900 small pages costs about a third more processor
    // time than asking for them at once.
    start_reading_font_configuration();
    Canvas canvas;
    const auto make_canvas = [&] {
        try {
            const size_t pixels = static_cast<size_t>(std::max(panel.view.width, 0)) *
                                  static_cast<size_t>(std::max(panel.view.height, 0));
            reserve_canvas(canvas.argb, pixels);
            canvas.argb.resize(pixels);
        } catch (const std::bad_alloc&) {
            // The frame tries again, and reports it.
        }
    };
    std::jthread making_canvas;   // joined before any return
    try {
        making_canvas = std::jthread(make_canvas);
    } catch (const std::system_error&) {
        // The frame makes it.
    }
    Host host;
    use_modules_dir(host, options.modules);
    // Variables first, so that the gauges see them from set-up on.
    for (const auto& [token, value] : vars) set_var(host, token, value);
    if (!feed_name.empty()) apply_feed_presets(host, source);
    std::vector<std::string> warnings;
    place_panel(host, panel, warnings);
    for (const std::string& w : warnings) err << w << "\n";
    if (feed_name.empty()) {
        run_cycles(host, static_cast<uint64_t>(cycles));
    } else {
        // The feed's stretch up to the time asked for, a sample a cycle.
        std::vector<std::string> feed_warnings;
        if (std::string bad = play_feed_until(host, source, at, feed_warnings); !bad.empty()) {
            err << bad << "\n";
            return 2;
        }
        for (const std::string& w : feed_warnings) err << w << "\n";
    }

    auto renderer = std::make_unique<Renderer>();
    renderer->log = &err;
    if (making_canvas.joinable()) making_canvas.join();
    render_panel(*renderer, host, panel.view, canvas);
    if (areas) draw_panel_mouse_areas(host, canvas);
    // The picture is compressed while the renderer's threads are idle, on
    // as many threads as the encoder takes; the file is then written on a
    // thread while the renderer lets go of what it kept for frames to come
    // (there are none).  The host's gauges and modules go only once the
    // file is written.
    std::string png;
    std::string bad = encode_png_file(canvas, options.output, png);
    std::thread writing;
    const auto write = [&] { bad = write_png_file(png, options.output); };
    if (bad.empty()) {
        try {
            writing = std::thread(write);
        } catch (const std::system_error&) {
            write();
        }
    }
    renderer.reset();
    if (writing.joinable()) writing.join();
    if (!bad.empty()) {
        err << "panelhost render: " << bad << "\n";
        return 1;
    }
    return 0;
}

}  // namespace panel
