// The module contract of every built module file: exactly two exported
// symbols, module id 19, and header fields as the deliverables table gives.
#include "host/core/host.h"
#include "host/core/services.h"
#include "tests/common/scratch_folder.h"
#include "tests/host/host_util.h"

#include <elf.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>

namespace {

// The dynamic symbols a shared object defines, read from its section headers.
std::set<std::string> defined_dynamic_symbols(const std::string& path)
{
    const std::string file = test::read_file(path);
    std::set<std::string> names;
    // A file too short for a header, or not 64-bit ELF, gives an empty set, which fails the
    // comparison with the two expected names.
    if (file.size() < sizeof(Elf64_Ehdr)) return names;
    Elf64_Ehdr eh;
    std::memcpy(&eh, file.data(), sizeof eh);
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64) return names;
    auto section = [&](size_t i) {
        // Zeroed first, so a header lying beyond the end of the file reads as type 0 and size 0,
        // and the loop passes over it.
        Elf64_Shdr sh{};
        const size_t at = eh.e_shoff + i * eh.e_shentsize;
        if (at + sizeof sh <= file.size()) std::memcpy(&sh, file.data() + at, sizeof sh);
        return sh;
    };
    for (size_t i = 0; i < eh.e_shnum; ++i) {
        const Elf64_Shdr sh = section(i);
        if (sh.sh_type != SHT_DYNSYM) continue;
        // For a dynamic symbol section, sh_link is the index of the string table that holds its
        // names.
        const Elf64_Shdr strings = section(sh.sh_link);
        for (size_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            std::memcpy(&sym, file.data() + sh.sh_offset + k * sizeof sym, sizeof sym);
            // Undefined symbols are the module's imports and local ones cannot be linked to from
            // outside; what remains is what the file exports. The reserved first entry of the
            // table is undefined too, so it drops out here.
            if (sym.st_shndx == SHN_UNDEF || ELF64_ST_BIND(sym.st_info) == STB_LOCAL) continue;
            // st_name is an offset into the string table, where each name ends in a zero byte.
            names.insert(file.data() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

struct Deliverable { const char* module; const char* gauge_name; uint32_t version; uint32_t width; };

// The version column settles more than header_version: it also selects the expected module_version
// and whether the gauge works through routine pointers (610) or through a callback and mouse list
// (800). A new module needs a row here, or the first test below fails.
constexpr Deliverable kDeliverables[] = {
    /* module                  gauge name                              version width */
    {"corvan_autopilot",      "corvan_autopilot",                      800,    100},
    {"corvan_marker_toggle",  "corvan_marker_toggle",                  800,    100},
    {"corvan_gps_toggle",     "corvan_gps_toggle",                     800,    100},
    {"corvan_temp1",          "corvan_temp1",                          800,    100},
    {"corvan_temp2",          "corvan_temp2",                          800,    100},
    {"corvan_trq1",           "corvan_trq1",                           800,    100},
    {"corvan_trq2",           "corvan_trq2",                           800,    100},
    {"corvan_rpm1",           "corvan_rpm1",                           800,    100},
    {"corvan_rpm2",           "corvan_rpm2",                           800,    100},
    {"corvan_ff1",            "corvan_ff1",                            800,    100},
    {"corvan_ff2",            "corvan_ff2",                            800,    100},
    {"corvan_vs",             "corvan_vs",                             800,    100},
    {"hubserv",               "Aircraft Subsystems: TR-77",            610,    100},
    {"encalt",                "Veltrane VXA-418 Encoding Altimeter",   610,    120},
    {"airspeed",              "450 KTS Airspeed Indicator",            610,     57},
    {"backuphorizon",         "Standby Attitude Indicator",            610,    158},
    {"radiomag",              "RADIOMAG",                              610,    100},
};

const Deliverable* deliverable(const std::string& module)
{
    for (const Deliverable& d : kDeliverables)
        if (module == d.module) return &d;
    return nullptr;
}

std::vector<std::string> built_modules()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(PANEL_MODULES_DIR))
        if (entry.path().extension() == ".gau") names.push_back(entry.path().stem().string());
    // Directory order is unspecified; sorting keeps the order of loads and of failure messages the
    // same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ModuleContract, EveryBuiltModuleIsADeliverable)
{
    const auto names = built_modules();
    // The loops over built_modules() would pass on an empty folder, so these two names make sure
    // that there is something to check. A table row whose module was not built is otherwise no
    // failure.
    EXPECT_TRUE(std::count(names.begin(), names.end(), "corvan_temp1") == 1);
    EXPECT_TRUE(std::count(names.begin(), names.end(), "corvan_temp2") == 1);
    for (const std::string& name : names) EXPECT_NE(deliverable(name), nullptr) << name << ".gau";
}

TEST(ModuleContract, ExportsExactlyLinkageAndImportTable)
{
    // Whole sets are compared, so an extra exported symbol fails just as a lacking one does.
    const std::set<std::string> expected = {"Linkage", "ImportTable"};
    for (const std::string& name : built_modules())
        EXPECT_EQ(defined_dynamic_symbols(std::string(PANEL_MODULES_DIR) + "/" + name + ".gau"), expected)
            << name << ".gau";
}

// Loading a module may run its load entry (the systems server opens its
// shared block and writes its trace file in the working directory): keep
// that away from every other test running on the machine.
struct Isolated {
    test::ScratchFolder dir;
    Isolated()
    {
        // The last part of the folder's path becomes the prefix: "/tmp/abc" gives "abc-". Both
        // this and the change of folder must come before the first load, because a load entry can
        // run inside load_module.
        setenv("PANEL_SHM_PREFIX", (dir.path().substr(dir.path().rfind('/') + 1) + "-").c_str(), 1);
        dir.enter();
    }
    ~Isolated() { unsetenv("PANEL_SHM_PREFIX"); }
};

TEST(ModuleContract, RecordsAsTheDeliverablesTableGives)
{
    // Declared outside the loop so that it outlives every host made in it.
    Isolated isolated;
    for (const std::string& name : built_modules()) {
        SCOPED_TRACE(name);
        const Deliverable* d = deliverable(name);
        // Skipped without a failure here, as EveryBuiltModuleIsADeliverable reports a module that
        // has no row.
        if (d == nullptr) continue;
        // A new host for each module, so nothing loaded for one can affect the records of the
        // next.
        panel::Host host;
        host.modules_dir = PANEL_MODULES_DIR;
        ASSERT_EQ(panel::load_module(host, name), "");
        const panel::Module& m = *panel::find_module(host, name);
        const ModuleLinkage& l = *m.linkage;
        EXPECT_EQ(l.module_id, 19u);
        EXPECT_NE(l.module_init, nullptr);
        EXPECT_NE(l.module_deinit, nullptr);
        EXPECT_EQ(l.module_flags, 0u);
        EXPECT_EQ(l.module_status, 0u);
        // The table's 800 is decimal and the expected 0x800 is hexadecimal, which is 2048: the two
        // are different numbers. Rows with version 610 expect 0.
        EXPECT_EQ(l.module_version, d->version == 800 ? 0x800u : 0u);
        ASSERT_NE(l.gauges, nullptr);
        ASSERT_NE(l.gauges[0], nullptr);
        // The gauge list ends with a null pointer, so a null second entry means a single gauge.
        EXPECT_EQ(l.gauges[1], nullptr) << "exactly one gauge";
        const GaugeHeader& h = *l.gauges[0];
        EXPECT_EQ(h.header_version, d->version);
        EXPECT_STREQ(h.gauge_name, d->gauge_name);
        ASSERT_NE(h.element_list, nullptr);
        ASSERT_NE(h.element_list[0], nullptr);
        EXPECT_EQ(h.element_list[0]->kind, static_cast<uint32_t>(ELEMENT_STATIC_IMAGE));
        EXPECT_EQ(h.reserved, 0u);
        EXPECT_EQ(h.default_width, d->width);
        EXPECT_EQ(h.default_height, 0u);
        // The module is loaded but no gauge is placed, so the header is seen with its host pointer
        // still null.
        EXPECT_EQ(h.host, nullptr);
        const bool routine = d->version == 610;
        // All seven pointers must agree with the version: each one set for 610, each one null for
        // 800. A partly filled header fails in either case.
        for (const void* r : {reinterpret_cast<const void*>(h.query), reinterpret_cast<const void*>(h.install),
                              reinterpret_cast<const void*>(h.initialize), reinterpret_cast<const void*>(h.update),
                              reinterpret_cast<const void*>(h.generate), reinterpret_cast<const void*>(h.draw),
                              reinterpret_cast<const void*>(h.kill)})
            EXPECT_EQ(r != nullptr, routine);
        // The opposite of the routines: an 800 header must have both a mouse list and a callback,
        // a 610 header neither.
        EXPECT_EQ(h.mouse_list != nullptr, !routine);
        EXPECT_EQ(h.callback != nullptr, !routine);
        // The host filled entry 15 before anything ran; the table ends after it.
        EXPECT_EQ(m.imports->entries[0].id, 15u);
        EXPECT_EQ(m.imports->entries[0].reference, panel::host_services_table());
        EXPECT_EQ(m.imports->entries[1].id, 0u);
        EXPECT_EQ(m.imports->entries[1].reference, nullptr);
    }
}

}  // namespace
