// script.h - scenario script commands.
//
// A script is checked whole before anything runs: every line's command must
// be known and its arguments well formed (`check`).  Then the lines run in
// order (`run`).  Each feature of the host contributes a table of commands
// in a file of its own; host/commands.cpp lists the tables.
#pragma once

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

// Every command table the host knows (host/commands.cpp).
const std::vector<ScriptCommandTable>& script_command_tables();

}  // namespace panel
