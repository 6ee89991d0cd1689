// The GPS stand-in as a child process on Windows: started with
// CreateProcess, spoken to over two anonymous pipes, one line at a time.
// Anonymous pipes have no waiting with a time limit, so reading looks at the
// pipe (PeekNamedPipe) until a line is there, the child has gone, or the
// answer time has passed.  The stand-in is gps_standin.exe beside the host's
// own program (gps_process.h).
#include "host/core/gps_process.h"

#include <windows.h>

#include <string>
#include <vector>

namespace panel {

namespace {

constexpr DWORD kAnswerMs = gps_process::kAnswerMs;

// The program's own folder, with its final separator.
std::string program_folder()
{
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return "";
    std::string folder(path, n);
    const size_t cut = folder.find_last_of("\\/");
    return cut == std::string::npos ? "" : folder.substr(0, cut + 1);
}

// One command line word, quoted as the C runtime's argument splitter reads it.
std::string quoted(const std::string& word)
{
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : word) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        out.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, '\\');
    return out + "\"";
}

    struct GpsChild {
        HANDLE      process = nullptr;
        HANDLE      input   = nullptr;   // our end of its standard input
        HANDLE      output  = nullptr;   // our end of its standard output
        std::string buffer;

        ~GpsChild() { finish(); }

        std::string start(const std::string& program, const std::vector<std::string>& args)
        {
            SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
            HANDLE child_in = nullptr, child_out = nullptr;
            if (!CreatePipe(&child_in, &input, &inherit, 0)) return "cannot make a pipe";
            if (!CreatePipe(&output, &child_out, &inherit, 0)) {
                CloseHandle(child_in);
                close_pipes();
                return "cannot make a pipe";
            }
            // Our ends stay ours.
            SetHandleInformation(input, HANDLE_FLAG_INHERIT, 0);
            SetHandleInformation(output, HANDLE_FLAG_INHERIT, 0);
            std::string line = quoted(program);
            for (const std::string& a : args) {
                line += ' ';
                line += quoted(a);
            }
            STARTUPINFOA startup{};
            startup.cb = sizeof startup;
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = child_in;
            startup.hStdOutput = child_out;
            startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
            PROCESS_INFORMATION info{};
            const BOOL started = CreateProcessA(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                                nullptr, &startup, &info);
            const DWORD why = GetLastError();
            CloseHandle(child_in);
            CloseHandle(child_out);
            if (!started) {
                close_pipes();
                return "system error " + std::to_string(why);
            }
            CloseHandle(info.hThread);
            process = info.hProcess;
            return "";
        }

        bool running()
        {
            if (process == nullptr) return false;
            if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) return true;
            CloseHandle(process);
            process = nullptr;
            close_pipes();
            return false;
        }

        bool send_line(const std::string& text_line)
        {
            const std::string text = text_line + "\n";
            size_t done = 0;
            while (done < text.size()) {
                DWORD wrote = 0;
                if (!WriteFile(input, text.data() + done, static_cast<DWORD>(text.size() - done), &wrote, nullptr) ||
                    wrote == 0)
                    return false;
                done += wrote;
            }
            return true;
        }

        // The next line without its line end, or "" after kAnswerMs or when
        // the child closed its output.
        std::string read_line()
        {
            const ULONGLONG deadline = GetTickCount64() + kAnswerMs;
            for (;;) {
                const size_t nl = buffer.find('\n');
                if (nl != std::string::npos) {
                    std::string line = buffer.substr(0, nl);
                    buffer.erase(0, nl + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    return line;
                }
                DWORD waiting = 0;
                if (!PeekNamedPipe(output, nullptr, 0, nullptr, &waiting, nullptr)) return "";   // closed
                if (waiting == 0) {
                    if (GetTickCount64() > deadline) return "";
                    Sleep(1);
                    continue;
                }
                char chunk[256];
                DWORD got = 0;
                if (!ReadFile(output, chunk, waiting < sizeof chunk ? waiting : sizeof chunk, &got, nullptr) || got == 0)
                    return "";
                buffer.append(chunk, got);
            }
        }

        std::string ask(const std::string& line) { return send_line(line) ? read_line() : ""; }

        // Asks the child to quit and waits for it; ends it when it does not go
        // within the answer time.
        void finish()
        {
            if (process == nullptr) return;
            (void)send_line("quit");
            if (input != nullptr) CloseHandle(input);
            input = nullptr;
            if (WaitForSingleObject(process, kAnswerMs) != WAIT_OBJECT_0) {
                TerminateProcess(process, 1);
                WaitForSingleObject(process, kAnswerMs);
            }
            CloseHandle(process);
            process = nullptr;
            close_pipes();
        }

        void close_pipes()
        {
            if (input != nullptr) CloseHandle(input);
            if (output != nullptr) CloseHandle(output);
            input = output = nullptr;
            buffer.clear();
        }
    };

GpsChild& gps_child()
{
    static GpsChild child;
    return child;
}

}  // namespace

namespace gps_process {

std::string built_program() { return program_folder() + "gps_standin.exe"; }

std::string start(const std::string& program, const std::vector<std::string>& args)
{
    return gps_child().start(program, args);
}

bool running() { return gps_child().running(); }
std::string read_line() { return gps_child().read_line(); }
std::string ask(const std::string& line) { return gps_child().ask(line); }
void finish() { gps_child().finish(); }

}  // namespace gps_process

}  // namespace panel
