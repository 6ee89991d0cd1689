// The host's side of the aircraft systems modules: its loader stand-in and
// the threads it notifies modules of, the GPS stand-in as a child process,
// and the SystemsBlock and GPS fields of the JSON state.
#include "host/systems_state.h"

#include "host/host.h"
#include "host/json_dump.h"
#include "host/script.h"
#include "platform/shm.h"
#include "systems/block.h"

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

// Serves script commands and the JSON dump from process-wide state: a list of module entry
// routines, a stack of notifying threads and one GPS child process. Two initialisers at namespace
// scope put the loader table into the overrides and add the dump extension. Modules register
// through that table, and each notifying thread runs the registered entries on itself, once when
// it starts and once before it ends. The GPS functions exchange single text lines with the child
// over a socket pair, so a state dump also talks to the child. The block functions open, map and
// release the shared block within each call.
extern char** environ;

namespace panel {

namespace {

// ------------------------------------------------------------ loader stand-in

// Registered entry routines.  Never destroyed: modules still loaded when the
// process ends withdraw their entry from their destructors, after the
// program's own objects are gone.
struct Registry {
    std::mutex                   mutex;
    std::vector<PlatformEntryFn> entries;
};

// Built on first use, so an entry that registers during static initialisation finds a constructed
// list.
Registry& registry()
{
    static Registry* r = new Registry;
    return *r;
}

// Refuses null with 0. Duplicates are kept: an entry registered twice runs twice for each
// notification.
int host_register_entry(PlatformEntryFn entry)
{
    if (entry == nullptr) return 0;
    std::lock_guard<std::mutex> guard(registry().mutex);
    registry().entries.push_back(entry);
    return 1;
}

// Removes every copy of the entry: withdrawing a from [a, b, a] leaves [b]. An unknown entry
// changes nothing. The shared mutex makes this wait for a notification round in progress, so no
// call reaches the entry after the return.
void host_unregister_entry(PlatformEntryFn entry)
{
    std::lock_guard<std::mutex> guard(registry().mutex);
    auto& e = registry().entries;
    for (auto it = e.begin(); it != e.end();) it = *it == entry ? e.erase(it) : it + 1;
}

// Runs every registered entry with `reason`, on the calling thread.  The
// lock keeps modules from withdrawing meanwhile.
void notify_modules(uint32_t reason)
{
    // Held across the calls, which also keeps two threads from notifying at the same time. An
    // entry must not register or withdraw from inside its notification: this thread already holds
    // the mutex, which is not recursive.
    std::lock_guard<std::mutex> guard(registry().mutex);
    for (PlatformEntryFn entry : registry().entries) (void)entry(reason);
}

const PlatformLoader kHostLoader = {
    sizeof(PlatformLoader), PLATFORM_LOADER_VERSION, host_register_entry, host_unregister_entry,
};

// The stand-in is in the overrides before any module can load.
const bool kLoaderInPlace = [] {
    // Fills an empty slot only; a loader set earlier stays in force.
    if (panel_platform_overrides.loader == nullptr) panel_platform_overrides.loader = &kHostLoader;
    return true;
}();

// ------------------------------------------------------- notifying threads

struct NotifyingThread {
    // Guards attached and stop.
    std::mutex              mutex;
    // Serves both directions: the new thread signals attached, the stopping side signals stop, and
    // each waiter tests its own flag.
    std::condition_variable changed;
    bool                    attached = false;
    bool                    stop     = false;
    std::thread             thread;
};

// Runs both notifications on the same thread, as modules expect of a real one, and sleeps in
// between until end_thread sets stop.
void thread_life(NotifyingThread* t)
{
    notify_modules(PLATFORM_THREAD_ATTACH);
    std::unique_lock<std::mutex> lock(t->mutex);
    t->attached = true;
    t->changed.notify_all();
    // The flag is tested before sleeping, so a stop that was set earlier is not missed.
    t->changed.wait(lock, [t] { return t->stop; });
    // Module code runs without this mutex held, here as in the attach round above.
    lock.unlock();
    notify_modules(PLATFORM_THREAD_DETACH);
}

// Returns after the detach notifications have run. The record may be freed only then, because
// thread_life works through a pointer to it.
void end_thread(NotifyingThread& t)
{
    {
        // Setting the flag under the mutex keeps the change from falling between the waiter's test
        // and its sleep, where the wake-up would be lost.
        std::lock_guard<std::mutex> guard(t.mutex);
        t.stop = true;
    }
    t.changed.notify_all();
    t.thread.join();
}

// Threads still running when the process ends are ended then, each with
// its detach notifications.
struct Threads {
    // Held by pointer so that a record keeps its address when the vector grows; its thread still
    // uses that address.
    std::vector<std::unique_ptr<NotifyingThread>> running;
    ~Threads()
    {
        while (!running.empty()) {
            // Joined before the record goes: destroying a std::thread that is still joinable
            // terminates the process.
            end_thread(*running.back());
            running.pop_back();
        }
    }
};

Threads& threads()
{
    // Destroyed at normal exit, which sends the last detach notifications. They still find the
    // registry, since that is never destroyed.
    static Threads t;
    return t;
}

// ------------------------------------------------------------ GPS stand-in

constexpr int kGpsAnswerMs = 10000;

struct GpsChild {
    // Positive from a successful spawn until waitpid has collected the child, then -1 again, as
    // the system may reuse the number.
    pid_t       pid = -1;
    int         channel = -1;   // our end of the socket pair: its stdin and stdout
    // Bytes received but not yet returned as a line.
    std::string buffer;

    ~GpsChild() { finish(); }

    // Also collects a child that has ended, so that gps_start can launch a new one afterwards.
    bool running()
    {
        // waitpid takes -1 as any child and 0 as the process group, so neither may reach it.
        if (pid <= 0) return false;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {   // ended on its own
            pid = -1;
            close_channel();
            return false;
        }
        return true;
    }

    void close_channel()
    {
        if (channel >= 0) close(channel);
        channel = -1;
        // Leftover bytes must not be taken for the first answer of the next child.
        buffer.clear();
    }

    bool send_line(const std::string& line)
    {
        const std::string text = line + "\n";
        size_t done = 0;
        while (done < text.size()) {
            // A send may take only part of the text, hence the loop. MSG_NOSIGNAL turns a closed
            // peer into an error return; otherwise SIGPIPE could end the host.
            ssize_t n = send(channel, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // The next line, or "" after kGpsAnswerMs or when the channel closed.
    std::string read_line()
    {
        // One deadline covers the whole call, so interrupted waits and partial lines do not extend
        // it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGpsAnswerMs);
        for (;;) {
            // Looks at the buffer before waiting: if "ab\ncd\n" arrives in one chunk, this call
            // returns "ab" and the next returns "cd" without polling.
            const size_t nl = buffer.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer.substr(0, nl);
                buffer.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return "";
            pollfd p{channel, POLLIN, 0};
            const int rc = poll(&p, 1, static_cast<int>(left));
            if (rc < 0 && errno == EINTR) continue;
            if (rc <= 0) return "";
            char chunk[256];
            const ssize_t n = recv(channel, chunk, sizeof chunk, 0);
            if (n < 0 && errno == EINTR) continue;
            // Zero means the other end has closed, a negative count an error; both give the empty
            // answer.
            if (n <= 0) return "";
            buffer.append(chunk, static_cast<size_t>(n));
        }
    }

    // An empty result stands for a failed send, a timeout, a closed channel or an empty line
    // alike; callers treat them all as no answer.
    std::string ask(const std::string& line) { return send_line(line) ? read_line() : ""; }

    // Asks the stand-in to quit and waits for it; kills it when it does not
    // answer within the answer time.
    void finish()
    {
        if (pid <= 0) return;
        (void)send_line("quit");
        // Gives the child end of input on its stdin even if the quit line was not sent; its output
        // direction stays open.
        shutdown(channel, SHUT_WR);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kGpsAnswerMs);
        int status = 0;
        // Zero means the child still runs; its pid or an error ends the loop.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                // Blocks until the killed child is collected, so it does not remain as a zombie.
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        pid = -1;
        close_channel();
    }
};

GpsChild& gps_child()
{
    static GpsChild child;
    return child;
}

std::string standin_program()
{
    // An empty variable counts as unset and falls back to the built path.
    if (const char* env = std::getenv("PANEL_GPS_STANDIN"); env != nullptr && env[0] != '\0') return env;
    return PANEL_GPS_STANDIN_PATH;
}

// ------------------------------------------------------------ SystemsBlock

const systems::BlockField* find_field(const std::string& name)
{
    for (const systems::BlockField& f : systems::kSystemsBlockFields)
        if (name == f.name) return &f;
    return nullptr;
}

// The SystemsBlock's bytes as they are now, when a block exists.  The host
// looks through the built-in service, whatever the modules are given, and
// holds the block only while it copies.
bool read_systems_block(systems::SystemsBlock& out)
{
    const PlatformShm& shm = platform_shm_builtin;
    PlatformShmBlock* handle = shm.open_existing(systems::kSystemsBlockName);
    if (handle == nullptr) return false;
    void* view = shm.map(handle, systems::kSystemsBlockBytes);
    // One copy serves all fields of a dump, and the block is released before any JSON is built.
    // When mapping fails, out stays as it was.
    if (view != nullptr) std::memcpy(out.bytes, view, sizeof out.bytes);
    shm.unmap(view);
    shm.close(handle);
    return view != nullptr;
}

Json field_json(const systems::SystemsBlock& block, const systems::BlockField& f)
{
    const unsigned char* at = block.bytes + f.offset;
    switch (f.type) {
    case systems::FieldType::U8:  return systems::load_le<uint8_t>(at);
    case systems::FieldType::I32: return systems::load_le<int32_t>(at);
    case systems::FieldType::U32: return systems::load_le<uint32_t>(at);
    case systems::FieldType::F64: return json_number(systems::load_le<double>(at));
    case systems::FieldType::Text: {
        // Stops at the first zero byte or at the field's size, so text that fills its field does
        // not run on into the next one. Bytes A, B, 0, x in a field of 4 give "AB".
        size_t n = 0;
        while (n < f.size && at[n] != 0) ++n;
        return std::string(reinterpret_cast<const char*>(at), n);
    }
    }
    return nullptr;
}

void add_systems_state(const Host& /*host*/, Json& state)
{
    systems::SystemsBlock block{};
    if (read_systems_block(block)) {
        Json fields = Json::object();
        for (const systems::BlockField& f : systems::kSystemsBlockFields) fields[f.name] = field_json(block, f);
        state["systems_block"] = fields;
    } else {
        // The key stays present as null, so a reader can tell a missing block from a missing key.
        state["systems_block"] = nullptr;
    }
    // Sends a request to a running child, so a silent one can hold up the dump for the whole
    // answer time.
    const GpsStatus gps = gps_status();
    Json g = Json::object();
    g["running"] = gps.running;
    // Null means unknown, which keeps it apart from a flag that is really 0.
    g["steering_flag"] = gps.steering_flag ? Json(*gps.steering_flag) : Json(nullptr);
    g["power_off_flag"] = gps.power_off_flag ? Json(*gps.power_off_flag) : Json(nullptr);
    state["gps"] = g;
}

// The constant exists so that its initialiser adds the extension during static initialisation.
const bool kDumpExtended = [] {
    add_dump_extension(DumpExtension{add_systems_state, nullptr, nullptr});
    return true;
}();

}  // namespace

// ------------------------------------------------------------------ threads

const PlatformLoader* host_loader() { return &kHostLoader; }

std::string start_notifying_thread()
{
    auto t = std::make_unique<NotifyingThread>();
    NotifyingThread* raw = t.get();
    try {
        // The thread gets the bare pointer while t keeps ownership; if the start fails, t frees
        // the record and the list is unchanged.
        raw->thread = std::thread(thread_life, raw);
    } catch (const std::system_error& e) {
        return std::string("cannot start a thread: ") + e.what();
    }
    {
        std::unique_lock<std::mutex> lock(raw->mutex);
        raw->changed.wait(lock, [raw] { return raw->attached; });
    }
    // Moving the owner leaves the record at its address, so the thread's pointer stays valid.
    threads().running.push_back(std::move(t));
    return "";
}

std::string stop_notifying_thread()
{
    // Works as a stack: after starting A and then B, the first stop ends B.
    auto& running = threads().running;
    if (running.empty()) return "no thread started by the script is running";
    end_thread(*running.back());
    running.pop_back();
    return "";
}

int notifying_threads() { return static_cast<int>(threads().running.size()); }

// ------------------------------------------------------------------- GPS

std::string gps_start(std::optional<int32_t> steering)
{
    GpsChild& child = gps_child();
    if (child.running()) return "the GPS stand-in runs already";
    const std::string program = standin_program();
    int pair[2];
    // Close-on-exec keeps the child from inheriting our end, which would hide our closing from it.
    // The copies that dup2 makes on 0 and 1 do not carry the flag and stay open.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
        return std::string("cannot start the GPS stand-in: ") + std::strerror(errno);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
    std::vector<std::string> args = {program};
    if (steering) {
        args.push_back("--steering");
        args.push_back(std::to_string(*steering));
    }
    // argv points into the strings of args, which must neither grow nor go away before the spawn.
    // The list ends with a null pointer.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // Takes the program as a path, without a PATH search, and returns the error number itself
    // instead of setting errno.
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Closed on success and failure alike; while the host held this end, the child's exit would
    // not show as a closed channel.
    close(pair[1]);
    if (rc != 0) {
        close(pair[0]);
        return "cannot start the GPS stand-in \"" + program + "\": " + std::strerror(rc);
    }
    // Stored before the first read, because read_line needs the channel and finish needs both to
    // end a child that does not report ready.
    child.pid = pid;
    child.channel = pair[0];
    const std::string answer = child.read_line();
    if (answer == "ready") return "";
    child.finish();
    return "the GPS stand-in \"" + program + "\" did not start" + (answer.empty() ? "" : ": " + answer);
}

std::string gps_set_steering(int32_t steering)
{
    GpsChild& child = gps_child();
    if (!child.running()) return "the GPS stand-in does not run (gps start first)";
    // Sends for example "steering -1" and accepts only "ok"; other text is appended to the
    // message.
    const std::string answer = child.ask("steering " + std::to_string(steering));
    return answer == "ok" ? "" : "the GPS stand-in did not take the steering flag" + (answer.empty() ? "" : ": " + answer);
}

std::string gps_stop()
{
    GpsChild& child = gps_child();
    if (!child.running()) return "the GPS stand-in does not run";
    // Success means the child is gone, whether it quit or finish had to kill it.
    child.finish();
    return "";
}

GpsStatus gps_status()
{
    GpsStatus status;
    GpsChild& child = gps_child();
    if (!child.running()) return status;
    status.running = true;
    int steering = 0, power_off = 0;
    const std::string answer = child.ask("status");
    // Both numbers must be read: "steering_flag 1 power_off_flag 0" sets 1 and 0, while anything
    // less leaves both flags absent with running still true.
    if (std::sscanf(answer.c_str(), "steering_flag %d power_off_flag %d", &steering, &power_off) == 2) {
        status.steering_flag = steering;
        status.power_off_flag = power_off;
    }
    return status;
}

// ------------------------------------------------------------- block fields

std::string check_block_field(const std::string& name, const std::string& value)
{
    const systems::BlockField* f = find_field(name);
    if (f == nullptr) return "\"" + name + "\" is no field of the SystemsBlock";
    // 64 bits hold the full ranges of both I32 and U32, so one variable serves all integer types.
    int64_t integer = 0;
    double number = 0;
    switch (f->type) {
    case systems::FieldType::U8:
        if (!parse_integer(value, 0, UINT8_MAX, integer)) return name + " takes a whole number from 0 to 255";
        break;
    case systems::FieldType::I32:
        if (!parse_integer(value, INT32_MIN, INT32_MAX, integer)) return name + " takes a 32-bit integer";
        break;
    case systems::FieldType::U32:
        if (!parse_integer(value, 0, UINT32_MAX, integer)) return name + " takes a whole number from 0 to 4294967295";
        break;
    case systems::FieldType::F64:
        if (!parse_value(value, number)) return name + " takes a number (decimal, 0x hexadecimal, nan, inf, -inf)";
        break;
    case systems::FieldType::Text:
        // One byte is kept for the terminating zero: a field of 16 takes at most 15 characters.
        if (value.size() >= f->size)
            return name + " holds at most " + std::to_string(f->size - 1) + " characters";
        break;
    }
    return "";
}

std::string write_block_field(const std::string& name, const std::string& value)
{
    // Checked before the block is touched, so a bad value changes nothing. It also guarantees that
    // find_field succeeds below and that the repeated parses can ignore their results.
    const std::string bad = check_block_field(name, value);
    if (!bad.empty()) return bad;
    const systems::BlockField& f = *find_field(name);
    const PlatformShm& shm = platform_shm_builtin;
    PlatformShmBlock* handle = shm.open_existing(systems::kSystemsBlockName);
    if (handle == nullptr) return "no SystemsBlock exists (load hubserv or place backuphorizon first)";
    auto* view = static_cast<unsigned char*>(shm.map(handle, systems::kSystemsBlockBytes));
    if (view == nullptr) {
        shm.close(handle);
        return "the SystemsBlock cannot be mapped";
    }
    unsigned char* at = view + f.offset;
    int64_t integer = 0;
    double number = 0;
    switch (f.type) {
    case systems::FieldType::U8:
        (void)parse_integer(value, 0, UINT8_MAX, integer);
        systems::store_le<uint8_t>(at, static_cast<uint8_t>(integer));
        break;
    case systems::FieldType::I32:
        (void)parse_integer(value, INT32_MIN, INT32_MAX, integer);
        systems::store_le<int32_t>(at, static_cast<int32_t>(integer));
        break;
    case systems::FieldType::U32:
        (void)parse_integer(value, 0, UINT32_MAX, integer);
        systems::store_le<uint32_t>(at, static_cast<uint32_t>(integer));
        break;
    case systems::FieldType::F64:
        (void)parse_value(value, number);
        systems::store_le<double>(at, number);
        break;
    case systems::FieldType::Text:
        // Writes the whole field, so a shorter text leaves no tail of the old one: "AB" in a field
        // of 4 becomes A, B, 0, 0.
        for (uint32_t i = 0; i < f.size; ++i) at[i] = i < value.size() ? static_cast<unsigned char>(value[i]) : 0;
        break;
    }
    // Released in reverse order, the view before its handle.
    shm.unmap(view);
    shm.close(handle);
    return "";
}

}  // namespace panel
