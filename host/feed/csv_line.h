// csv_line.h - one line of a feed: comma-separated fields.
//
// The generic ASCII output of the simulator writes each sample as one line,
// fields separated by commas, a newline at the end (a carriage return
// before it is accepted).  Fields may carry spaces around them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace feed {

// The fields of a line, spaces around each removed.
void split_fields(std::string_view line, std::vector<std::string_view>& fields);

// A field as a finite number (decimal, optional sign, fraction, exponent).
bool parse_number(std::string_view field, double& value);

// The numbers of a sample line, exactly `width` of them.  "" when well
// formed, else what is wrong, naming the column (1-based) and, when known,
// its name: `column 7 (vsi_fpm): "abc" is not a number`, `12 values, the
// feed has 48 columns`.  `values` is only written when the whole line is good.
std::string parse_sample(std::string_view line, size_t width, const std::vector<std::string>* names,
                         std::vector<double>& values);

// Whether a line holds only printable text (a feed that is a picture or a
// compressed file shows here).
bool is_text(std::string_view line);

}  // namespace feed
