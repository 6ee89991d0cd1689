// Platform services broken one at a time under the whole panel, through the
// replaceable tables of the platform layer (panel_platform_overrides): the
// trace file, the optional sound library, the SystemsBlock's shared memory,
// and GPS blocks of another size.  Each time the panel flies on, and what
// changes is only what the broken service is for.
#include "tests/robust/full_panel.h"

#include "platform/library.h"
#include "platform/shm.h"
#include "platform/text_file.h"
#include "systems/block.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace robust {
namespace {

// ------------------------------------------------------------ trace file

struct TraceFaults {
    static inline int calls = 0;
    static int cannot_open(const char*, const char*, int)
    {
        ++calls;
        return 0;
    }
};
const PlatformTextFile kUnopenableFiles = {sizeof(PlatformTextFile), PLATFORM_TEXT_FILE_VERSION,
                                           TraceFaults::cannot_open};

TEST_F(FullPanel, ATraceFileThatCannotBeOpenedLosesItsLinesAndNothingElse)
{
    fly();
    const panel::Json baseline = state();
    host.reset();
    ASSERT_TRUE(std::filesystem::remove("KeloV60.Trc"));

    TraceFaults::calls = 0;
    panel_platform_overrides.text_file = &kUnopenableFiles;
    fly();
    EXPECT_GT(TraceFaults::calls, 4);   // load, installs, the accumulator line, kills
    EXPECT_EQ(state(), baseline);
    EXPECT_FALSE(std::filesystem::exists("KeloV60.Trc"));
}

// --------------------------------------------------------- sound library

struct Sound {
    static inline std::string path;   // the stand-in library, or "" for none
    static inline int opens = 0, loaded = 0, closes = 0;
    static void* open(const char* name)
    {
        ++opens;
        if (path.empty() || std::strcmp(name, "GaugeSound") != 0) return nullptr;
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr) ++loaded;
        return handle;
    }
    static void close(void* handle)
    {
        ++closes;
        if (handle != nullptr) dlclose(handle);
    }
};
const PlatformLibrary kSoundLibrary = {sizeof(PlatformLibrary), PLATFORM_LIBRARY_VERSION, Sound::open, Sound::close};

TEST_F(FullPanel, EveryGaugeWorksTheSameWithAndWithoutTheSoundLibrary)
{
    panel_platform_overrides.library = &kSoundLibrary;
    Sound::path = FIXTURE_SOUND_DIR "/GaugeSound.so";
    Sound::opens = Sound::loaded = Sound::closes = 0;
    fly();
    const panel::Json with_sound = state();
    host.reset();
    // Each declarative gauge held the library from set-up to removal.
    EXPECT_EQ(Sound::opens, 12);
    EXPECT_EQ(Sound::loaded, 12);
    EXPECT_EQ(Sound::closes, 12);

    Sound::path.clear();
    Sound::opens = Sound::loaded = Sound::closes = 0;
    fly();
    EXPECT_EQ(state(), with_sound);
    host.reset();
    EXPECT_EQ(Sound::opens, 12);
    EXPECT_EQ(Sound::closes, 0);   // nothing to free
}

// --------------------------------------------------- SystemsBlock memory

struct BlockFaults {
    static inline bool fail_create = false, fail_map = false;
    static inline std::vector<PlatformShmBlock*> systems_handles;
    static PlatformShmBlock* create_or_open(const char* name, uint32_t bytes, int* existed)
    {
        const bool systems = std::strcmp(name, systems::kSystemsBlockName) == 0;
        if (systems && fail_create) return nullptr;
        PlatformShmBlock* b = platform_shm_builtin.create_or_open(name, bytes, existed);
        if (systems && b != nullptr) systems_handles.push_back(b);
        return b;
    }
    static PlatformShmBlock* open_existing(const char* name)
    {
        if (std::strcmp(name, systems::kSystemsBlockName) == 0 && fail_create) return nullptr;
        return platform_shm_builtin.open_existing(name);
    }
    static void* map(PlatformShmBlock* block, uint32_t bytes)
    {
        for (PlatformShmBlock* b : systems_handles)
            if (b == block && fail_map) return nullptr;
        return platform_shm_builtin.map(block, bytes);
    }
    static void close(PlatformShmBlock* block)
    {
        std::erase(systems_handles, block);
        platform_shm_builtin.close(block);
    }
};
const PlatformShm kFaultyShm = {sizeof(PlatformShm), PLATFORM_SHM_VERSION, BlockFaults::create_or_open,
                                BlockFaults::open_existing, BlockFaults::map, platform_shm_builtin.unmap,
                                BlockFaults::close};

struct TraceLines {
    static inline std::vector<std::string> lines;
    static int record(const char*, const char* line, int)
    {
        lines.emplace_back(line);
        return 1;
    }
};
const PlatformTextFile kTraceRecorder = {sizeof(PlatformTextFile), PLATFORM_TEXT_FILE_VERSION, TraceLines::record};

TEST_F(FullPanel, WithoutASystemsBlockTheServerAndTheStandbyAttitudeDoNothingAndThePanelFliesOn)
{
    fly();
    ASSERT_TRUE(state()["systems_block"].is_object());   // as it is with the block
    ASSERT_EQ(gauge("backuphorizon")["plotted"], true);
    host.reset();
    for (const char* fault : {"cannot be created", "cannot be mapped"}) {
        SCOPED_TRACE(fault);
        BlockFaults::fail_create = std::string(fault) == "cannot be created";
        BlockFaults::fail_map = !BlockFaults::fail_create;
        TraceLines::lines.clear();
        panel_platform_overrides.shm = &kFaultyShm;
        panel_platform_overrides.text_file = &kTraceRecorder;
        fly();
        const panel::Json s = state();
        EXPECT_TRUE(s["systems_block"].is_null());
        EXPECT_EQ(s["cycle"], 56);
        for (const panel::Json& g : s["gauges"]) {
            EXPECT_EQ(g["installed"], true) << g["id"];
            // The standby attitude indicator draws nothing without a block.
            EXPECT_EQ(g["plotted"], g["id"] != "backuphorizon") << g["id"];
        }
        // Its knob still sends its event; the autopilot buttons theirs.
        std::vector<std::pair<std::string, uint32_t>> sent;
        for (const panel::Json& e : s["events"]) sent.emplace_back(e["gauge"], e["id"]);
        EXPECT_NE(std::find(sent.begin(), sent.end(), std::pair<std::string, uint32_t>{"backuphorizon", 66318}),
                  sent.end());
        EXPECT_NE(std::find(sent.begin(), sent.end(), std::pair<std::string, uint32_t>{"corvan_autopilot", 65798}),
                  sent.end());
        // The server traces on, with no view to name.
        ASSERT_FALSE(TraceLines::lines.empty());
        EXPECT_NE(TraceLines::lines.front().find("PROCESS Attach. Addr=0x00000000"), std::string::npos);
        host.reset();
        EXPECT_TRUE(BlockFaults::systems_handles.empty()) << "a handle of the block was kept";
        EXPECT_NE(TraceLines::lines.back().find("PROCESS Detach"), std::string::npos);
        restore_overrides();
    }
}

// ------------------------------------------------ GPS blocks of another size

// A named block as the GPS program of another kind would hold it.
struct HeldBlock {
    PlatformShmBlock* handle = nullptr;
    unsigned char*    view   = nullptr;
    HeldBlock(const char* name, uint32_t bytes)
    {
        int existed = 0;
        handle = platform_shm_builtin.create_or_open(name, bytes, &existed);
        if (handle != nullptr) view = static_cast<unsigned char*>(platform_shm_builtin.map(handle, bytes));
    }
    ~HeldBlock()
    {
        if (view != nullptr) platform_shm_builtin.unmap(view);
        if (handle != nullptr) platform_shm_builtin.close(handle);
    }
};

// Heading mode on with the autopilot engaged, for the lateral mode.
void heading_mode(panel::Host& host)
{
    panel::set_var(host, 103, 1);
    panel::set_var(host, 105, 0);
    panel::set_var(host, 112, 0);
    panel::set_var(host, 106, 1);
    panel::run_cycles(host, 2);
}

TEST_F(FullPanel, AGpsComBlockOfAnotherSizeIsNotUsedAndTheServerRunsOn)
{
    HeldBlock com(systems::kGpsComBlockName, 64);
    ASSERT_NE(com.view, nullptr);
    fly();
    heading_mode(*host);
    const panel::Json block = state()["systems_block"];
    EXPECT_EQ(block["server_installed"], 1);
    EXPECT_EQ(block["gps_present"], 0);
    EXPECT_EQ(block["gps_com_view"], 0);
    EXPECT_EQ(block["gps_pgr_view"], 0);   // not even looked for without the first
    EXPECT_EQ(block["lateral_mode"], 4);   // heading, never GPS steering
    EXPECT_GT(block["fuel_weight_total"].get<int>(), 0);
    EXPECT_EQ(block["bus_powered"], 1);
    EXPECT_TRUE(std::all_of(com.view, com.view + 64, [](unsigned char b) { return b == 0; }));
    EXPECT_EQ(platform_shm_builtin.open_existing(systems::kGpsPgrBlockName), nullptr);
}

TEST_F(FullPanel, AGpsPgrBlockOfAnotherSizeLeavesOnlyItsAddressOut)
{
    HeldBlock com(systems::kGpsComBlockName, systems::kGpsComBlockBytes);
    HeldBlock pgr(systems::kGpsPgrBlockName, 100);
    ASSERT_NE(com.view, nullptr);
    ASSERT_NE(pgr.view, nullptr);
    auto& com_block = *reinterpret_cast<systems::GpsComBlock*>(com.view);
    systems::set(com_block, systems::gps::steering_flag, int32_t{1});
    systems::set(com_block, systems::gps::power_off_flag, int32_t{7});
    fly();
    heading_mode(*host);
    const panel::Json block = state()["systems_block"];
    EXPECT_EQ(block["gps_present"], 1);
    EXPECT_EQ(block["gps_com_view"], "address");
    EXPECT_EQ(block["gps_pgr_view"], 0);
    EXPECT_EQ(block["lateral_mode"], 3);   // heading with GPS steering
    EXPECT_EQ(systems::get(com_block, systems::gps::power_off_flag), 0);   // the bus came up
}

}  // namespace
}  // namespace robust
