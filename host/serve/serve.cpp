// `panelhost serve`: the command line, and starting and stopping the panel
// thread and the HTTP server together.
#include "host/serve/serve.h"

#include "host/core/host.h"
#include "host/serve/serve_http.h"
#include "host/serve/serve_live.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace panel {

// Turns the command line into a running live panel and takes it down again. Parsed arguments
// become a ServeOptions, the paths still empty are filled in, and then the port is bound, the
// panel thread started and the listener thread started, in that order. The HTTP routes and the
// panel thread share the one LivePanel held in LiveServer. The handle's deleter stops the parts in
// a fixed order, both after a start that failed half way and at a normal end. Meanwhile the
// command's own thread sleeps until a signal raises a flag.
const char kServeUsage[] =
    "usage: panelhost serve [PANEL] [--port N] [--modules DIR] [--listen ADDR]\n"
    "                       [--allow-host NAME]... [--access-key KEY] [--demo]\n"
    "                       [--feed FILE|udp:PORT] [--map MAP]\n"
    "\n"
    "Runs PANEL (default panels/default.panel) live at about 18 update cycles a\n"
    "second and serves a page that shows it: open http://127.0.0.1:PORT/ in a\n"
    "browser.  Click the gauges, set variables, watch key events, record what\n"
    "you do as a scenario script, play the demo flight.\n"
    "  --port N       port to listen on (default 8080; 0 picks a free one)\n"
    "  --modules DIR  folder of the .gau files (default $PANEL_MODULES, else the build's)\n"
    "  --listen ADDR  address to listen on; the default, 127.0.0.1, lets only this\n"
    "                 machine in.  Any other address lets in whoever can reach it and\n"
    "                 knows the access key, which is printed at start.\n"
    "  --allow-host NAME  a further host name the page is opened under (a LAN name);\n"
    "                 requests naming any other host are refused\n"
    "  --access-key KEY   the access key to use instead of a fresh random one\n"
    "  --demo         play the demo flight (scenarios/demo_flight.scn) at once\n"
    "  --feed FILE    fly the panel from a recorded feed, a sample a cycle; udp:PORT\n"
    "                 listens on 127.0.0.1:PORT for a simulator's live feed\n"
    "  --map MAP      the feed's map (default: FILE's name with .map)\n";

// Members are destroyed in reverse order, so `http`, whose routes refer to `panel`, goes before
// it. The object has to stay at one address while it runs, because the listener thread holds a
// plain pointer to it.
struct LiveServer {
    explicit LiveServer(const NetLimits& limits) : http(limits) {}
    LivePanel     panel;
    GuardedServer http;
    std::thread   listener;
    int           port = 0;
};

void LiveServerDeleter::operator()(LiveServer* server) const
{
    if (server == nullptr) return;
    // Open connections are cut first: a stop never waits for a client.
    server->http.cut_connections();
    // HTTP threads wait for answers from the panel thread, so the panel is stopped last, after the
    // streams have been ended and the listener joined.
    stop_streams(server->panel);
    server->http.stop();
    // Not joinable when the start failed before the listener thread was made. Destroying a thread
    // that is still joinable would end the program.
    if (server->listener.joinable()) server->listener.join();
    stop_panel(server->panel);
    delete server;
}

int live_server_port(const LiveServer& server) { return server.port; }

// Read from the admission rules and not from the options, which hold no key when a fresh one was
// made at start.
std::string live_server_access_key(const LiveServer& server) { return server.panel.admission.access_key; }

// Options are stored as they are read, so after an error `options` holds those before the bad one.
// A repeated option replaces its earlier value, except --allow-host, which adds to the list.
std::string parse_serve_options(const std::vector<std::string>& args, ServeOptions& options)
{
    bool panel_given = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument whatever it looks like and moves `i` past it: `--port --demo`
        // reads "--demo" as the port and is refused. False means the option was the last argument.
        auto value = [&](std::string& out) -> bool {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--port") {
            if (!value(v)) return "--port needs a number";
            int64_t port = 0;
            // The rfind at position 0 tests the start alone: a value such as 0x1F90 is refused
            // whatever parse_integer makes of it.
            if (!parse_integer(v, 0, 65535, port) || v.rfind("0x", 0) == 0)
                return "--port " + shown_name(v) + " is not a port number (0 to 65535)";
            options.port = static_cast<int>(port);
        } else if (a == "--modules") {
            // Empty is refused because an empty `modules_dir` stands for the default.
            if (!value(v) || v.empty()) return "--modules needs a folder";
            options.modules_dir = v;
        } else if (a == "--listen") {
            if (!value(v)) return "--listen needs an address";
            in_addr  v4{};
            in6_addr v6{};
            if (inet_pton(AF_INET, v.c_str(), &v4) != 1 && inet_pton(AF_INET6, v.c_str(), &v6) != 1)
                return "--listen " + shown_name(v) + " is not a numeric IP address";
            options.listen = v;
        } else if (a == "--allow-host") {
            if (!value(v) || v.empty()) return "--allow-host needs a host name";
            // The cast matters: isalnum is undefined for a negative char, which bytes above 127
            // can be.
            for (char c : v)
                if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' || c == ':'))
                    return "--allow-host \"" + v + "\" is not a host name";
            options.allow_hosts.push_back(v);
        } else if (a == "--access-key") {
            if (!value(v)) return "--access-key needs a key";
            // The length test also refuses an empty key, so an empty `access_key` after parsing
            // means the option was not given.
            if (v.size() < 8 || v.size() > 128 ||
                std::any_of(v.begin(), v.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }))
                return "--access-key must be 8 to 128 letters and digits";
            options.access_key = v;
        } else if (a == "--demo") {
            options.demo = true;
        } else if (a == "--feed") {
            if (!value(v) || v.empty()) return "--feed needs a feed file or udp:PORT";
            options.feed = v;
        } else if (a == "--map") {
            if (!value(v) || v.empty()) return "--map needs a map file";
            options.feed_map = v;
        } else if (!a.empty() && a[0] == '-') {
            // A panel file whose name begins with a dash has to be given with a path, such as
            // ./-x.panel.
            return "unknown option " + shown_name(a);
        } else if (!panel_given) {
            options.panel_file = a;
            panel_given = true;
        } else {
            return "unexpected argument " + shown_name(a) + " (one panel file only)";
        }
    }
    return "";
}

namespace {

// Fills in the defaults that depend on where the program runs.
ServeOptions resolved(ServeOptions options)
{
    namespace fs = std::filesystem;
    // Has to come first, as the defaults below are built from the project folder.
    if (options.project_dir.empty()) options.project_dir = PANEL_PROJECT_DIR;
    if (options.demo_file.empty())
        options.demo_file = (fs::path(options.project_dir) / "scenarios" / "demo_flight.scn").string();
    // A recorded feed doubles as the page's flight: `--feed a.csv --map b.map` gives flight a.csv
    // with map b.map. A udp: feed has no file to show, so the project's recording is used. A
    // flight file set by the caller skips both branches and keeps its own map.
    if (options.flight_file.empty() && !options.feed.empty() && options.feed.rfind("udp:", 0) != 0) {
        options.flight_file = options.feed;
        options.flight_map = options.feed_map;
    } else if (options.flight_file.empty()) {
        options.flight_file = (fs::path(options.project_dir) / "recordings" / "keflavik-c172.csv").string();
        options.flight_map = (fs::path(options.project_dir) / "panels" / "keflavik-c172.map").string();
    }
    if (options.panel_file.empty()) {
        options.panel_file = "panels/default.panel";
        // With an error code, exists() reports trouble instead of throwing; a path that cannot be
        // examined counts as absent and the project's copy is taken.
        std::error_code ec;
        if (!fs::exists(options.panel_file, ec))
            options.panel_file = (fs::path(options.project_dir) / options.panel_file).string();
    }
    return options;
}

}  // namespace

LiveServerHandle start_live_server(const ServeOptions& requested, std::string& error,
                                   std::vector<std::string>* warnings)
{
    const ServeOptions options = resolved(requested);
    // From here on each early return runs the deleter, which copes with parts that have not been
    // started.
    LiveServerHandle server(new LiveServer(options.limits));
    server->panel.options = options;
    // The second test is written as a negation to catch NaN, for which both comparisons are false.
    // Infinity is refused by it too.
    if (options.cycles_per_second <= 0 || !(options.cycles_per_second < 1000)) {
        error = "cycles per second must be above 0 and below 1000";
        return nullptr;
    }
    // Beyond loopback every API request carries the access key.
    std::string key = options.access_key;
    // A key given by the caller is kept on loopback as well; a fresh one is made just for the
    // other addresses.
    if (key.empty() && !is_loopback_address(options.listen)) key = new_access_key();
    server->panel.admission = admission_for(options.listen, options.allow_hosts, key);
    // Cut from a second fresh key, so it shares nothing with the access key.
    server->panel.instance = new_access_key().substr(0, 16);

    // The port first: a second server on the same port stops here, before
    // it loads any module.
    install_routes(server->http, server->panel);
    // Holds the port really bound, which differs from the option when that is 0.
    server->port = server->http.bind_exclusive(options.listen, options.port);
    if (server->port <= 0) {
        error = "cannot listen on " + options.listen +
                (options.port != 0 ? " port " + std::to_string(options.port) + " (is another server using it?)"
                                   : std::string());
        return nullptr;
    }

    if (std::string refused = start_panel(server->panel); !refused.empty()) {
        error = refused;
        return nullptr;   // the panel thread has ended; nothing else runs yet
    }
    // The list belongs to the panel thread, which is running by now, so it is copied there.
    // Without an answer the caller's list stays as it was.
    if (warnings != nullptr) {
        const auto copied = call_on_panel<std::vector<std::string>>(
            server->panel, [](LivePanel& l) { return l.warnings; });
        if (copied) *warnings = *copied;
    }
    // Comes before the listener starts, so a refused demo ends the start before a request is
    // served.
    if (options.demo) {
        if (std::string refused = start_demo(server->panel); !refused.empty()) {
            error = refused;
            return nullptr;
        }
    }

    // The lambda takes the plain pointer because the handle itself is moved out to the caller on
    // return, while the server stays where it is.
    LiveServer* raw = server.get();
    server->listener = std::thread([raw]() { raw->http.listen_after_bind(); });
    // A stop that came before the listener ran would not reach it: return
    // only once it listens.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server->http.is_running() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!server->http.is_running()) {
        error = "the HTTP server did not start listening";
        return nullptr;
    }
    return server;
}

namespace {

// The type the language lets a signal handler write while other code reads it; volatile makes the
// waiting loop read it afresh.
volatile std::sig_atomic_t g_stop = 0;

// Does no more than set the flag, since locks, allocation and stream output are not allowed in a
// signal handler.
extern "C" void on_stop_signal(int) { g_stop = 1; }

}  // namespace

int serve_command(const std::vector<std::string>& args)
{
    ServeOptions options;
    // Looked for before parsing, so help is printed even beside arguments that would be refused.
    for (const std::string& a : args)
        if (a == "--help" || a == "-h") {
            std::cout << kServeUsage;
            return 0;
        }
    if (std::string bad = parse_serve_options(args, options); !bad.empty()) {
        std::cerr << "panelhost serve: " << bad << "\n" << kServeUsage;
        return 2;
    }
    // --modules wins over the environment, and a variable set to nothing counts as unset.
    if (options.modules_dir.empty())
        if (const char* env = std::getenv("PANEL_MODULES"); env != nullptr && env[0] != '\0')
            options.modules_dir = env;

    // Ctrl-C and SIGTERM only raise a flag; this thread sees it and stops
    // the server and the panel in order.
    std::signal(SIGINT, on_stop_signal);
    std::signal(SIGTERM, on_stop_signal);
    // Writing to a connection the client has closed would otherwise end the process; now the write
    // fails with an error.
    std::signal(SIGPIPE, SIG_IGN);

    std::string error;
    std::vector<std::string> warnings;
    LiveServerHandle server = start_live_server(options, error, &warnings);
    // Printed before the result is tested, so warnings gathered ahead of a later failure are shown
    // too.
    for (const std::string& w : warnings) std::cerr << "panelhost serve: warning: " << w << "\n";
    if (!server) {
        std::cerr << "panelhost serve: " << error << "\n";
        return 2;
    }
    // An IPv6 address needs brackets in a URL, or its colons would run into the port: "::1"
    // becomes "[::1]".
    const std::string host = options.listen.find(':') != std::string::npos ? "[" + options.listen + "]" : options.listen;
    const std::string key = live_server_access_key(*server);
    if (!is_loopback_address(options.listen) && options.warn)
        std::cerr << "panelhost serve: warning: listening on " << options.listen
                  << ", beyond this machine: whoever reaches it and has the access key can set variables "
                     "and click gauges\n";
    std::cout << "panelhost serve: panel live at http://" << host << ":"
              << live_server_port(*server) << "/" << (options.demo ? " (playing the demo flight)" : "")
              << (options.feed.empty() ? "" : " (fed by " + options.feed + ")")
              << "\n";
    if (!key.empty()) std::cout << "panelhost serve: access key " << key << "\n";
    // Flushed because the loop below prints nothing, and piped output could otherwise sit in the
    // buffer until the stop.
    std::cout
              << "panelhost serve: stop with Ctrl-C\n"
              << std::flush;
    while (g_stop == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // Runs the deleter, so "stopped" is printed once the listener is joined and the panel stopped.
    server.reset();
    std::cout << "panelhost serve: stopped\n";
    return 0;
}

}  // namespace panel
