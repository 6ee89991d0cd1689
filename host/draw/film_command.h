// film_command.h - `panelhost film`: a film of the panel flown by a
// recorded feed.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace panel {

// `panelhost film ARGS...` (after the word "film").  Exit status 0 the film
// was written, 1 it could not be written, 2 a bad command line, panel, feed
// or map.
int run_film_command(const std::vector<std::string>& args, std::ostream& err);

}  // namespace panel
