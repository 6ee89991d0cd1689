// panelhost - runs gauge modules headless from a scenario script.
//
//   panelhost run SCRIPT [--modules DIR]
//   panelhost render PANEL [--var TOKEN=VALUE ...] -o FILE.png [--modules DIR]
//   panelhost serve [PANEL] [--port N] [--modules DIR] [--listen ADDR] [--demo]
//
// Modules are found in DIR, else in $PANEL_MODULES, else in the folder the
// build puts them in.  Exit status: 0 the script ran, 1 a line failed while
// running, 2 the script or the command line was refused.
#include "host/draw/commands_draw.h"
#include "host/core/host.h"
#include "host/script/script.h"
#include "host/serve/serve.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

const char kUsageHead[] =
    "usage: panelhost run SCRIPT [--modules DIR]\n"
    "       panelhost render PANEL [--var TOKEN=VALUE ...] -o FILE.png [--modules DIR] [--cycles N]\n"
    "       panelhost serve [PANEL] [--port N] [--modules DIR] [--listen ADDR] [--demo]\n"
    "\n"
    "Runs the gauge modules named by a scenario script, headless.  One command\n"
    "a line, # begins a comment:\n";

const char kUsageTail[] =
    "Modules are read from DIR, else $PANEL_MODULES, else the build's modules\n"
    "folder.\n";

// The usage text, with every script command the host knows as its table
// gives it, so that the list never falls behind the commands.
void print_usage(std::ostream& out)
{
    out << kUsageHead;
    for (const panel::ScriptCommandTable& table : panel::host_command_tables())
        for (int i = 0; i < table.count; ++i) out << "  " << table.commands[i].usage << "\n";
    out << kUsageTail;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 1 || (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))) {
        print_usage(std::cout);
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "render") == 0)
        return panel::run_render_command(std::vector<std::string>(argv + 2, argv + argc), std::cerr);
    if (argc >= 2 && std::strcmp(argv[1], "serve") == 0)
        return panel::serve_command(std::vector<std::string>(argv + 2, argv + argc));
    std::string script;
    std::string modules;
    if (argc >= 3 && std::strcmp(argv[1], "run") == 0) {
        script = argv[2];
        for (int i = 3; i < argc; ++i) {
            if (std::strcmp(argv[i], "--modules") == 0 && i + 1 < argc) {
                modules = argv[++i];
            } else {
                std::cerr << "panelhost: unexpected argument " << panel::shown_name(argv[i]) << "\n";
                print_usage(std::cerr);
                return 2;
            }
        }
    } else {
        print_usage(std::cerr);
        return 2;
    }

    panel::Host host;
    if (!modules.empty()) host.modules_dir = modules;
    else if (const char* env = std::getenv("PANEL_MODULES"); env != nullptr && env[0] != '\0') host.modules_dir = env;
    return panel::run_script(host, script, panel::host_command_tables(), std::cerr);
}
