// script.h - scenario script commands.
//
// A script is checked whole before anything runs: every line's command must
// be known and its arguments well formed (`check`).  Then the lines run in
// order (`run`).  Each feature of the host contributes a table of commands
// in a file of its own.  The tables a program knows are given to the
// runner: host/script/commands.cpp lists the script layer's, and a program
// with more layers lists theirs beside them (host/draw/commands_draw.h).
#pragma once

#include "host/core/numbers.h"   // parse_value, parse_integer

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace panel {

struct Host;

struct ScriptLine {
    std::string              file;   // script file name, for messages
    int                      line = 0;
    std::vector<std::string> words;  // words[0] is the command; quoted words unquoted
};

struct ScriptCommand {
    const char* name;    // the command word
    const char* usage;   // e.g. "click ID X Y [hold N]", shown in messages
    // Checks the arguments before anything runs: "" when well formed, else
    // the message (printed as FILE:LINE: message, exit status 2).
    std::string (*check)(const ScriptLine& line);
    // Runs the line: "" on success, else the failure (printed with its
    // line; the script goes on and exits 1 at the end).
    std::string (*run)(Host& host, const ScriptLine& line);
};

struct ScriptCommandTable {
    const ScriptCommand* commands;
    int                  count;
};

// The script layer's command tables (host/script/commands.cpp).
extern const ScriptCommandTable core_commands;      // commands_core.cpp
extern const ScriptCommandTable systems_commands;   // commands_systems.cpp
extern const ScriptCommandTable feed_commands;      // commands_feed.cpp

// The script layer's tables in order: core_commands, systems_commands, feed_commands.
const std::vector<ScriptCommandTable>& script_command_tables();

// The command named NAME in TABLES (the first table that has it), or null.
const ScriptCommand* find_script_command(const std::vector<ScriptCommandTable>& tables,
                                         const std::string& name);

// ------------------------------------------------------------ helpers
// Shared by every command table (numbers: host/core/numbers.h).

// One line of script text split into words: whitespace separates words, a
// word in double quotes may hold spaces (the quotes are dropped), and `#`
// outside quotes begins a comment.  "" when well formed, else the message.
std::string split_script_line(const std::string& text, std::vector<std::string>& words);

// Checks a script file whole against the commands of TABLES, then runs it.
// Messages go to `err` as
// "SCRIPT:LINE: message".  Returns the exit status: 0 all ran, 1 some line
// failed while running, 2 the script was refused before anything ran (or
// could not be read).
int run_script(Host& host, const std::string& path, const std::vector<ScriptCommandTable>& tables,
               std::ostream& err);

}  // namespace panel
