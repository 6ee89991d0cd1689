// panelhost - runs gauge modules headless from a scenario script.
//
//   panelhost run SCRIPT [--modules DIR]
//   panelhost render PANEL [--var TOKEN=VALUE ...] -o FILE.png [--modules DIR]
//   panelhost serve [PANEL] [--port N] [--modules DIR] [--listen ADDR] [--demo]
//   panelhost film PANEL --feed FILE [--map MAP] [--from T] [--to T] [--fps N] -o FILE.webm
//   panelhost describe MODULE|--all [--json] [-o FILE] [--modules DIR]
//   panelhost help
//
// Modules are found in DIR, else in $PANEL_MODULES, else in the folder the
// build puts them in.  Exit status: 0 the script ran, 1 a line failed while
// running, 2 the script or the command line was refused.
#include "host/draw/commands_draw.h"
#include "host/core/files.h"
#include "host/draw/film_command.h"
#include "host/core/host.h"
#include "host/script/describe.h"
#include "host/script/script.h"
#include "host/serve/serve.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const char kUsageHead[] =
    "usage: panelhost run SCRIPT [--modules DIR]\n"
    "       panelhost render PANEL [--var TOKEN=VALUE ...] -o FILE.png [--modules DIR] [--cycles N] [--areas]\n"
    "       panelhost serve [PANEL] [--port N] [--modules DIR] [--listen ADDR] [--demo]\n"
    "       panelhost render PANEL --feed FILE [--map MAP] --at T -o FILE.png [--modules DIR]\n"
    "       panelhost film PANEL --feed FILE [--map MAP] [--from T] [--to T] [--fps N] -o FILE.webm [--modules DIR]\n"
    "       panelhost describe MODULE|--all [--json] [-o FILE] [--modules DIR]\n"
    "       panelhost help\n"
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

// The modules folder: DIR when given, else $PANEL_MODULES, else the host's
// default (the build's modules folder).
std::string modules_folder(const std::string& given)
{
    if (!given.empty()) return given;
    if (const char* env = std::getenv("PANEL_MODULES"); env != nullptr && env[0] != '\0') return env;
    return panel::Host().modules_dir;
}

// A refused command line: one line saying what is wrong, the usage after it.
int refuse(const std::string& message)
{
    std::cerr << "panelhost: " << message << "\n";
    print_usage(std::cerr);
    return 2;
}

// panelhost run SCRIPT [--modules DIR]; the folder option may come before
// or after the script.
int run_command(const std::vector<std::string>& args)
{
    std::string script, modules;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--modules") {
            if (i + 1 >= args.size()) return refuse("--modules needs the modules folder after it");
            modules = args[++i];
        } else if (script.empty() && !args[i].empty() && args[i][0] != '-') {
            script = args[i];
        } else {
            return refuse("unexpected argument " + panel::shown_name(args[i]));
        }
    }
    if (script.empty()) return refuse("run needs a scenario script: panelhost run SCRIPT [--modules DIR]");
    panel::Host host;
    host.modules_dir = modules_folder(modules);
    return panel::run_script(host, script, panel::host_command_tables(), std::cerr);
}

// panelhost describe MODULE|--all [--json] [-o FILE] [--modules DIR]: what each gauge
// reads, shows and sends, as Markdown (the form of docs/gauges.md) or JSON.
int describe_command(const std::vector<std::string>& args)
{
    std::string module, modules, output;
    bool all = false, json = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--modules") {
            if (i + 1 >= args.size()) return refuse("--modules needs the modules folder after it");
            modules = args[++i];
        } else if (args[i] == "-o") {
            if (i + 1 >= args.size()) return refuse("-o needs the file to write after it");
            output = args[++i];
        } else if (args[i] == "--all") {
            all = true;
        } else if (args[i] == "--json") {
            json = true;
        } else if (module.empty() && !args[i].empty() && args[i][0] != '-') {
            module = args[i];
        } else {
            return refuse("unexpected argument " + panel::shown_name(args[i]));
        }
    }
    if (all == !module.empty()) return refuse("describe needs one module name, or --all");
    const std::string folder = modules_folder(modules);
    const std::vector<std::string> names = all ? panel::modules_in(folder) : std::vector<std::string>{module};
    if (names.empty()) {
        std::cerr << "panelhost describe: no module files (*.gau) in \"" << folder << "\"\n";
        return 1;
    }
    std::vector<panel::DescribedModule> described;
    for (const std::string& name : names) {
        panel::DescribedModule m;
        if (std::string failure = panel::describe_module(folder, name, m); !failure.empty()) {
            std::cerr << "panelhost describe: " << failure << "\n";
            return 1;
        }
        described.push_back(std::move(m));
    }
    std::ostringstream text;
    if (json) {
        panel::write_description_json(described, text);
    } else {
        if (all) panel::write_description_title(text);
        for (const panel::DescribedModule& m : described) panel::write_description_markdown(m, text);
    }
    if (output.empty()) {
        // Checked once flushed: a full device or a closed file fails only then.
        std::cout << text.str() << std::flush;
        if (!std::cout) {
            std::cerr << "panelhost describe: cannot write the description to standard output\n";
            return 1;
        }
        return 0;
    }
    if (const std::string bad = panel::write_whole_file(output, text.str()); !bad.empty()) {
        std::cerr << "panelhost describe: cannot write \"" << output << "\": " << bad << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    panel::reserve_standard_streams();
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::string command = args.empty() ? "" : args[0];
    const std::vector<std::string> rest(args.empty() ? args.end() : args.begin() + 1, args.end());
    if (args.empty() || (args.size() == 1 && (command == "help" || command == "--help" || command == "-h"))) {
        // Checked once flushed, as describe does: a full device fails only then.
        print_usage(std::cout);
        if (!(std::cout << std::flush)) {
            std::cerr << "panelhost help: cannot write the usage to standard output\n";
            return 1;
        }
        return 0;
    }
    if (command == "render") return panel::run_render_command(rest, std::cerr);
    if (command == "film") return panel::run_film_command(rest, std::cerr);
    if (command == "serve") return panel::serve_command(rest);
    if (command == "run") return run_command(rest);
    if (command == "describe") return describe_command(rest);
    if (command == "help" || command == "--help" || command == "-h")
        return refuse("help takes no arguments");
    return refuse("unknown command " + panel::shown_name(command) + " (run, render, film, serve, describe or help)");
}
