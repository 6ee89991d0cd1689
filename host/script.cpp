// Scenario scripts: splitting lines into words, numbers, and the
// check-then-run of a whole script.
#include "host/script.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <ostream>
#include <sstream>

namespace panel {

namespace {

// Splits script text into words, parses numbers, and checks a whole script before running it.
// run_script passes each text line through split_script_line, finds the command by its first word
// with find_command and calls its check. Accepted lines are kept, and their run functions are
// called only if no line was refused. parse_value and parse_integer both use parse_hex for 0x
// words and write their result only on success. Where a function returns a message, an empty
// string means success.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Parses [-+]0x<hex> into a magnitude with sign; false when it is not one.
bool parse_hex(const std::string& word, bool& negative, uint64_t& magnitude)
{
    size_t i = 0;
    negative = false;
    if (i < word.size() && (word[i] == '-' || word[i] == '+')) negative = word[i++] == '-';
    // At least one digit must follow the prefix, so "0x" alone is refused.
    if (word.size() < i + 3 || word[i] != '0' || (word[i + 1] != 'x' && word[i + 1] != 'X')) return false;
    i += 2;
    magnitude = 0;
    for (; i < word.size(); ++i) {
        if (!is_hex_digit(word[i])) return false;
        // Tested before the shift, which would push out the top four bits. 0xFFFFFFFFFFFFFFFF
        // passes; a seventeenth digit after a nonzero first one is refused, while leading zeros
        // cost nothing.
        if (magnitude >> 60 != 0) return false;   // beyond 64 bits
        const char c = word[i];
        // Setting bit 0x20 lowers a letter: 'F' (0x46) becomes 'f' (0x66), and 'f' - 'a' + 10
        // gives 15.
        const unsigned digit = is_digit(c) ? unsigned(c - '0') : unsigned((c | 0x20) - 'a' + 10);
        magnitude = magnitude << 4 | digit;
    }
    return true;
}

// [-+]digits[.digits][(e|E)[-+]digits]
bool is_decimal(const std::string& word)
{
    size_t i = 0;
    if (i < word.size() && (word[i] == '-' || word[i] == '+')) ++i;
    // Counts digits on both sides of the point together, so "5." and ".5" pass but "." does not.
    size_t digits = 0;
    while (i < word.size() && is_digit(word[i])) ++i, ++digits;
    if (i < word.size() && word[i] == '.') {
        ++i;
        while (i < word.size() && is_digit(word[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        ++i;
        if (i < word.size() && (word[i] == '-' || word[i] == '+')) ++i;
        size_t exponent = 0;
        while (i < word.size() && is_digit(word[i])) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == word.size();
}

// The first match in table order wins. The pointer leads into the table's own array, and
// run_script keeps it until the second pass, so the tables must stay in place.
const ScriptCommand* find_command(const std::string& name)
{
    for (const ScriptCommandTable& table : script_command_tables())
        for (int i = 0; i < table.count; ++i)
            if (name == table.commands[i].name) return &table.commands[i];
    return nullptr;
}

}  // namespace

std::string split_script_line(const std::string& text, std::vector<std::string>& words)
{
    words.clear();
    size_t i = 0;
    while (i < text.size()) {
        // '\r' counts as a space, so lines ending in CR LF split the same way; getline has already
        // taken the newline.
        if (is_space(text[i])) {
            ++i;
            continue;
        }
        if (text[i] == '#') break;
        std::string word;
        if (text[i] == '"') {
            // There is no escape character: the next quote ends the word. A pair of quotes with
            // nothing between gives an empty word, which the commands' checks may have to refuse.
            const size_t end = text.find('"', i + 1);
            if (end == std::string::npos) return "unterminated quoted word";
            word = text.substr(i + 1, end - i - 1);
            i = end + 1;
            if (i < text.size() && !is_space(text[i]) && text[i] != '#')
                return "quoted word \"" + word + "\" runs into the next word";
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

bool parse_value(const std::string& word, double& value)
{
    if (word == "nan") { value = std::nan(""); return true; }
    if (word == "inf" || word == "+inf") { value = INFINITY; return true; }
    if (word == "-inf") { value = -INFINITY; return true; }
    bool negative = false;
    uint64_t magnitude = 0;
    if (parse_hex(word, negative, magnitude)) {
        value = static_cast<double>(magnitude);
        if (negative) value = -value;
        return true;
    }
    // Keeps from strtod the forms it would also take, such as "infinity" or leading spaces.
    if (!is_decimal(word)) return false;
    errno = 0;
    const double v = std::strtod(word.c_str(), nullptr);
    // ERANGE can also mean underflow, so the infinity test is needed: "1e400" is refused, but
    // "1e-400" is kept as the tiny or zero result.
    if (errno == ERANGE && std::isinf(v)) return false;   // beyond a double
    value = v;
    return true;
}

bool parse_integer(const std::string& word, int64_t low, int64_t high, int64_t& value)
{
    bool negative = false;
    uint64_t magnitude = 0;
    if (!parse_hex(word, negative, magnitude)) {
        size_t i = 0;
        if (i < word.size() && (word[i] == '-' || word[i] == '+')) negative = word[i++] == '-';
        // An empty word or a lone sign would otherwise skip the loop and pass as 0.
        if (i == word.size()) return false;
        for (; i < word.size(); ++i) {
            if (!is_digit(word[i])) return false;
            if (magnitude > (uint64_t(1) << 62)) return false;
            magnitude = magnitude * 10 + unsigned(word[i] - '0');
        }
    }
    // parse_hex can return a full 64 bits; this bound keeps the cast and the negation within
    // int64_t, whatever low and high are.
    if (magnitude > (uint64_t(1) << 62)) return false;
    const int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (v < low || v > high) return false;
    value = v;
    return true;
}

int run_script(Host& host, const std::string& path, std::ostream& err)
{
    std::ifstream in(path);
    if (!in) {
        err << path << ": cannot read the script\n";
        return 2;
    }
    std::vector<ScriptLine> lines;
    // Parallel to lines: commands[i] is the command found for lines[i], so both are pushed
    // together.
    std::vector<const ScriptCommand*> commands;
    // A bad line doesn't end the first pass, so one attempt reports the faults of every line.
    bool refused = false;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        ScriptLine line;
        line.file = path;
        line.line = number;
        std::string message = split_script_line(text, line.words);
        // Blank and comment lines are dropped but still counted, so messages carry the true line
        // number. Past this point words[0] exists if message is empty.
        if (message.empty() && line.words.empty()) continue;
        const ScriptCommand* command = nullptr;
        if (message.empty()) {
            command = find_command(line.words[0]);
            if (command == nullptr) message = "unknown command \"" + line.words[0] + "\"";
            else message = command->check(line);
        }
        if (!message.empty()) {
            err << path << ":" << number << ": " << message << "\n";
            refused = true;
            continue;
        }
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
