// raw_client.h - a raw connection to the live server from a chosen
// loopback address, for requests an HTTP client library would not send.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace serve_test {

struct RawClient {
    int fd = -1;

    RawClient(int port, const char* from = "127.0.0.1")
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        inet_pton(AF_INET, from, &local.sin_addr);
        // The local port stays 0, so the system picks a free one and just the source address is
        // fixed.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            close_now();
            return;
        }
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) close_now();
    }
    ~RawClient() { close_now(); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    void close_now()
    {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    bool send_text(const std::string& text)
    {
        size_t sent = 0;
        while (fd >= 0 && sent < text.size()) {
            // MSG_NOSIGNAL turns a connection the server has closed into a false result instead of
            // a SIGPIPE that would end the test program.
            const ssize_t n = ::send(fd, text.data() + sent, text.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<size_t>(n);
        }
        return fd >= 0;
    }
    // What arrives until the server closes the connection or `limit` passes.
    std::string read_until_closed(std::chrono::milliseconds limit, bool* closed = nullptr)
    {
        std::string got;
        const auto end = std::chrono::steady_clock::now() + limit;
        if (closed != nullptr) *closed = false;
        while (fd >= 0) {
            // Taken anew each round, so bytes that keep trickling in cannot stretch the limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0) {
                if (closed != nullptr) *closed = true;
                break;
            }
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }
};

// The status of the first answer in raw response bytes, 0 when none.
inline int status_of(const std::string& response)
{
    // The prefix is nine characters, so the code sits at 9 to 11: "HTTP/1.1 200 OK" gives 200.
    if (response.rfind("HTTP/1.1 ", 0) != 0 || response.size() < 12) return 0;
    return std::atoi(response.substr(9, 3).c_str());
}

}  // namespace serve_test
