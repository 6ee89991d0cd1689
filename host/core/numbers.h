// numbers.h - numbers written as text: script words, command-line values,
// SystemsBlock fields.
#pragma once

#include <cstdint>
#include <string>

namespace panel {

// The most update cycles one command runs: a script's `cycle N`, a click's
// `hold N`, `panelhost render --cycles N`.  A million cycles of the full
// panel take seconds; a count above that is no scenario but a mistake.
constexpr int64_t kMaxCycles = 1000000;

// A value: a decimal number (sign, digits, fraction, exponent), a 0x
// hexadecimal integer, nan, inf, -inf.  "-0" is negative zero.
bool parse_value(const std::string& word, double& value);

// An integer in [low, high]: decimal or 0x hexadecimal, optional sign.
bool parse_integer(const std::string& word, int64_t low, int64_t high, int64_t& value);

}  // namespace panel
