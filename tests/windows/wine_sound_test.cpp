// The optional sound library under wine: a declarative gauge loads it at
// set-up and frees it at removal when it stands beside the host's program,
// where the system's safe search looks, and never from the current folder.
#include "tests/windows/wine_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct Arch { const char* name; const char* programs; const char* modules; const char* sound; };
void PrintTo(const Arch& arch, std::ostream* out) { *out << arch.name; }

class WineSound : public ::testing::TestWithParam<Arch> {};

TEST_P(WineSound, FoundBesideTheProgramNeverInTheCurrentFolder)
{
    const Arch& arch = GetParam();
    const fs::path scratch = fs::temp_directory_path() / ("wine-sound-" + std::to_string(getpid()) + "-" + arch.name);
    fs::remove_all(scratch);
    const fs::path beside = scratch / "beside", current = scratch / "current";
    fs::create_directories(beside / "bin");
    fs::create_directories(current);
    const fs::path library = fs::path(arch.sound) / "GaugeSound.dll";
    const fs::path script = scratch / "sound.scn";
    std::ofstream(script) << "place corvan_temp1 \"corvan_temp1\"\ncycle 2\nremove corvan_temp1\n";

    struct Case {
        const char* where;
        fs::path    run_in;        // the current folder
        fs::path    program;       // the host's program file
        fs::path    library_at;    // where the test puts the library
        const char* marks;         // what the library notes
    };
    const Case cases[] = {
        {"beside the program", beside, beside / "bin/panelhost.exe", beside / "bin/GaugeSound.dll", "loaded\nunloaded\n"},
        {"in the current folder", current, fs::path(arch.programs) / "panelhost.exe", current / "GaugeSound.dll", ""},
    };
    fs::copy_file(fs::path(arch.programs) / "panelhost.exe", beside / "bin/panelhost.exe");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        fs::copy_file(library, c.library_at);
        const fs::path mark = c.run_in / "mark";
        const wintest::HostRun run = wintest::run_in(
            c.run_in, scratch.filename().string() + "-",
            {"/usr/bin/env", "GAUGE_SOUND_MARK=" + mark.string(), WINE_PROGRAM, c.program.string(), "run",
             script.string(), "--modules", arch.modules});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(wintest::without_cr(wintest::read_file(mark)), c.marks);
    }
    fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(Arch, WineSound,
                         ::testing::Values(Arch{"x86", WINDOWS_X86_PROGRAMS, WINDOWS_X86_MODULES, WINDOWS_X86_SOUND},
                                           Arch{"x64", WINDOWS_X64_PROGRAMS, WINDOWS_X64_MODULES, WINDOWS_X64_SOUND}),
                         [](const ::testing::TestParamInfo<Arch>& arch) { return std::string(arch.param.name); });

}  // namespace
