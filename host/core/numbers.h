// numbers.h - numbers written as text: script words, command-line values,
// SystemsBlock fields.
#pragma once

#include <cstdint>
#include <string>

namespace panel {

// A value: a decimal number (sign, digits, fraction, exponent), a 0x
// hexadecimal integer, nan, inf, -inf.  "-0" is negative zero.
bool parse_value(const std::string& word, double& value);

// An integer in [low, high]: decimal or 0x hexadecimal, optional sign.
bool parse_integer(const std::string& word, int64_t low, int64_t high, int64_t& value);

}  // namespace panel
