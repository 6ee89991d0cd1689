// Helpers of the host tests: files, and running the panelhost program with
// a chosen environment and working directory.
#pragma once

#include "host/core/host.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace test {

std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

struct Run {
    int         status = -1;   // exit status; -1 when it did not exit normally
    std::string out, err;
};

// Runs `args` (args[0] is the program) in folder `cwd` with the test's
// environment changed by `env` (a value of nullopt removes the variable).
Run run(const std::vector<std::string>& args, const std::string& cwd,
        const std::vector<std::pair<std::string, std::optional<std::string>>>& env = {});

// Runs panelhost on a script file.
Run panelhost(const std::vector<std::string>& args, const std::string& cwd,
              const std::vector<std::pair<std::string, std::optional<std::string>>>& env = {});

// The placed gauge's working record of the element numbered `order`.
HostElement& element(HostGauge& gauge, int order);

// True when the library at `path` is resident in this process.
bool is_resident(const std::string& path);

}  // namespace test
