// script.h - scenario script commands.
//
// A script is checked whole before anything runs: every line's command must
// be known and its arguments well formed (`check`).  Then the lines run in
// order (`run`).  Each feature of the host contributes a table of commands
// in a file of its own; host/commands.cpp lists the tables.
#pragma once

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

// Every command table the host knows (host/commands.cpp).
const std::vector<ScriptCommandTable>& script_command_tables();

// ------------------------------------------------------------ helpers
// Shared by every command table.

// One line of script text split into words: whitespace separates words, a
// word in double quotes may hold spaces (the quotes are dropped), and `#`
// outside quotes begins a comment.  "" when well formed, else the message.
std::string split_script_line(const std::string& text, std::vector<std::string>& words);

// A value: a decimal number (sign, digits, fraction, exponent), a 0x
// hexadecimal integer, nan, inf, -inf.  "-0" is negative zero.
bool parse_value(const std::string& word, double& value);

// An integer in [low, high]: decimal or 0x hexadecimal, optional sign.
bool parse_integer(const std::string& word, int64_t low, int64_t high, int64_t& value);

// Checks a script file whole, then runs it.  Messages go to `err` as
// "SCRIPT:LINE: message".  Returns the exit status: 0 all ran, 1 some line
// failed while running, 2 the script was refused before anything ran (or
// could not be read).
int run_script(Host& host, const std::string& path, std::ostream& err);

}  // namespace panel
