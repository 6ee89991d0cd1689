// Numbers as scripts, panel files and block fields write them.
#include "host/core/numbers.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace panel {

namespace {

// Turns whole words into numbers, refusing a word with anything left over. Both public parsers try
// parse_hex before decimal; parse_value then checks the form with is_decimal and lets strtod
// convert, while parse_integer gathers the digits itself and applies the caller's range. They
// write the caller's value only on success, whereas parse_hex may change its outputs and still
// fail.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Parses [-+]0x<hex> into a magnitude with sign; false when it is not one.
bool parse_hex(const std::string& word, bool& negative, uint64_t& magnitude)
{
    size_t i = 0;
    negative = false;
    if (i < word.size() && (word[i] == '-' || word[i] == '+')) negative = word[i++] == '-';
    // Asks for at least one character after the prefix, so a bare "0x" is refused and the indexing
    // stays inside the word.
    if (word.size() < i + 3 || word[i] != '0' || (word[i + 1] != 'x' && word[i + 1] != 'X')) return false;
    i += 2;
    magnitude = 0;
    for (; i < word.size(); ++i) {
        if (!is_hex_digit(word[i])) return false;
        // The top four bits must be free before the shift. Sixteen significant digits fit, and
        // leading zeros cost nothing.
        if (magnitude >> 60 != 0) return false;   // beyond 64 bits
        const char c = word[i];
        // Setting bit 0x20 makes the letter lower case: 'B' becomes 'b', giving 11.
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
    size_t digits = 0;
    while (i < word.size() && is_digit(word[i])) ++i, ++digits;
    if (i < word.size() && word[i] == '.') {
        ++i;
        while (i < word.size() && is_digit(word[i])) ++i, ++digits;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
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

}  // namespace

bool parse_value(const std::string& word, double& value)
{
    if (word == "nan") { value = std::nan(""); return true; }
    if (word == "inf" || word == "+inf") { value = INFINITY; return true; }
    if (word == "-inf") { value = -INFINITY; return true; }
    bool negative = false;
    uint64_t magnitude = 0;
    if (parse_hex(word, negative, magnitude)) {
        value = static_cast<double>(magnitude);
        // Negated as a double, so "-0x0" gives negative zero.
        if (negative) value = -value;
        return true;
    }
    if (!is_decimal(word)) return false;
    errno = 0;
    const double v = std::strtod(word.c_str(), nullptr);
    // ERANGE can also report a result too small for a normal double; that one is kept.
    if (errno == ERANGE && std::isinf(v)) return false;   // beyond a double
    value = v;
    return true;
}

bool parse_integer(const std::string& word, int64_t low, int64_t high, int64_t& value)
{
    bool negative = false;
    uint64_t magnitude = 0;
    if (!parse_hex(word, negative, magnitude)) {
        // Leftovers of a failed parse_hex do no harm: it touches magnitude only after seeing an x,
        // which the digit loop refuses.
        size_t i = 0;
        if (i < word.size() && (word[i] == '-' || word[i] == '+')) negative = word[i++] == '-';
        if (i == word.size()) return false;
        for (; i < word.size(); ++i) {
            if (!is_digit(word[i])) return false;
            if (magnitude > (uint64_t(1) << 62)) return false;
            magnitude = magnitude * 10 + unsigned(word[i] - '0');
        }
    }
    if (magnitude > (uint64_t(1) << 62)) return false;
    const int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (v < low || v > high) return false;
    value = v;
    return true;
}

}  // namespace panel
