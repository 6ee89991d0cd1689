// scratch.h - the process surroundings every fuzz target runs in: a fresh
// scratch folder, where files that modules write under a relative name (the
// systems server's trace file) go instead of the current directory, and a
// named-block prefix of the process's own, so that runs side by side never
// share blocks.  The current directory itself is left alone: the fuzzer
// reads its inputs by the names it was given.
#pragma once

#include "host/core/host.h"
#include "platform/text_file.h"
#include "tests/common/scratch_folder.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace fuzz {

const std::string& scratch_dir();

// Text files with a relative name are written in the scratch folder.
inline int write_line_in_scratch(const char* name, const char* line, int truncate)
{
    if (name == nullptr || name[0] == '/') return platform_text_file_builtin.write_line(name, line, truncate);
    const std::string path = scratch_dir() + "/" + name;
    return platform_text_file_builtin.write_line(path.c_str(), line, truncate);
}

inline const PlatformTextFile kScratchTextFile = {sizeof(PlatformTextFile), PLATFORM_TEXT_FILE_VERSION,
                                                  write_line_in_scratch};

// The scratch folder with the process's named-block prefix and text files
// set up to use it.
struct Surroundings {
    test::ScratchFolder folder{"panel-fuzz"};
    Surroundings()
    {
        const std::string prefix = "panel-fuzz-" + std::to_string(getpid()) + "-";
        setenv("PANEL_SHM_PREFIX", prefix.c_str(), 1);
        panel_platform_overrides.text_file = &kScratchTextFile;
    }
};

// Makes the scratch folder once per process and returns its path.  It is
// removed at exit, after everything made after it (a panel whose modules
// write their trace file into it at unload).
inline const std::string& scratch_dir()
{
    static const Surroundings surroundings;
    return surroundings.folder.path();
}

// The folder of the built modules: $PANEL_MODULES, else the build's.
inline std::string modules_dir()
{
    const char* env = std::getenv("PANEL_MODULES");
    return env != nullptr && env[0] != '\0' ? env : PANEL_MODULES_DIR;
}

}  // namespace fuzz
