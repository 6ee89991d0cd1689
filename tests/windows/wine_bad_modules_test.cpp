// Bad module files given to the Windows host under wine: each is refused
// with one line that names the file and the stage, and the host goes on
// (the good gauge placed after it runs).  Cut-short files are refused
// before the system loader sees them: some loaders map such a file and
// leave the missing bytes zero.
#include "tests/windows/wine_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Arch { const char* name; const char* programs; const char* modules; const char* other_modules; };
void PrintTo(const Arch& arch, std::ostream* out) { *out << arch.name; }

// A bad module file: how it is made, and the reason it must be refused for.
struct BadFile {
    const char* name;
    std::string (*make)(const Arch& arch);   // the file's bytes
    const char* refusal;                     // after "FILE: "
};

std::string module_bytes(const char* folder, const char* module)
{
    return wintest::read_file(fs::path(folder) / (std::string(module) + ".gau"));
}

const BadFile kBadFiles[] = {
    {"cut_to_its_headers", [](const Arch& a) { return module_bytes(a.modules, "corvan_vs").substr(0, 1024); },
     "open: not a loadable library (cut short: 1024 bytes, its sections need "},
    {"cut_by_its_last_bytes",
     [](const Arch& a) { std::string b = module_bytes(a.modules, "corvan_vs"); return b.substr(0, b.size() - 100); },
     "open: not a loadable library (cut short: "},
    {"linux_module", [](const Arch&) { return module_bytes(PANEL_MODULES_DIR, "corvan_vs"); },
     "open: not a loadable library (system error 193"},
    {"other_architecture", [](const Arch& a) { return module_bytes(a.other_modules, "corvan_vs"); },
     "open: not a loadable library (system error "},
    {"text", [](const Arch&) { return std::string("corvan_vs, but only in name\n"); },
     "open: not a loadable library (system error 193"},
    {"program_without_exports", [](const Arch& a) { return wintest::read_file(fs::path(a.programs) / "shm_peer.exe"); },
     "exports: no Linkage export"},
};

class WineBadModules : public ::testing::TestWithParam<Arch> {};

TEST_P(WineBadModules, RefusedWithOneLineNamingTheStageAndTheHostGoesOn)
{
    const Arch& arch = GetParam();
    const fs::path scratch = fs::temp_directory_path() / ("wine-bad-" + std::to_string(getpid()) + "-" + arch.name);
    fs::remove_all(scratch);
    const fs::path modules = scratch / "modules";
    fs::create_directories(modules);
    fs::copy_file(fs::path(arch.modules) / "corvan_temp1.gau", modules / "corvan_temp1.gau");

    // One script: every bad file loaded, a missing one too, then a good
    // gauge placed and run.
    std::string script;
    for (const BadFile& bad : kBadFiles) {
        std::ofstream(modules / (std::string(bad.name) + ".gau"), std::ios::binary) << bad.make(arch);
        script += std::string("load ") + bad.name + "\n";
    }
    script += "load missing\nplace corvan_temp1 \"corvan_temp1\"\nvar 633 500\ncycle\ndump\n";
    std::ofstream(scratch / "bad.scn") << script;

    const wintest::HostRun run =
        wintest::run_in(scratch, scratch.filename().string() + "-",
                        {WINE_PROGRAM, std::string(arch.programs) + "/panelhost.exe", "run", "bad.scn", "--modules",
                         modules.string()});
    EXPECT_EQ(run.status, 1) << run.err;

    std::vector<std::string> lines;
    std::istringstream err(run.err);
    for (std::string line; std::getline(err, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), std::size(kBadFiles) + 1) << run.err;
    for (size_t i = 0; i < std::size(kBadFiles); ++i) {
        const std::string head = "bad.scn:" + std::to_string(i + 1) + ": " + (modules / kBadFiles[i].name).string() + ".gau: ";
        EXPECT_EQ(lines[i].rfind(head + kBadFiles[i].refusal, 0), 0u) << kBadFiles[i].name << ": " << lines[i];
    }
    EXPECT_EQ(lines.back(), "bad.scn:" + std::to_string(std::size(kBadFiles) + 1) + ": " + modules.string() +
                                "/missing.gau: open: no such file");
    // The good gauge after them was placed and ran.
    EXPECT_NE(run.out.find("\"id\": \"corvan_temp1\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"installed\": true"), std::string::npos);
    fs::remove_all(scratch);
}

INSTANTIATE_TEST_SUITE_P(Arch, WineBadModules,
                         ::testing::Values(Arch{"x86", WINDOWS_X86_PROGRAMS, WINDOWS_X86_MODULES, WINDOWS_X64_MODULES},
                                           Arch{"x64", WINDOWS_X64_PROGRAMS, WINDOWS_X64_MODULES, WINDOWS_X86_MODULES}),
                         [](const ::testing::TestParamInfo<Arch>& arch) { return std::string(arch.param.name); });

}  // namespace
