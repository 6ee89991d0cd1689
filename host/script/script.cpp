// Scenario scripts: splitting lines into words and the
// check-then-run of a whole script.
#include "host/script/script.h"

#include "host/core/files.h"
#include "host/core/host.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

namespace panel {

namespace {

// Runs a scenario script in two passes over lines held in memory. The first pass splits the text
// into words, finds the command named by the first word in the caller's tables and lets that
// command check its arguments. A refusal is printed and the pass goes on, but one refusal is
// enough to return 2 with nothing run. The second pass runs the stored lines in file order; a
// failure is printed and turns the status to 1 without stopping the lines after it.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

const ScriptCommand* find_script_command(const std::vector<ScriptCommandTable>& tables, const std::string& name)
{
    for (const ScriptCommandTable& table : tables)
        for (int i = 0; i < table.count; ++i)
            if (name == table.commands[i].name) return &table.commands[i];
    return nullptr;
}

std::string split_script_line(const std::string& text, std::vector<std::string>& words)
{
    // The caller's vector may hold an earlier line's words. After an error it keeps the words
    // found before the bad one.
    words.clear();
    size_t i = 0;
    while (i < text.size()) {
        if (is_space(text[i])) {
            ++i;
            continue;
        }
        if (text[i] == '#') break;
        std::string word;
        if (text[i] == '"') {
            const size_t end = text.find('"', i + 1);
            if (end == std::string::npos) return "unterminated quoted word";
            // With the quotes at 4 and 8, the word is the 3 characters from 5. An empty pair of
            // quotes gives an empty word, which still counts as a word.
            word = text.substr(i + 1, end - i - 1);
            i = end + 1;
            if (i < text.size() && !is_space(text[i]) && text[i] != '#')
                return "quoted word " + shown_name(word) + " runs into the next word";
        } else {
            while (i < text.size() && !is_space(text[i]) && text[i] != '#') {
                if (text[i] == '"') return "quote inside a word";
                word += text[i++];
            }
        }
        words.push_back(std::move(word));
    }
    return "";
}

int run_script(Host& host, const std::string& path, const std::vector<ScriptCommandTable>& tables,
               std::ostream& err)
{
    std::string whole;
    if (const std::string bad = read_whole_file(path, whole); !bad.empty()) {
        // A missing file keeps its message of old; other refusals say why.
        err << path << ": cannot read the script" << (bad == std::strerror(ENOENT) ? "" : ": " + bad) << "\n";
        return 2;
    }
    std::istringstream in(whole);
    std::vector<ScriptLine> lines;
    std::vector<const ScriptCommand*> commands;
    bool refused = false;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        ScriptLine line;
        line.file = path;
        line.line = number;
        std::string message = split_script_line(text, line.words);
        // Blank and comment lines are dropped here, yet `number` still advances, so messages keep
        // the file's own numbering.
        if (message.empty() && line.words.empty()) continue;
        const ScriptCommand* command = nullptr;
        if (message.empty()) {
            command = find_script_command(tables, line.words[0]);
            if (command == nullptr) message = "unknown command " + shown_name(line.words[0]);
            else message = command->check(line);
        }
        if (!message.empty()) {
            err << path << ":" << number << ": " << message << "\n";
            refused = true;
            continue;
        }
        // `lines` and `commands` grow together: entry i of one belongs to entry i of the other.
        lines.push_back(std::move(line));
        commands.push_back(command);
    }
    if (refused) return 2;

    int status = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string failure = commands[i]->run(host, lines[i]);
        if (failure.empty()) continue;
        err << path << ":" << lines[i].line << ": " << failure << "\n";
        status = 1;
    }
    return status;
}

}  // namespace panel
