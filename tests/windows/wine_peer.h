// A Windows program run under wine as a second process, spoken to one line
// at a time (see tests/systems/child.h); the program's text line ends are
// taken off its answers.
#pragma once

#include "tests/systems/child.h"

#include <string>
#include <vector>

namespace wintest {

class WinePeer {
public:
    // Starts PROGRAM.exe under wine with `args`.
    bool start(const std::string& program, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {WINE_PROGRAM, program};
        argv.insert(argv.end(), args.begin(), args.end());
        return child_.start(argv);
    }
    // The first line the program writes, ""  after 30 s (a first run of a
    // 32-bit program in a prefix takes a few seconds).
    std::string greeting() { return strip(child_.read_line(30000)); }
    std::string ask(const std::string& line) { return strip(child_.ask(line)); }
    int finish() { return child_.finish(); }
    void kill_hard() { child_.kill_hard(); }

private:
    static std::string strip(std::string line)
    {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }
    systest::Child child_;
};

}  // namespace wintest
