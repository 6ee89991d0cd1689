// The core script commands: modules, gauges, variables, cycles, clicks and
// the state dump.
//
//   load MODULE                    unload MODULE
//   place MODULE "GAUGE NAME" [as ID]   remove ID
//   var TOKEN VALUE                cycle [N]
//   click ID X Y [hold N]          dump [FILE]
#include "host/core/files.h"
#include "host/core/host.h"
#include "host/script/json_dump.h"
#include "host/script/script.h"

#include <cstdio>
#include <fstream>
#include <iostream>

namespace panel {

namespace {


// Holds the commands that act on the Host: each row of kCommands pairs a check with a run
// function. The checks get no Host, so they judge only the words of the line; whether a module or
// gauge id exists comes out when run calls the host function. The run functions read the same
// words again and ignore the parse results, which holds only because run_script has passed the
// line through check first. Failures go back as strings, while warnings are printed here and leave
// the exit status alone.
std::string arity(const ScriptLine& line, size_t least, size_t most, const char* usage)
{
    // The command word is not counted: "unload M" gives 1. The words must not be empty or this
    // unsigned subtraction wraps; run_script skips lines without words.
    const size_t n = line.words.size() - 1;
    if (n < least || n > most) return std::string("usage: ") + usage;
    return "";
}

// Refuses a '/' anywhere and a dot in front, so "sub/x" and "../x" stop at the check, while "a.b"
// passes.
std::string module_name_problem(const std::string& name)
{
    if (name.empty()) return "empty module name";
    if (name.find('/') != std::string::npos || name[0] == '.')
        return "module name " + shown_name(name) + " is not a plain name";
    return "";
}

// Writes straight to std::cerr, not to the stream given to run_script, but in the same FILE:LINE
// form.
void print_warnings(const ScriptLine& line, const std::vector<std::string>& warnings)
{
    for (const std::string& w : warnings)
        std::cerr << line.file << ":" << line.line << ": warning: " << w << "\n";
}

// ---- load / unload

std::string check_module_command(const ScriptLine& line)
{
    // Load and unload share this check, so the usage text names both.
    std::string bad = arity(line, 1, 1, "load MODULE / unload MODULE");
    return bad.empty() ? module_name_problem(line.words[1]) : bad;
}

std::string run_load(Host& host, const ScriptLine& line)
{
    std::vector<std::string> warnings;
    std::string failure = load_module(host, line.words[1], &warnings);
    // Printed before the failure is returned, so warnings appear ahead of the failure message and
    // are shown even when loading fails.
    print_warnings(line, warnings);
    return failure;
}

std::string run_unload(Host& host, const ScriptLine& line) { return unload_module(host, line.words[1]); }

// ---- place / remove

std::string check_place(const ScriptLine& line)
{
    const char* usage = "place MODULE \"GAUGE NAME\" [as ID]";
    const size_t n = line.words.size() - 1;
    // Three arguments would be "as" without an id. For example, place M "G" as X counts 4, with
    // "as" in words[3] and the id in words[4].
    if (n != 2 && n != 4) return std::string("usage: ") + usage;
    if (n == 4 && line.words[3] != "as") return "expected \"as\" before the id (usage: " + std::string(usage) + ")";
    if (n == 4 && line.words[4].empty()) return "empty gauge id";
    return module_name_problem(line.words[1]);
}

std::string run_place(Host& host, const ScriptLine& line)
{
    // Five words is the form with "as"; otherwise the module name doubles as the id. Placing two
    // gauges of one module without "as" therefore hands place_gauge the same id twice.
    const std::string& id = line.words.size() == 5 ? line.words[4] : line.words[1];
    std::vector<std::string> warnings;
    std::string failure = place_gauge(host, line.words[1], line.words[2], id, &warnings);
    print_warnings(line, warnings);
    return failure;
}

std::string check_remove(const ScriptLine& line) { return arity(line, 1, 1, "remove ID"); }

std::string run_remove(Host& host, const ScriptLine& line) { return remove_gauge(host, line.words[1]); }

// ---- var

std::string check_var(const ScriptLine& line)
{
    std::string bad = arity(line, 2, 2, "var TOKEN VALUE");
    if (!bad.empty()) return bad;
    int64_t token = 0;
    // The range is signed: 0xFFFFFFFF is 4294967295 and is refused, while -1 or -0x1 passes.
    if (!parse_integer(line.words[1], INT32_MIN, INT32_MAX, token))
        return "token " + shown_name(line.words[1]) + " is not a 32-bit integer";
    // Tests the parsed number, so "0x0" and "-0" are refused as well.
    if (token == 0) return "token 0 names no variable";
    double value = 0;
    if (!parse_value(line.words[2], value))
        return "value " + shown_name(line.words[2]) + " is not a number (decimal, 0x hexadecimal, nan, inf, -inf)";
    return "";
}

std::string run_var(Host& host, const ScriptLine& line)
{
    // ScriptLine carries only text, so the words are parsed again; check_var has already kept the
    // token in 32-bit range, so the cast loses nothing.
    int64_t token = 0;
    double value = 0;
    (void)parse_integer(line.words[1], INT32_MIN, INT32_MAX, token);
    (void)parse_value(line.words[2], value);
    set_var(host, static_cast<int32_t>(token), value);
    return "";
}

// ---- cycle

std::string check_cycle(const ScriptLine& line)
{
    std::string bad = arity(line, 0, 1, "cycle [N]");
    if (!bad.empty()) return bad;
    int64_t n = 0;
    // Zero is accepted and reaches run_cycles as 0; only a bare "cycle" means one.
    if (line.words.size() == 2 && !parse_integer(line.words[1], 0, kMaxCycles, n))
        return "cycle count " + shown_name(line.words[1]) + " is not a whole number from 0 to " + std::to_string(kMaxCycles);
    return "";
}

std::string run_cycle(Host& host, const ScriptLine& line)
{
    // Stands as the count when the line has no number.
    int64_t n = 1;
    if (line.words.size() == 2) (void)parse_integer(line.words[1], 0, kMaxCycles, n);
    run_cycles(host, static_cast<uint64_t>(n));
    return "";
}

// ---- click

std::string check_click(const ScriptLine& line)
{
    const char* usage = "click ID X Y [hold N]";
    const size_t n = line.words.size() - 1;
    if (n != 3 && n != 5) return std::string("usage: ") + usage;
    int64_t v = 0;
    // Words 2 and 3 are X and Y, after the id. Negative values pass, and nothing here compares
    // them with the gauge's size.
    for (size_t i = 2; i <= 3; ++i)
        if (!parse_integer(line.words[i], INT32_MIN, INT32_MAX, v))
            return "coordinate " + shown_name(line.words[i]) + " is not a 32-bit integer";
    if (n == 5) {
        if (line.words[4] != "hold") return "expected \"hold\" (usage: " + std::string(usage) + ")";
        if (!parse_integer(line.words[5], 0, kMaxCycles, v))
            return "hold count " + shown_name(line.words[5]) + " is not a whole number from 0 to " + std::to_string(kMaxCycles);
    }
    return "";
}

std::string run_click(Host& host, const ScriptLine& line)
{
    // hold stays 0 without the hold part, so "click G 10 20" makes the same call as "click G 10 20
    // hold 0".
    int64_t x = 0, y = 0, hold = 0;
    (void)parse_integer(line.words[2], INT32_MIN, INT32_MAX, x);
    (void)parse_integer(line.words[3], INT32_MIN, INT32_MAX, y);
    if (line.words.size() == 6) (void)parse_integer(line.words[5], 0, kMaxCycles, hold);
    return click_gauge(host, line.words[1], static_cast<int32_t>(x), static_cast<int32_t>(y),
                       static_cast<uint64_t>(hold));
}

// ---- dump

std::string check_dump(const ScriptLine& line) { return arity(line, 0, 1, "dump [FILE]"); }

std::string run_dump(Host& host, const ScriptLine& line)
{
    const std::string text = dump_state(host) + "\n";
    if (line.words.size() == 1) {
        // The flush brings a write error out now, so the test below can blame this line.
        std::cout << text << std::flush;
        if (!std::cout) {
            // The stream's error state would otherwise persist and make each later dump to
            // standard output fail too.
            std::cout.clear();
            return "cannot write the state to standard output";
        }
        return "";
    }
    const std::string& file = line.words[1];
    if (const std::string bad = write_whole_file(file, text); !bad.empty())
        return "cannot write " + shown_name(file) + ": " + bad;
    return "";
}

const ScriptCommand kCommands[] = {
    /* name     usage                                  check                 run */
    {"load",   "load MODULE",                         check_module_command, run_load},
    {"unload", "unload MODULE",                       check_module_command, run_unload},
    {"place",  "place MODULE \"GAUGE NAME\" [as ID]", check_place,          run_place},
    {"remove", "remove ID",                           check_remove,         run_remove},
    {"var",    "var TOKEN VALUE",                     check_var,            run_var},
    {"cycle",  "cycle [N]",                           check_cycle,          run_cycle},
    {"click",  "click ID X Y [hold N]",               check_click,          run_click},
    {"dump",   "dump [FILE]",                         check_dump,           run_dump},
};

}  // namespace

// A const at namespace scope is local to its file by default; extern lets commands.cpp list the
// table. The count follows the array, so a new row needs no other change here.
extern const ScriptCommandTable core_commands = {kCommands, static_cast<int>(std::size(kCommands))};

}  // namespace panel
