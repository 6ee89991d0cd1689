// serve.h - the live panel: `panelhost serve`.
//
// The host runs a panel at the simulator's pace (about 18 update cycles a
// second) on a panel thread of its own and serves a web page that shows the
// panel as the host draws it and passes clicks and variable changes back.
//
// Threads: every call into the host, and so into a gauge, happens on the
// panel thread, one at a time.  The HTTP threads hand their work to it
// through a queue and wait for the answer; they never touch the host.
//
// The server listens on the loopback interface (127.0.0.1) unless an
// explicit --listen ADDR names another address.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace panel {

// How much the HTTP connections may take (host/serve/serve_net.h keeps to
// it): connections per client address and in all, the size of a request's
// head and body, and how long its parts may take to arrive.
struct NetLimits {
    int                       per_address      = 32;    // open connections from one client address
    int                       workers          = 128;   // connections served at once, all addresses
    size_t                    max_head_bytes   = 32 * 1024;
    int                       max_header_lines = 100;   // request line included
    size_t                    max_body         = 256 * 1024;
    std::chrono::milliseconds head_time{10000};         // whole request head, from its first byte
    std::chrono::milliseconds io_time{5000};            // any one read or write
    std::chrono::milliseconds idle_time{5000};          // between two requests of a connection
};

struct ServeOptions {
    std::string panel_file;                   // panel placed at start; "" = panels/default.panel
    std::string modules_dir;                  // "" = $PANEL_MODULES, else the build's modules folder
    std::string listen      = "127.0.0.1";    // address the server binds
    int         port        = 8080;           // 0 = any free port (tests)
    bool        demo        = false;          // play the demo flight once the panel runs
    std::string demo_file;                    // "" = scenarios/demo_flight.scn of the project
    std::string project_dir;                  // "" = the project the program was built from
    std::string trace_file  = "KeloV60.Trc";  // trace file shown in the side pane (process's directory)
    double      cycles_per_second = 18.0;     // pace of the panel thread
    double      repeat_delay = 0.5;           // seconds a repeating area waits before it repeats
    size_t      event_history = 10000;        // key events kept for pages that read them late
    std::vector<std::string> allow_hosts;     // further names the server is reached under
    std::string access_key;                   // key every API request carries; "" = a fresh one
                                              // beyond loopback, none on loopback
    bool        warn = true;                  // print the warning for listening beyond loopback
    NetLimits   limits;                       // connections, request sizes and deadlines
    std::string feed;                         // "" none; a recorded file or "udp:PORT" sets variables between cycles
    std::string feed_map;                     // "" = the feed's name with .map (a live feed names one)
    std::string flight_file;                  // the page's recorded flight: "" = a recorded --feed, else the project's
    std::string flight_map;                   // its map ("" = beside it, or the project's map of its flight)
};

// Reads `panelhost serve` arguments (after the word "serve"):
//   [PANEL] [--port N] [--modules DIR] [--listen ADDR] [--allow-host NAME]...
//   [--access-key KEY] [--demo] [--feed FILE|udp:PORT] [--map MAP]
// "" when well formed, else the message.
//
// The demo flight is the project's scenarios/demo_flight.scn; its `panel`
// line names a panel file relative to the project folder.  Without PANEL,
// panels/default.panel is taken from the current folder when it is there,
// else from the project folder.
std::string parse_serve_options(const std::vector<std::string>& args, ServeOptions& options);

// A running live panel: the panel thread and the HTTP server.
struct LiveServer;

struct LiveServerDeleter {
    void operator()(LiveServer* server) const;   // stops the server, then the panel
};
using LiveServerHandle = std::unique_ptr<LiveServer, LiveServerDeleter>;

// Places the panel, starts the panel thread and the HTTP server.  Null on
// failure, with the reason in `error` (a panel that cannot be read, an
// address that cannot be bound).  Gauges that cannot be placed are
// reported in `warnings` and left out; the rest of the panel runs.
LiveServerHandle start_live_server(const ServeOptions& options, std::string& error,
                                   std::vector<std::string>* warnings = nullptr);

// The port the server listens on (the one chosen when options.port was 0).
int live_server_port(const LiveServer& server);

// The access key requests must carry ("" when none is needed).
std::string live_server_access_key(const LiveServer& server);

// `panelhost serve ARGS...`: runs until SIGINT or SIGTERM.  Exit status 0
// after a clean stop, 2 for a refused command line or panel.
int serve_command(const std::vector<std::string>& args);

extern const char kServeUsage[];

}  // namespace panel
