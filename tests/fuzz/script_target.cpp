// Fuzz target: the scenario script parser.
//
// The input is script text.  Each line goes through what `panelhost run`
// does before anything runs: the line is split into words, its command is
// looked up in the host's command tables and its arguments are checked.
// Every word is also read as a value and as an integer.  Nothing is run.
//
// What must hold: no crash, no undefined behaviour, no leak; a word that
// reads as a number reads as the same number again, and as an integer only
// within the range asked for.
//
// The `panel FILE` check reads its file: the harness hands it names inside
// the scratch folder only (a few panel files lie there), never a path.
#include "tests/fuzz/scratch.h"

#include "host/draw/commands_draw.h"
#include "host/script/script.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

void same_value_twice(const std::string& word)
{
    double a = 0, b = 0;
    if (!panel::parse_value(word, a)) return;
    if (!panel::parse_value(word, b)) std::abort();
    if (std::memcmp(&a, &b, sizeof a) != 0 && !(std::isnan(a) && std::isnan(b))) std::abort();
    int64_t n = 0;
    (void)panel::parse_integer(word, INT32_MIN, INT32_MAX, n);
    if (n < INT32_MIN || n > INT32_MAX) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string& dir = fuzz::scratch_dir();
    std::ofstream(dir + "/good.panel") << "panel 100 50\ngauge corvan_temp1 \"corvan_temp1\" at 0 0 size 50 50\n";
    std::ofstream(dir + "/bad.panel") << "panel 100 50\ngauge x at\n";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    panel::ScriptLine line;
    line.file = "fuzz.scn";
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        ++line.line;
        const std::string message = panel::split_script_line(text.substr(start, end - start), line.words);
        start = end + 1;
        if (!message.empty() || line.words.empty()) continue;
        for (const std::string& w : line.words) same_value_twice(w);
        const panel::ScriptCommand* command = panel::find_script_command(panel::host_command_tables(), line.words[0]);
        if (command == nullptr) continue;
        if (line.words[0] == "panel" && line.words.size() == 2) {
            if (line.words[1].find('/') != std::string::npos) continue;
            line.words[1] = fuzz::scratch_dir() + "/" + line.words[1];
        }
        (void)command->check(line);
    }
    return 0;
}
