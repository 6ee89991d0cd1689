// Script commands for the aircraft systems modules:
//
//   thread start | thread stop      a thread the host starts or ends, with
//                                   the loader's thread notifications
//   gps start [steering V]          the GPS stand-in program
//   gps steering V | gps stop
//   block FIELD VALUE               writes a SystemsBlock field, as another
//                                   panel gauge would
//   chdir DIR                       the host's current directory (where the
//                                   server's trace file goes)
//   wait MS                         real time passes
#include "host/script/script.h"
#include "host/core/block_fields.h"
#include "host/core/gps_child.h"
#include "host/core/host.h"
#include "host/core/loader_standin.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <thread>

namespace panel {

namespace {

// Drives things that live outside the Host: a notifying thread, the GPS program, block fields, the
// process's current directory and real time. Each run function ignores its Host argument, so what
// a line starts or changes can last into later lines through the process or the functions called.
// The checks judge the line alone and not the order of lines: a "gps stop" with no earlier start
// passes, and gps_stop answers for it at run time. As in the core commands, run depends on check
// having accepted the words.
constexpr int64_t kMaxWaitMs = 600000;   // ten minutes: more is no scenario

// Both limits are inclusive and leave out the command word. The unnamed namespace keeps this
// function apart from the one of the same name in commands_core.cpp.
std::string arity(const ScriptLine& line, size_t least, size_t most, const char* usage)
{
    const size_t n = line.words.size() - 1;
    if (n < least || n > most) return std::string("usage: ") + usage;
    return "";
}

// ---- thread

std::string check_thread(const ScriptLine& line)
{
    std::string bad = arity(line, 1, 1, "thread start|stop");
    if (!bad.empty()) return bad;
    // The match is exact, so "Start" is refused. run_thread relies on this, as it treats whatever
    // is not "start" as stop.
    if (line.words[1] != "start" && line.words[1] != "stop")
        return "expected \"start\" or \"stop\" after \"thread\", not " + shown_name(line.words[1]);
    return "";
}

std::string run_thread(Host& /*host*/, const ScriptLine& line)
{
    return line.words[1] == "start" ? start_notifying_thread() : stop_notifying_thread();
}

// ---- gps

bool steering_value(const std::string& word, int32_t& out)
{
    // Parsed in 64 bits so that the range is tested before narrowing: 2147483648 is refused, not
    // wrapped to a negative value. out is left alone on failure.
    int64_t v = 0;
    if (!parse_integer(word, INT32_MIN, INT32_MAX, v)) return false;
    out = static_cast<int32_t>(v);
    return true;
}

std::string check_gps(const ScriptLine& line)
{
    const char* usage = "gps start [steering V] | gps steering V | gps stop";
    const size_t n = line.words.size() - 1;
    // Must come before words[1] is read below.
    if (n == 0) return std::string("usage: ") + usage;
    const std::string& what = line.words[1];
    int32_t v = 0;
    if (what == "start" && n == 1) return "";
    if (what == "stop" && n == 1) return "";
    // The value's place depends on the form: "gps start steering 5" has it in words[3], "gps
    // steering 5" in words[2]. run_gps uses the same positions.
    if (what == "start" && n == 3 && line.words[2] == "steering") {
        if (!steering_value(line.words[3], v)) return "steering value " + shown_name(line.words[3]) + " is not a 32-bit integer";
        return "";
    }
    if (what == "steering" && n == 2) {
        if (!steering_value(line.words[2], v)) return "steering value " + shown_name(line.words[2]) + " is not a 32-bit integer";
        return "";
    }
    // Reached by a wrong word or count, such as "gps stop now" or "gps start 5".
    return std::string("usage: ") + usage;
}

std::string run_gps(Host& /*host*/, const ScriptLine& line)
{
    const std::string& what = line.words[1];
    int32_t v = 0;
    if (what == "stop") return gps_stop();
    if (what == "steering") {
        (void)steering_value(line.words[2], v);
        return gps_set_steering(v);
    }
    // Stop and steering have returned by now, so this is a start; four words means a steering
    // value was given.
    if (line.words.size() == 4) {
        (void)steering_value(line.words[3], v);
        return gps_start(v);
    }
    // An empty optional tells gps_start that no value was given, which differs from "gps start
    // steering 0".
    return gps_start(std::nullopt);
}

// ---- block

std::string check_block(const ScriptLine& line)
{
    std::string bad = arity(line, 2, 2, "block FIELD VALUE");
    // The field check runs only when the count is right, since it reads words[1] and words[2].
    return bad.empty() ? check_block_field(line.words[1], line.words[2]) : bad;
}

std::string run_block(Host& /*host*/, const ScriptLine& line)
{
    return write_block_field(line.words[1], line.words[2]);
}

// ---- chdir

std::string check_chdir(const ScriptLine& line)
{
    std::string bad = arity(line, 1, 1, "chdir DIR");
    if (!bad.empty()) return bad;
    // Only the empty name is refused here. Whether the directory can be entered is tried at run
    // time, as an earlier chdir changes what a relative name means.
    return line.words[1].empty() ? "empty directory name" : "";
}

std::string run_chdir(Host& /*host*/, const ScriptLine& line)
{
    std::error_code failed;
    // With the error_code argument a failure is reported instead of thrown, so it becomes this
    // line's message. The change holds for the whole process and stays for the lines that follow.
    std::filesystem::current_path(line.words[1], failed);
    if (failed) return "cannot change to directory " + shown_name(line.words[1]) + ": " + failed.message();
    return "";
}

// ---- wait

std::string check_wait(const ScriptLine& line)
{
    std::string bad = arity(line, 1, 1, "wait MS");
    if (!bad.empty()) return bad;
    int64_t ms = 0;
    // Both ends are allowed. The message spells out 600000, so it has to change together with
    // kMaxWaitMs.
    if (!parse_integer(line.words[1], 0, kMaxWaitMs, ms))
        return "wait time " + shown_name(line.words[1]) + " is not a whole number of milliseconds from 0 to 600000";
    return "";
}

std::string run_wait(Host& /*host*/, const ScriptLine& line)
{
    int64_t ms = 0;
    (void)parse_integer(line.words[1], 0, kMaxWaitMs, ms);
    // Blocks the thread that runs the script, and no cycles are run meanwhile: "wait 250" holds
    // the next line back by at least 250 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return "";
}

const ScriptCommand kCommands[] = {
    /* name      usage                                                  check         run */
    {"thread",  "thread start|stop",                                   check_thread, run_thread},
    {"gps",     "gps start [steering V] | gps steering V | gps stop",  check_gps,    run_gps},
    {"block",   "block FIELD VALUE",                                   check_block,  run_block},
    {"chdir",   "chdir DIR",                                           check_chdir,  run_chdir},
    {"wait",    "wait MS",                                             check_wait,   run_wait},
};

}  // namespace

// extern gives the const table external linkage, which commands.cpp needs to list it.
extern const ScriptCommandTable systems_commands = {kCommands, static_cast<int>(std::size(kCommands))};

}  // namespace panel
