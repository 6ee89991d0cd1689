// The optional sound library: loaded at set-up and freed at removal when it
// is on the library search path, never from the current directory, and the
// gauge works the same without it.
#include "host/core/host.h"
#include "platform/library.h"
#include "tests/common/scratch_folder.h"
#include "tests/host/host_util.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace {

// Checks that a gauge opens its sound library when placed, closes it when removed, and shows the
// same needle direction with or without it. Some tests run kScript through panelhost as a separate
// process, where LD_LIBRARY_PATH decides whether the library is found and the file named by
// GAUGE_SOUND_MARK records its loading and unloading. The last test stays in this process and puts
// FakeLibrary in place of the platform functions, so that the calls themselves can be counted.
const std::string kScript =
    "place corvan_temp1 \"corvan_temp1\"\n"
    "var 144 3275\n"
    "cycle\n"
    "dump\n"
    "remove corvan_temp1\n";

// JSON lists count from 0, so elements[1] is the element of order 2, the main needle.
double main_needle(const std::string& dump)
{
    return nlohmann::json::parse(dump)["gauges"][0]["elements"][1]["degrees"].get<double>();
}

TEST(GaugeSound, LoadedFromTheSearchPathAtSetUpAndFreedAtRemoval)
{
    test::ScratchFolder dir;
    const std::string script = dir.write("sound.scn", kScript);
    const std::string mark = dir.path() + "/mark";
    const test::Run r = test::panelhost({"run", script}, dir.path(),
        {{"LD_LIBRARY_PATH", FIXTURE_SOUND_DIR}, {"GAUGE_SOUND_MARK", mark}, {"PANEL_MODULES", std::nullopt}});
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole text is compared, so a second load or a missing unload fails as well as no load at
    // all.
    EXPECT_EQ(test::read_file(mark), "loaded\nunloaded\n");
    EXPECT_NEAR(main_needle(r.out), 180.6, 0.1);
}

TEST(GaugeSound, AbsentTheGaugeWorksTheSame)
{
    test::ScratchFolder dir;
    const std::string script = dir.write("sound.scn", kScript);
    const std::string mark = dir.path() + "/mark";
    const test::Run r = test::panelhost({"run", script}, dir.path(),
        {{"LD_LIBRARY_PATH", std::nullopt}, {"GAUGE_SOUND_MARK", mark}, {"PANEL_MODULES", std::nullopt}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(test::file_exists(mark));
    EXPECT_NEAR(main_needle(r.out), 180.6, 0.1);
}

TEST(GaugeSound, NeverLoadedFromTheCurrentDirectory)
{
    test::ScratchFolder dir;
    // The scratch folder is the program's working directory, so the copy lies where a search of
    // the current directory would find it.
    std::filesystem::copy_file(FIXTURE_SOUND_DIR "/GaugeSound.so", dir.path() + "/GaugeSound.so");
    const std::string script = dir.write("sound.scn", kScript);
    const std::string mark = dir.path() + "/mark";
    const test::Run r = test::panelhost({"run", script}, dir.path(),
        {{"LD_LIBRARY_PATH", std::nullopt}, {"GAUGE_SOUND_MARK", mark}, {"PANEL_MODULES", std::nullopt}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(test::file_exists(mark)) << "GaugeSound.so in the working directory was loaded";
}

// In process, through the platform overrides the host exports: the gauge
// asks for "GaugeSound" once at set-up and frees exactly that handle at
// removal; a failed load frees nothing.
struct FakeLibrary {
    // open and close are plain functions without a context argument, so what they record has to be
    // static.
    static inline std::vector<std::string> opened;
    static inline std::vector<void*> closed;
    static inline void* answer = nullptr;
    static void* open(const char* name) { opened.emplace_back(name); return answer; }
    static void close(void* handle) { closed.push_back(handle); }
};

TEST(GaugeSound, SetUpAndRemovalThroughThePlatformOverride)
{
    // Its address serves as a handle that is not null; the fake hands it out and does not read it.
    static int token;
    const PlatformLibrary fake = {sizeof(PlatformLibrary), PLATFORM_LIBRARY_VERSION, FakeLibrary::open,
                                  FakeLibrary::close};
    panel_platform_overrides.library = &fake;
    for (void* answer : {static_cast<void*>(&token), static_cast<void*>(nullptr)}) {
        // The records are static and outlast a round, so they are emptied before the next answer
        // is tried.
        FakeLibrary::opened.clear();
        FakeLibrary::closed.clear();
        FakeLibrary::answer = answer;
        panel::Host host;
        host.modules_dir = PANEL_MODULES_DIR;
        ASSERT_EQ(panel::place_gauge(host, "corvan_temp1", "corvan_temp1", "t"), "");
        EXPECT_EQ(FakeLibrary::opened, std::vector<std::string>{"GaugeSound"});
        panel::set_var(host, 144, 3850);
        panel::run_cycles(host, 2);
        // 3850 gives 294.7 degrees in both rounds, so the failed open changes nothing in the
        // needle.
        EXPECT_NEAR(test::element(*panel::find_gauge(host, "t"), 2).degrees, 294.7, 0.1);
        ASSERT_EQ(panel::remove_gauge(host, "t"), "");
        EXPECT_EQ(FakeLibrary::opened.size(), 1u);
        if (answer != nullptr) EXPECT_EQ(FakeLibrary::closed, std::vector<void*>{answer});
        else EXPECT_TRUE(FakeLibrary::closed.empty());
    }
    panel_platform_overrides.library = nullptr;
}

}  // namespace
