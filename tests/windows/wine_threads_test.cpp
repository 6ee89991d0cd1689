// Thread notifications as the system loader sends them, under wine: the
// systems server module loaded by a program whose own threads start and
// end around it writes one trace line for each, numbered as its count goes,
// also for the thread that was running before the module was loaded; every
// line ends in the platform's line end.
#include "tests/windows/wine_peer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Arch { const char* name; const char* programs; const char* modules; };

void PrintTo(const Arch& arch, std::ostream* out) { *out << arch.name; }

class WineThreads : public ::testing::TestWithParam<Arch> {};

TEST_P(WineThreads, EveryRealThreadLeavesItsLineInTheTraceFile)
{
    const auto dir = std::filesystem::temp_directory_path() /
                     ("wine-threads-" + std::to_string(getpid()) + "-" + GetParam().name);
    std::filesystem::create_directories(dir);
    setenv("PANEL_SHM_PREFIX", (dir.filename().string() + "-").c_str(), 1);

    // The driver runs in `dir`, where the module writes its trace file.
    systest::Child driver;
    ASSERT_TRUE(driver.start({"/bin/sh", "-c", "cd \"$0\" && exec \"$@\"", dir.string(), WINE_PROGRAM,
                              std::string(GetParam().programs) + "/thread_driver.exe",
                              std::string(GetParam().modules) + "/hubserv.gau"}));
    std::string said = driver.read_line(30000);
    EXPECT_EQ(said, "done\r");
    EXPECT_EQ(driver.finish(), 0);

    const std::string trace = read_file((dir / "KeloV60.Trc").string());
    const std::regex line_form(R"(\d\d:\d\d:\d\d:\d\d\d ([^\r\n]*)\r\n)");
    std::vector<std::string> messages;
    size_t covered = 0;
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), line_form); it != std::sregex_iterator(); ++it) {
        messages.push_back((*it)[1]);
        covered += static_cast<size_t>(it->length());
    }
    EXPECT_EQ(covered, trace.size()) << "every line a time prefix, a message and CR LF:\n" << trace;

    ASSERT_EQ(messages.size(), 9u) << trace;
    EXPECT_TRUE(std::regex_match(messages[0], std::regex("PROCESS Attach\\. Addr=0x[0-9A-F]{8}"))) << messages[0];
    const std::vector<std::string> threads = {
        "THREAD Attach (#1)", "THREAD Attach (#2)", "THREAD Attach (#3)",
        "THREAD Detach (#3)", "THREAD Detach (#2)", "THREAD Detach (#1)",
        "THREAD Detach (#0)",   // thread 0 ran before the module was loaded
    };
    EXPECT_EQ(std::vector<std::string>(messages.begin() + 1, messages.end() - 1), threads);
    EXPECT_EQ(messages.back(), "PROCESS Detach");

    unsetenv("PANEL_SHM_PREFIX");
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Arch, WineThreads,
                         ::testing::Values(Arch{"x86", WINDOWS_X86_PROGRAMS, WINDOWS_X86_MODULES},
                                           Arch{"x64", WINDOWS_X64_PROGRAMS, WINDOWS_X64_MODULES}),
                         [](const ::testing::TestParamInfo<Arch>& arch) { return std::string(arch.param.name); });

}  // namespace
