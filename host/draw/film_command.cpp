// panelhost film PANEL --feed FILE [--map MAP] [--from T] [--to T] [--fps N]
//                  -o FILE.webm [--modules DIR]
//
// The whole panel through a recorded flight as a WebM film: the panel is
// placed, the feed played a sample a cycle (from kSettleSeconds before FROM,
// so that the first frame shows settled needles), and a frame drawn every
// cycle (18 a second) or at a lower chosen rate.  A progress bar goes to the
// terminal while it works.
#include "host/draw/film_command.h"

#include "host/draw/commands_draw.h"
#include "host/script/feed_source.h"
#include "host/film/film_library.h"
#include "host/core/host.h"
#include "host/draw/panel_file.h"
#include "host/draw/render.h"
#include "host/core/numbers.h"
#include "host/script/script.h"

#include <unistd.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace panel {

namespace {

const char kFilmUsage[] =
    "usage: panelhost film PANEL --feed FILE [--map MAP] [--from T] [--to T] [--fps N] -o FILE.webm "
    "[--modules DIR]\n";

constexpr int kBarWidth = 40;

// "\rfilm: [#######...........]  35%   21.0 of 60.0 s" on a terminal.
void show_progress(std::ostream& err, double done, double total)
{
    const double part = total > 0.0 ? std::clamp(done / total, 0.0, 1.0) : 1.0;
    const int filled = static_cast<int>(part * kBarWidth);
    char line[160];
    std::snprintf(line, sizeof line, "\rfilm: [%.*s%.*s] %3d%%  %6.1f of %.1f s", filled,
                  "########################################", kBarWidth - filled,
                  "........................................", static_cast<int>(part * 100.0), done, total);
    err << line << std::flush;
}

}  // namespace

int run_film_command(const std::vector<std::string>& args, std::ostream& err)
{
    PictureOptions options;
    double from = std::nan(""), to = std::nan("");
    int64_t fps = static_cast<int64_t>(feed::kCyclesPerSecond);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        if (take_picture_option(args, i, options)) {
            continue;
        } else if ((a == "--from" || a == "--to") && has_value) {
            double t = 0;
            if (!parse_value(args[++i], t) || !std::isfinite(t)) {
                err << "panelhost film: " << a << " \"" << args[i] << "\" is not a time in seconds\n";
                return 2;
            }
            (a == "--from" ? from : to) = t;
        } else if (a == "--fps" && has_value) {
            // At most a frame a cycle: the panel changes no faster.
            if (!parse_integer(args[++i], 1, static_cast<int64_t>(feed::kCyclesPerSecond), fps)) {
                err << "panelhost film: --fps \"" << args[i] << "\" is not a whole number from 1 to 18 (the host's cycles a second)\n";
                return 2;
            }
        } else {
            err << "panelhost film: unexpected argument \"" << a << "\"\n" << kFilmUsage;
            return 2;
        }
    }
    const std::string& output = options.output;
    const std::string& feed_name = options.feed;
    if (options.panel.empty() || output.empty() || feed_name.empty()) {
        err << "panelhost film: "
            << (options.panel.empty() ? "no panel file named: panelhost film PANEL --feed FILE -o FILE.webm"
                : feed_name.empty()   ? "no feed named: add --feed FILE"
                                      : "no film file named: add -o FILE.webm")
            << "\n" << kFilmUsage;
        return 2;
    }
    // The one format written; a film named .mp4 or .webp would not be what
    // its name says.
    if (const size_t dot = output.rfind('.'); dot == std::string::npos || output.substr(dot) != ".webm") {
        err << "panelhost film: " << output << ": a film is written as WebM (VP9 video); name it FILE.webm\n";
        return 2;
    }
    PanelFile panel;
    FeedSource source;
    if (std::string bad = read_picture_inputs(
            options, "panelhost film: a film is made of a recorded feed (a live feed never ends)", panel, source);
        !bad.empty()) {
        err << bad << "\n";
        return 2;
    }
    // The film's stretch first, so that a range outside the recording is
    // refused before anything is placed; then the play with its settling.
    if (std::string bad = start_feed(source, from, to); !bad.empty()) {
        err << bad << "\n";
        return 2;
    }
    const double film_from = feed::player_time(source.player);
    const uint64_t film_cycles = feed::player_cycles(source.player);
    const int ti = source.map.time_index;
    const double first = ti < 0 ? 0.0 : source.recording.row(0)[ti];
    if (std::string bad = start_feed(source, ti < 0 ? from : std::max(first, film_from - kSettleSeconds), to);
        !bad.empty()) {
        err << bad << "\n";
        return 2;
    }

    // The film writer and the video libraries it needs are loaded now, when
    // a film is made, and before the panel is placed: a host that cannot
    // write films says so without flying the panel first.
    std::string unloadable;
    const film::ModuleTable* writer_module = film::load_module(unloadable);
    if (writer_module == nullptr) {
        err << "panelhost film: " << unloadable << "\n";
        return 1;
    }
    const film::ModuleTable& films = *writer_module;

    Host host;
    use_modules_dir(host, options.modules);
    apply_feed_presets(host, source);
    std::vector<std::string> warnings;
    place_panel(host, panel, warnings);
    for (const std::string& w : warnings) err << w << "\n";

    Renderer renderer;
    renderer.log = &err;
    Canvas canvas;
    film::FilmWriter* writer = nullptr;
    if (std::string bad = films.open_film(writer, output, panel.view.width, panel.view.height, static_cast<int>(fps));
        !bad.empty()) {
        err << "panelhost film: " << bad << "\n";
        return 1;
    }
    // Cairo's ARGB32 words: bytes B, G, R, A on a little-endian machine.
    static_assert(std::endian::native == std::endian::little, "frames are handed over as BGRA bytes");

    const bool terminal = ::isatty(STDERR_FILENO) == 1;
    const double total = static_cast<double>(film_cycles) / feed::kCyclesPerSecond;
    uint64_t filmed_cycles = 0, shown_cycles = 0;
    int64_t frames = 0;
    std::string failure;
    while (failure.empty() && feed_before_cycle(host, source)) {
        run_cycles(host, 1);
        for (const std::string& w : feed_warnings(host, source)) err << w << "\n";
        if (ti >= 0 && feed::player_time(source.player) < film_from) continue;   // settling
        // Frame k shows cycle k * 18 / fps of the film.
        const int64_t due = static_cast<int64_t>(filmed_cycles * static_cast<uint64_t>(fps) /
                                                 static_cast<uint64_t>(feed::kCyclesPerSecond));
        ++filmed_cycles;
        if (frames > due) continue;
        render_panel(renderer, host, panel.view, canvas);
        failure = films.add_frame(*writer, reinterpret_cast<const uint8_t*>(canvas.argb.data()), canvas.width * 4,
                                  film::PixelOrder::Bgra);
        ++frames;
        if (terminal && frames % fps == 0) {
            show_progress(err, static_cast<double>(filmed_cycles) / feed::kCyclesPerSecond, total);
            shown_cycles = filmed_cycles;
        }
    }
    // A film of a part of a second more than whole seconds ends at 100 as well.
    if (terminal && failure.empty() && shown_cycles != filmed_cycles)
        show_progress(err, static_cast<double>(filmed_cycles) / feed::kCyclesPerSecond, total);
    const std::string closing = films.close_film(writer);
    if (failure.empty()) failure = closing;
    if (terminal) err << "\n";
    if (!failure.empty()) {
        err << "panelhost film: " << failure << "\n";
        return 1;
    }
    char done[160];
    std::snprintf(done, sizeof done, "%lld frames, %.1f s of flight from %.1f s", static_cast<long long>(frames),
                  static_cast<double>(filmed_cycles) / feed::kCyclesPerSecond, film_from);
    err << "panelhost film: " << output << ": " << done << "\n";
    return 0;
}

}  // namespace panel
