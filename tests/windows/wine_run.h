// Running a host program (the Linux host, or the Windows host under wine)
// in a folder of its own, its output to files there, bounded in time.
#pragma once

#include "tests/systems/child.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace wintest {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline std::string without_cr(std::string text)
{
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

struct HostRun {
    int         status = -1;
    std::string out, err;
};

// Runs `argv` in `dir` with `shm_prefix`, its output to files there.
inline HostRun run_in(const fs::path& dir, const std::string& shm_prefix, std::vector<std::string> argv)
{
    // $0 is the folder, $1 the prefix, the rest the program and its arguments.
    const std::string command =
        "cd \"$0\" && prefix=\"$1\" && shift && PANEL_SHM_PREFIX=\"$prefix\" exec timeout 120 \"$@\" "
        ">run.out 2>run.err </dev/null";
    argv.insert(argv.begin(), {"/bin/sh", "-c", command, dir.string(), shm_prefix});
    systest::Child child;
    HostRun run;
    if (!child.start(argv)) return run;
    run.status = child.finish();
    run.out = without_cr(read_file(dir / "run.out"));
    run.err = without_cr(read_file(dir / "run.err"));
    return run;
}

}  // namespace wintest
