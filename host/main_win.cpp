// panelhost for Windows - runs gauge modules headless from a scenario
// script, loading the Windows module files with the system loader.
//
//   panelhost run SCRIPT [--modules DIR]
//
// The host core and the script runner, without drawing and serving (there
// is no drawing library or HTTP server in this build): `panel FILE` places
// a panel's gauges, and commands that draw (`png`) are refused with one
// line each while the rest of the script runs on, and so is `feed` (no
// feeds in this build).  Modules are found in DIR, else in $PANEL_MODULES,
// else in the folder "modules" of the current directory.  Exit status: 0 the script ran, 1 a line failed while running,
// 2 the script or the command line was refused.
#include "host/core/host.h"
#include "host/draw/panel_file.h"
#include "host/script/script.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// ---- panel FILE: the panel's gauges placed, nothing drawn

std::string check_panel(const panel::ScriptLine& line)
{
    if (line.words.size() != 2) return "usage: panel FILE";
    panel::PanelFile file;
    return panel::read_panel_file(line.words[1], file);
}

std::string run_panel(panel::Host& host, const panel::ScriptLine& line)
{
    panel::PanelFile file;
    if (std::string bad = panel::read_panel_file(line.words[1], file); !bad.empty()) return bad;
    std::vector<std::string> warnings;
    panel::place_panel(host, file, warnings);
    for (const std::string& w : warnings) std::cerr << w << '\n';
    return "";
}

// ---- png FILE [ID]: refused

std::string check_png(const panel::ScriptLine& line)
{
    return line.words.size() == 2 || line.words.size() == 3 ? "" : "usage: png FILE [ID]";
}

std::string run_png(panel::Host& /*host*/, const panel::ScriptLine& /*line*/)
{
    return "png: this host does not draw (the Windows build has the core and scripts only); nothing written";
}

// ---- feed FILE ...: refused (the feed library's files and sockets are
// POSIX; this build has no feeds)

std::string check_feed(const panel::ScriptLine& line)
{
    return line.words.size() >= 2 ? "" : "usage: feed FILE [map MAP] [from T] [to T]";
}

std::string run_feed(panel::Host& /*host*/, const panel::ScriptLine& /*line*/)
{
    return "feed: this host plays no feeds (the Windows build has the core and scripts only); nothing set";
}

const panel::ScriptCommand kFeedCommands[] = {
    /* name   usage                                   check       run */
    {"feed",  "feed FILE [map MAP] [from T] [to T]", check_feed, run_feed},
};

const panel::ScriptCommand kHeadlessCommands[] = {
    /* name    usage            check        run */
    {"panel", "panel FILE",    check_panel, run_panel},
    {"png",   "png FILE [ID]", check_png,   run_png},
};

const std::vector<panel::ScriptCommandTable>& command_tables()
{
    static const std::vector<panel::ScriptCommandTable> tables = [] {
        std::vector<panel::ScriptCommandTable> all = panel::script_command_tables();
        all.push_back({kHeadlessCommands, static_cast<int>(std::size(kHeadlessCommands))});
        return all;
    }();
    return tables;
}

void print_usage(std::ostream& out)
{
    out << "usage: panelhost run SCRIPT [--modules DIR]\n"
           "\n"
           "Runs the Windows gauge modules named by a scenario script, headless and\n"
           "without drawing.  One command a line, # begins a comment:\n";
    for (const panel::ScriptCommandTable& table : command_tables())
        for (int i = 0; i < table.count; ++i) out << "  " << table.commands[i].usage << "\n";
    out << "Modules are read from DIR, else $PANEL_MODULES, else the folder \"modules\".\n"
           "\"png\" is refused: this build does not draw; \"feed\" is refused: it plays no feeds.\n";
}

}  // namespace

// The script layer lists the feed commands among its own tables.
extern const panel::ScriptCommandTable panel::feed_commands = {kFeedCommands,
                                                                static_cast<int>(std::size(kFeedCommands))};

int main(int argc, char** argv)
{
    if (argc == 1 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))) {
        print_usage(std::cout);
        return 0;
    }
    if (argc < 3 || std::strcmp(argv[1], "run") != 0) {
        if (argc >= 2 && (std::strcmp(argv[1], "render") == 0 || std::strcmp(argv[1], "serve") == 0))
            std::cerr << "panelhost: \"" << argv[1] << "\" draws, and this build does not draw: only \"run\"\n";
        print_usage(std::cerr);
        return 2;
    }
    std::string modules;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--modules") == 0 && i + 1 < argc) {
            modules = argv[++i];
        } else {
            std::cerr << "panelhost: unexpected argument \"" << argv[i] << "\"\n";
            print_usage(std::cerr);
            return 2;
        }
    }
    panel::Host host;
    if (!modules.empty()) host.modules_dir = modules;
    else if (const char* env = std::getenv("PANEL_MODULES"); env != nullptr && env[0] != '\0') host.modules_dir = env;
    return panel::run_script(host, argv[2], command_tables(), std::cerr);
}
