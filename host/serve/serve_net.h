// serve_net.h - the live panel's HTTP connections, guarded.
//
// The HTTP library reads requests and writes answers; this layer decides
// which connections it gets and how long they may take:
//   - at most `per_address` open connections from one client address;
//   - a request's head (request line and header lines) must arrive whole
//     within `head_time`, and has at most `max_head_bytes` and
//     `max_header_lines`; a body (chunked or not) at most `max_body` bytes;
//   - every read and write waits at most `io_time`, an idle keep-alive
//     connection is closed after `idle_time`;
//   - a stop cuts every open connection at once rather than waiting for
//     clients to finish.
// The limits are NetLimits (serve.h).  It also checks every request's Host and Origin against the names the
// server is reached under, and the access key when there is one.
#pragma once

#include "host/serve/serve.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace panel {

// Who may ask: the host names a request may carry in `Host` and `Origin`,
// and the access key every API request must carry ("" = none needed).
struct Admission {
    std::vector<std::string> names;       // lower case, without port or brackets
    bool                     any_ip_literal = false;   // a numeric Host cannot come from a rebound name
    std::string              access_key;
};

// The names a server listening on `listen` is reached under: the address
// itself, "localhost", the loopback addresses when it listens on one, and
// `extra` (names given on the command line).
Admission admission_for(const std::string& listen, const std::vector<std::string>& extra,
                        const std::string& access_key);

// True for 127.0.0.0/8 and ::1.
bool is_loopback_address(const std::string& numeric);

// A fresh random access key: 32 hexadecimal digits.
std::string new_access_key();

// "" when the request may go on, else the refusal's message; `status` is
// then 403 (a foreign Host or Origin) or 401 (no or a wrong access key).
// `needs_key` is false for the page's own files, which carry no secret.
std::string admit_request(const Admission& admission, const httplib::Request& req, bool needs_key, int& status);

// An HTTP server whose connections are guarded as described above.
class GuardedServer : public httplib::Server {
public:
    explicit GuardedServer(NetLimits limits = {});
    ~GuardedServer() override;

    // Cuts every open connection and refuses new ones; then the library's
    // stop() returns without waiting for clients.
    void cut_connections();

    // Binds `host`:`port` (0 = any free port) without SO_REUSEPORT, so that
    // a second server on the same port is refused.  The port, or -1.
    int bind_exclusive(const std::string& host, int port);

    // Closes the bound socket of a server that never listened.
    void close_unused_socket();

    const NetLimits& limits() const { return limits_; }
    bool stopping() const { return stopping_.load(); }

    // Open connections now, by client address (for tests and the benchmark).
    size_t open_connections() const;

private:
    bool process_and_close_socket(int sock) override;
    bool take_slot(const std::string& address);
    void give_slot(const std::string& address);

    NetLimits                  limits_;
    std::atomic<bool>          stopping_{false};
    mutable std::mutex         mutex_;
    std::map<std::string, int> per_address_;
    std::set<int> open_;
};

}  // namespace panel
