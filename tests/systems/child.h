// child.h - a program run as a second process, spoken to over its standard
// input and output, one line at a time.  The tests use it to put a real
// second holder of shared blocks on the machine (and to kill it).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

namespace systest {

class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { stop(); }

    // Starts `argv[0]` with the given arguments; false when it cannot start.
    bool start(const std::vector<std::string>& argv)
    {
        int to_child[2], from_child[2];
        if (pipe2(to_child, O_CLOEXEC) != 0) return false;
        if (pipe2(from_child, O_CLOEXEC) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            dup2(to_child[0], 0);
            dup2(from_child[1], 1);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(to_child[0]);
        close(from_child[1]);
        in_  = to_child[1];
        out_ = from_child[0];
        return true;
    }

    pid_t pid() const { return pid_; }

    bool send(const std::string& line)
    {
        std::string text = line + "\n";
        return write(in_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // The next line the child writes, without its line end; "" after a
    // timeout or when the child closed its output.
    std::string read_line(int timeout_ms = 10000)
    {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return "";
            pollfd p{out_, POLLIN, 0};
            int rc = poll(&p, 1, static_cast<int>(left));
            if (rc < 0 && errno == EINTR) continue;
            if (rc <= 0) return "";
            char chunk[256];
            ssize_t n = read(out_, chunk, sizeof chunk);
            if (n <= 0) return "";
            buffer_.append(chunk, static_cast<size_t>(n));
        }
    }

    // Sends a command and returns the child's one-line answer.
    std::string ask(const std::string& line)
    {
        if (!send(line)) return "";
        return read_line();
    }

    // Closes the child's input and waits for it; its exit status, or -1.
    int finish()
    {
        if (pid_ <= 0) return -1;
        if (in_ >= 0) close(in_);
        in_ = -1;
        return reap();
    }

    // Kills the child with SIGKILL and waits for it to be gone.
    void kill_hard()
    {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        reap();
    }

private:
    int reap()
    {
        int status = 0;
        pid_t got;
        do got = waitpid(pid_, &status, 0); while (got < 0 && errno == EINTR);
        pid_ = -1;
        if (out_ >= 0) close(out_);
        out_ = -1;
        if (in_ >= 0) close(in_);
        in_ = -1;
        return (got > 0 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
    }

    void stop()
    {
        if (pid_ > 0) kill_hard();
    }

    pid_t       pid_ = -1;
    int         in_  = -1;
    int         out_ = -1;
    std::string buffer_;
};

}  // namespace systest
