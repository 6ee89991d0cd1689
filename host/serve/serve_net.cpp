// The live panel's guarded HTTP connections: one connection's stream with
// its deadlines and limits, the per-address bound, the names a request may
// carry, and the access key.
#include "host/serve/serve_net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <random>

namespace panel {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kPollSlice = std::chrono::milliseconds(100);   // how soon a stop is seen

std::string lower(std::string s)
{
    // The cast keeps bytes above 127 from reaching tolower as negative values, for which its
    // behaviour is undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// An address that is neither IPv4 nor IPv6 leaves the text empty and the port at -1.
std::string numeric_address(const sockaddr_storage& addr, int& port)
{
    char text[INET6_ADDRSTRLEN] = "";
    port = -1;
    if (addr.ss_family == AF_INET) {
        const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
        inet_ntop(AF_INET, &a->sin_addr, text, sizeof text);
        port = ntohs(a->sin_port);
    } else if (addr.ss_family == AF_INET6) {
        const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
        inet_ntop(AF_INET6, &a->sin6_addr, text, sizeof text);
        port = ntohs(a->sin6_port);
    }
    return text;
}

// When the peer cannot be read the address is "", and take_slot counts such connections together
// under that one key.
std::string peer_address(int sock, int& port)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    if (getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        port = -1;
        return "";
    }
    return numeric_address(addr, port);
}

// Waits until `sock` can be read (POLLIN) or written (POLLOUT), the
// deadline passes, or the server stops.
bool wait_for_socket(int sock, short what, Clock::time_point deadline, const std::atomic<bool>& stopping)
{
    for (;;) {
        if (stopping.load()) return false;
        const auto now = Clock::now();
        if (now >= deadline) return false;
        // The wait is cut into slices because poll does not watch `stopping`: the flag is looked
        // at again after at most about a tenth of a second.
        const auto slice = std::min<Clock::duration>(deadline - now, kPollSlice);
        pollfd p{sock, what, 0};
        // The cast rounds down, so one is added: with 0.4 ms left poll would get 0 and the loop
        // would spin until the deadline; it gets 1 instead.
        const int ms = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(slice).count()) + 1;
        const int n = ::poll(&p, 1, ms);
        // A hang-up or an error counts as ready too, so that the recv or send that follows reports
        // it.
        if (n > 0) return (p.revents & (what | POLLHUP | POLLERR)) != 0;
        // A signal only restarts the wait; the deadline is a fixed point in time, so interruptions
        // do not lengthen it.
        if (n < 0 && errno != EINTR) return false;
    }
}

bool send_all(int sock, const char* data, size_t size, std::chrono::milliseconds io_time,
              const std::atomic<bool>& stopping)
{
    size_t sent = 0;
    while (sent < size) {
        // The deadline is set anew before each send, so `io_time` bounds the wait for progress and
        // not the time of the whole answer.
        if (!wait_for_socket(sock, POLLOUT, Clock::now() + io_time, stopping)) return false;
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it
        // SIGPIPE would by default end the process.
        const ssize_t n = ::send(sock, data + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// A short JSON answer written straight to the socket, for refusals made
// before the library has a request to answer; the connection closes.
void send_refusal(int sock, int status, const char* reason, const std::string& message,
                  std::chrono::milliseconds io_time, const std::atomic<bool>& stopping)
{
    std::string body = "{\"error\":\"";
    for (char c : message) {
        if (c == '"' || c == '\\') body += '\\';
        body += c;
    }
    body += "\"}";
    // Content-Length is taken from the finished body, because the escaping above may have made it
    // longer than the message.
    const std::string text = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                             "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    (void)send_all(sock, text.data(), text.size(), io_time, stopping);
}

// One client connection as the library reads and writes it.  It buffers
// what it receives, counts the head of each request (bytes and lines up to
// the blank line) and the bytes after it, and refuses the request itself,
// with 431 or 413, as soon as a limit is passed.
class ConnectionStream final : public httplib::Stream {
public:
    // The limits and the stop flag are held by reference and must outlive the stream. The socket
    // is borrowed: process_and_close_socket closes it.
    ConnectionStream(int sock, const NetLimits& limits, const std::atomic<bool>& stopping)
        : sock_(sock), limits_(limits), stopping_(stopping)
    {
    }

    // The next request starts: its head is counted afresh.
    void begin_request()
    {
        in_head_ = true;
        head_bytes_ = 0;
        head_lines_ = 0;
        line_length_ = 0;
        body_bytes_ = 0;
        // The head's time runs from here, after the idle wait, so a connection resting between
        // requests does not use it up. Bytes still in the buffer are kept, since they may already
        // belong to this request.
        head_deadline_ = Clock::now() + limits_.head_time;
    }

    bool buffered() const { return pos_ < len_; }
    bool refused() const { return refused_; }

    bool wait_readable(Clock::time_point deadline) const
    {
        // Buffered bytes must be looked at first: they have left the socket, so poll would not
        // report them and the wait could run to its deadline.
        return buffered() || wait_for_socket(sock_, POLLIN, deadline, stopping_);
    }

    bool is_readable() const override { return wait_readable(read_deadline()); }

    bool is_writable() const override
    {
        return !refused_ && wait_for_socket(sock_, POLLOUT, Clock::now() + limits_.io_time, stopping_);
    }

    ssize_t read(char* ptr, size_t size) override
    {
        // After a refusal reads and writes both fail, so the library cannot send a second answer
        // behind the one already sent.
        if (refused_) return -1;
        if (!buffered()) {
            if (!wait_readable(read_deadline())) {
                // A 408 is sent just when part of a head has been read. A connection that sent
                // nothing, one that stalls in its body, or a stopping server gets no answer.
                if (in_head_ && head_bytes_ > 0 && !stopping_.load())
                    refuse(408, "Request Timeout", "the request head did not arrive in time");
                return -1;
            }
            const ssize_t n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
            // Zero is passed on as the peer's orderly end, a negative result as a failure.
            if (n <= 0) return n < 0 ? -1 : 0;
            pos_ = 0;
            len_ = static_cast<size_t>(n);
        }
        const size_t m = std::min(size, len_ - pos_);
        // Counting comes before copying, so a piece that passes a limit is not handed to the
        // library.
        if (!count(buffer_.data() + pos_, m)) return -1;
        std::memcpy(ptr, buffer_.data() + pos_, m);
        pos_ += m;
        return static_cast<ssize_t>(m);
    }

    ssize_t write(const char* ptr, size_t size) override
    {
        if (refused_) return -1;
        if (!send_all(sock_, ptr, size, limits_.io_time, stopping_)) return -1;
        return static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = peer_address(sock_, port); }

    void get_local_ip_and_port(std::string& ip, int& port) const override
    {
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (getsockname(sock_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            ip.clear();
            port = -1;
            return;
        }
        ip = numeric_address(addr, port);
    }

    int socket() const override { return sock_; }

private:
    // Within the head the earlier deadline wins. With 5 s per read and 10 s for the head, a read
    // begun 8 s in waits until 10 s, not 13 s, so a client sending byte by byte cannot stretch the
    // head.
    Clock::time_point read_deadline() const
    {
        const auto io = Clock::now() + limits_.io_time;
        return in_head_ ? std::min(io, head_deadline_) : io;
    }

    void refuse(int status, const char* reason, const std::string& message)
    {
        // The flag is set first, and the refusal goes straight to the socket, because write()
        // fails from here on.
        refused_ = true;
        send_refusal(sock_, status, reason, message, limits_.io_time, stopping_);
    }

    // Counts `n` bytes about to be handed to the reader; false once a limit
    // is passed (the refusal has then been sent).
    bool count(const char* data, size_t n)
    {
        size_t i = 0;
        for (; i < n && in_head_; ++i) {
            ++head_bytes_;
            const char c = data[i];
            if (c == '\n') {
                // Carriage returns are not counted, so "\r\n" alone has length 0. For "GET /
                // HTTP/1.1\r\nHost: a\r\n\r\n" the line count goes to 1, then 2, and the third
                // line feed ends the head after 27 bytes. Empty lines before the request line do
                // not end it, but count as lines.
                if (line_length_ == 0 && head_lines_ > 0) {
                    in_head_ = false;   // the blank line: the body follows
                } else {
                    ++head_lines_;
                }
                line_length_ = 0;
            } else if (c != '\r') {
                ++line_length_;
            }
            if (head_bytes_ > limits_.max_head_bytes || head_lines_ > limits_.max_header_lines) {
                refuse(431, "Request Header Fields Too Large",
                       "request head too large (at most " + std::to_string(limits_.max_header_lines) +
                           " lines and " + std::to_string(limits_.max_head_bytes) + " bytes)");
                return false;
            }
        }
        // `i` stands at the first byte after the head, so a piece holding both the head's end and
        // body bytes is split correctly; within the head this adds 0.
        body_bytes_ += n - i;
        // Chunk sizes and their line ends come on top of the body itself.
        if (body_bytes_ > limits_.max_body + limits_.max_body / 8 + 1024) {
            refuse(413, "Payload Too Large",
                   "request body too large (at most " + std::to_string(limits_.max_body) + " bytes)");
            return false;
        }
        return true;
    }

    int                          sock_;
    const NetLimits&             limits_;
    const std::atomic<bool>&     stopping_;
    std::array<char, 4096>       buffer_{};
    // The unread bytes are those from `pos_` up to `len_`; the buffer is refilled only once they
    // are used up.
    size_t                       pos_ = 0, len_ = 0;
    bool                         in_head_ = true;
    size_t                       head_bytes_ = 0;
    int                          head_lines_ = 0;
    size_t                       line_length_ = 0;
    size_t                       body_bytes_ = 0;
    Clock::time_point            head_deadline_{};
    bool                         refused_ = false;
};

// The host part of a Host header or an origin's authority: without port,
// brackets or a trailing dot, in lower case.
std::string host_name_of(const std::string& authority)
{
    std::string a = authority;
    // "[::1]:8080" gives "::1"; a bracket left open gives an empty name, which known_name refuses.
    if (!a.empty() && a[0] == '[') {
        const size_t close = a.find(']');
        return close == std::string::npos ? std::string() : lower(a.substr(1, close - 1));
    }
    const size_t colon = a.find(':');
    // A single colon starts a port, so "Panel.:80" becomes "panel"; two or more mean a bare IPv6
    // address, which is kept whole.
    if (colon != std::string::npos && a.find(':', colon + 1) == std::string::npos) a = a.substr(0, colon);
    if (!a.empty() && a.back() == '.') a.pop_back();
    return lower(a);
}

bool is_ip_literal(const std::string& name)
{
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, name.c_str(), &v4) == 1 || inet_pton(AF_INET6, name.c_str(), &v6) == 1;
}

bool known_name(const Admission& a, const std::string& name)
{
    if (name.empty()) return false;
    if (std::find(a.names.begin(), a.names.end(), name) != a.names.end()) return true;
    return a.any_ip_literal && is_ip_literal(name);
}

bool same_key(const std::string& given, const std::string& key)
{
    // Compared in full whatever the first difference, so that the time
    // taken tells nothing about the key.
    unsigned char diff = given.size() == key.size() ? 0 : 1;
    // The index wraps so that a longer guess stays inside the key; the differing length has
    // already set `diff`. An empty key is read at its terminating null and matches nothing.
    for (size_t i = 0; i < given.size(); ++i)
        diff |= static_cast<unsigned char>(given[i] ^ key[i % (key.empty() ? 1 : key.size())]);
    return diff == 0 && !key.empty();
}

std::string cookie_value(const std::string& cookies, const std::string& name)
{
    size_t at = 0;
    while (at < cookies.size()) {
        size_t end = cookies.find(';', at);
        if (end == std::string::npos) end = cookies.size();
        std::string item = cookies.substr(at, end - at);
        const size_t start = item.find_first_not_of(' ');
        if (start != std::string::npos) item = item.substr(start);
        // The "=" is part of the match, so "panel_key2=x" is not taken for "panel_key". The first
        // match wins: "a=1; panel_key=ff" gives "ff".
        if (item.rfind(name + "=", 0) == 0) return item.substr(name.size() + 1);
        at = end + 1;
    }
    return "";
}

}  // namespace

bool is_loopback_address(const std::string& numeric)
{
    in_addr v4{};
    if (inet_pton(AF_INET, numeric.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, numeric.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

Admission admission_for(const std::string& listen, const std::vector<std::string>& extra,
                        const std::string& access_key)
{
    Admission a;
    a.access_key = access_key;
    a.names.push_back(lower(listen));
    a.names.push_back("localhost");
    if (is_loopback_address(listen)) {
        a.names.push_back("127.0.0.1");
        a.names.push_back("::1");
    }
    // A wildcard address is reached under any of the machine's own
    // addresses; a numeric Host cannot come from a name that a foreign page
    // rebound, so any is accepted there.
    if (listen == "0.0.0.0" || listen == "::") a.any_ip_literal = true;
    // Extra names take the same path as a request's Host, so "Panel.Local:8080" is stored as
    // "panel.local" and compares equal.
    for (const std::string& name : extra) a.names.push_back(host_name_of(name));
    return a;
}

std::string new_access_key()
{
    std::random_device random;   // the kernel's random source
    static const char kHex[] = "0123456789abcdef";
    std::string key;
    for (int i = 0; i < 8; ++i) {
        // Each word gives four digits from its low 16 bits, lowest first: a word ending in 1a2b
        // adds "b2a1". Eight words make the 32 digits.
        const unsigned int word = random();
        for (int j = 0; j < 4; ++j) key += kHex[(word >> (4 * j)) & 0xf];
    }
    return key;
}

std::string admit_request(const Admission& admission, const httplib::Request& req, bool needs_key, int& status)
{
    // The status is set ahead of the checks and is not cleared on success, so callers must go by
    // the returned text.
    status = 403;
    if (!req.has_header("Host")) return "the request has no Host header";
    const std::string host = req.get_header_value("Host");
    if (!known_name(admission, host_name_of(host)))
        return "this server is not reached as \"" + host.substr(0, 80) +
               "\" (start it with --allow-host NAME to allow a name)";
    // A request without Origin passes on its Host alone. An Origin of "null" has no "://" and is
    // refused; scheme and port are not compared.
    if (req.has_header("Origin")) {
        const std::string origin = req.get_header_value("Origin");
        const size_t scheme = origin.find("://");
        if (scheme == std::string::npos || !known_name(admission, host_name_of(origin.substr(scheme + 3))))
            return "requests from pages of \"" + origin.substr(0, 80) + "\" are refused";
    }
    if (!needs_key || admission.access_key.empty()) return "";
    status = 401;
    // The first non-empty key of header, cookie and query parameter is the one judged: a wrong
    // header is not rescued by a right cookie.
    std::string given = req.get_header_value("X-Panel-Key");
    if (given.empty()) given = cookie_value(req.get_header_value("Cookie"), "panel_key");
    if (given.empty() && req.has_param("key")) given = req.get_param_value("key");
    if (given.empty()) return "this panel needs its access key (printed by panelhost serve at start)";
    if (!same_key(given, admission.access_key)) return "wrong access key";
    return "";
}

// ------------------------------------------------------------- server

GuardedServer::GuardedServer(NetLimits limits) : limits_(limits)
{
    const size_t workers = static_cast<size_t>(std::max(1, limits_.workers));
    new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
    set_payload_max_length(limits_.max_body);
    // The cast drops fractions, so one second is added: 2500 ms becomes 3 s. The library's
    // timeouts thus stay above the stream's own `io_time`.
    set_read_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.io_time).count() + 1);
    set_write_timeout(std::chrono::duration_cast<std::chrono::seconds>(limits_.io_time).count() + 1);
    // SO_REUSEPORT, the library's default, would let a second server bind
    // the same port and take half of the requests.
    set_socket_options([](int sock) {
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
}

GuardedServer::~GuardedServer() { close_unused_socket(); }

int GuardedServer::bind_exclusive(const std::string& host, int port)
{
    const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
    // The library listens with a backlog of five: a burst of page requests
    // would wait for the client's retry.  Listening again sets a longer one.
    if (bound > 0) ::listen(svr_sock_, SOMAXCONN);
    return bound;
}

void GuardedServer::close_unused_socket()
{
    if (is_running()) return;
    // The exchange leaves an invalid value behind, so a second call, such as the destructor's,
    // does not close a descriptor number that has been reused.
    const int sock = svr_sock_.exchange(INVALID_SOCKET);
    if (sock != INVALID_SOCKET) ::close(sock);
}

void GuardedServer::cut_connections()
{
    // The flag is set before the lock is taken. A connection being added is then either in `open_`
    // for the loop below or sees the flag right after its insert.
    stopping_ = true;
    std::lock_guard<std::mutex> lock(mutex_);
    // Shutting down wakes the workers waiting on these sockets; closing is left to the worker that
    // owns each one.
    for (int sock : open_) ::shutdown(sock, SHUT_RDWR);
}

size_t GuardedServer::open_connections() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return open_.size();
}

bool GuardedServer::take_slot(const std::string& address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A new address starts at 0. With a limit of 2, three calls give true, true and false; a
    // refused call takes no slot and must not be paired with give_slot.
    int& n = per_address_[address];
    if (n >= limits_.per_address) return false;
    ++n;
    return true;
}

void GuardedServer::give_slot(const std::string& address)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = per_address_.find(address);
    // The entry goes with its last connection, so the map does not grow with every address ever
    // seen.
    if (it != per_address_.end() && --it->second <= 0) per_address_.erase(it);
}

bool GuardedServer::process_and_close_socket(int sock)
{
    int port = -1;
    // The address is read once and kept, because it may no longer be readable after a disconnect
    // and give_slot needs the same key.
    const std::string address = peer_address(sock, port);
    if (!take_slot(address)) {
        send_refusal(sock, 503, "Service Unavailable",
                     "too many connections from " + address + " (at most " + std::to_string(limits_.per_address) +
                         ")",
                     limits_.io_time, stopping_);
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        open_.insert(sock);
        if (stopping_) ::shutdown(sock, SHUT_RDWR);
    }

    ConnectionStream stream(sock, limits_, stopping_);
    bool ok = true;
    constexpr int kRequestsPerConnection = 1000;
    for (int n = 0; n < kRequestsPerConnection && !stopping_; ++n) {
        // Bytes already buffered from a client that sends ahead end this wait at once.
        if (!stream.wait_readable(Clock::now() + limits_.idle_time)) break;
        stream.begin_request();
        bool closed = false;
        // On the last pass, `n` = 999, the library is told to close the connection after its
        // answer.
        ok = process_request(stream, n + 1 == kRequestsPerConnection, closed, nullptr);
        if (!ok || closed || stream.refused()) break;
    }

    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The socket leaves `open_` before it is closed; otherwise cut_connections could shut down
        // a new connection given the same number.
        open_.erase(sock);
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    // The slot is given back after the close, so the count does not fall while the socket is still
    // open.
    give_slot(address);
    return ok;
}

}  // namespace panel
