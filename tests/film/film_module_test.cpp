// The film writer as the host loads it: panelhost links no video library,
// and a film whose writer module cannot be loaded is refused in one line
// naming the module's file and why.  (Films the host writes through the
// module: tests/feed/commands_test.cpp, FilmCommand.)
#include "host/film/film_library.h"
#include "tests/common/scratch_folder.h"
#include "tests/host/host_util.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace {

const std::string kRecording = RECORDINGS_DIR "/keflavik-c172.csv";
const std::string kMap = PANELS_DIR "/keflavik-c172.map";
const std::string kPanel = PANELS_DIR "/default.panel";

// The shared libraries the loader would load with FILE, by ldd.
std::string libraries_of(const std::string& file)
{
    const test::Run ldd = test::run({"/bin/sh", "-c", "exec ldd \"$0\"", file}, ".");
    EXPECT_EQ(ldd.status, 0) << ldd.err;
    return ldd.out;
}

TEST(FilmModule, OnlyTheModuleNeedsTheVideoLibraries)
{
    EXPECT_EQ(libraries_of(PANELHOST_PATH).find("libav"), std::string::npos) << libraries_of(PANELHOST_PATH);
    EXPECT_EQ(libraries_of(PANELHOST_PATH).find("libswscale"), std::string::npos);
    const std::string module = std::filesystem::path(PANELHOST_PATH).parent_path() / film::kModuleFile;
    EXPECT_NE(libraries_of(module).find("libavformat"), std::string::npos) << libraries_of(module);
}

TEST(FilmModule, AWriterThatCannotBeLoadedIsNamedInOneLine)
{
    test::ScratchFolder dir("film-module");
    { std::ofstream(dir.path() + "/notes.so") << "not a library\n"; }
    // A copy of the program in a folder without the module finds none
    // beside it.
    const std::string lone_host = dir.path() + "/panelhost";
    std::filesystem::copy_file(PANELHOST_PATH, lone_host);
    struct Case {
        std::string what, program, module, file, reason;
    };
    const Case cases[] = {
        {"no such file", PANELHOST_PATH, dir.path() + "/gone.so", dir.path() + "/gone.so",
         "cannot load the film writer: cannot open shared object file: No such file or directory"},
        {"not a library", PANELHOST_PATH, dir.path() + "/notes.so", dir.path() + "/notes.so",
         "cannot load the film writer: "},
        {"another build", PANELHOST_PATH, STALE_FILM_MODULE, STALE_FILM_MODULE,
         "a film writer module of another build (version " + std::to_string(film::kModuleVersion + 1) +
             ", this host needs " + std::to_string(film::kModuleVersion) + "); rebuild it with the host"},
        {"none beside the program", lone_host, "", dir.path() + "/" + film::kModuleFile,
         "cannot load the film writer: cannot open shared object file: No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string film = dir.path() + "/" + std::to_string(&c - cases) + ".webm";
        const test::Run run = test::run(
            {c.program, "film", kPanel, "--feed", kRecording, "--map", kMap, "--from", "150", "--to", "151", "-o", film},
            dir.path(),
            {{"PANEL_MODULES", PANEL_MODULES_DIR},
             {"PANEL_SHM_PREFIX", "film-module-" + std::to_string(getpid()) + "-"},
             {"HOME", dir.path()},
             {"PANEL_FILM_MODULE", c.module.empty() ? std::nullopt : std::optional<std::string>(c.module)}});
        EXPECT_EQ(run.status, 1) << run.err;
        const std::string line = "panelhost film: " + c.file + ": " + c.reason;
        EXPECT_EQ(run.err.compare(0, line.size(), line), 0) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_FALSE(test::file_exists(film));
    }
}

}  // namespace
