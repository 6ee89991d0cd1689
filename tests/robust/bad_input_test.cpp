// The table of bad inputs in README-robustness.md, run row by row through
// the panelhost program: each row's message must appear on its own line and
// the program must end with the row's exit status.  Every row has a case
// here that makes its input, and every case has its row.
#include "tests/common/scratch_folder.h"
#include "tests/fuzz/module_image.h"
#include "tests/host/host_util.h"

#include "runtime/pictures.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <elf.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One row of the README table.
struct Row {
    std::string message;   // with the README's placeholders
    int         status = -1;
};

std::string cell_code(const std::string& cell)
{
    const size_t a = cell.find('`'), b = cell.rfind('`');
    return a != std::string::npos && b > a ? cell.substr(a + 1, b - a - 1) : "";
}

std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The rows under "## What bad input gets", by their first column.
std::map<std::string, Row> readme_rows()
{
    std::ifstream in(ROBUSTNESS_README);
    std::map<std::string, Row> rows;
    std::string line;
    bool in_section = false;
    while (std::getline(in, line)) {
        if (line.rfind("## ", 0) == 0) in_section = line == "## What bad input gets";
        if (!in_section || line.rfind("| ", 0) != 0 || line.rfind("| bad input", 0) == 0) continue;
        std::vector<std::string> cells;
        std::stringstream split(line.substr(1));
        for (std::string c; std::getline(split, c, '|');) cells.push_back(trim(c));
        if (cells.size() < 4) continue;
        rows[cells[0]] = Row{cell_code(cells[2]), std::stoi(cells[3])};
    }
    return rows;
}

// The README's message as a pattern for one whole line.
std::regex message_pattern(const std::string& message)
{
    static const std::map<std::string, std::string> kHoles = {
        {"<script>", R"([^ :]+\.scn)"}, {"<line>", "[0-9]+"}, {"<module>", R"([^ :]+\.gau)"},
        {"<file>", "[^ :]+"},           {"<n>", "-?[0-9]+"},  {"<...>", ".*"},
    };
    std::string out;
    for (size_t i = 0; i < message.size();) {
        bool hole = false;
        for (const auto& [name, pattern] : kHoles)
            if (message.compare(i, name.size(), name) == 0) {
                out += pattern;
                i += name.size();
                hole = true;
                break;
            }
        if (hole) continue;
        const char c = message[i++];
        if (std::string(R"(\^$.|?*+()[]{}/)").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return std::regex(out);
}

bool has_line(const std::string& text, const std::regex& pattern)
{
    std::stringstream lines(text);
    for (std::string l; std::getline(lines, l);)
        if (std::regex_match(l, pattern)) return true;
    return false;
}

// The folder a case runs in, with a modules folder of its own.
struct Scratch {
    test::ScratchFolder dir;
    std::string modules() const { return dir.path() + "/modules"; }

    // A copy of a built module, damaged by `damage`, as modules/NAME.gau.
    void damaged(const std::string& module, const std::function<void(fuzz::ModuleImage&)>& damage,
                 const std::string& name = "") const
    {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(fuzz::read_bytes(std::string(PANEL_MODULES_DIR) + "/" + module + ".gau", bytes));
        fuzz::ModuleImage m;
        ASSERT_EQ(fuzz::map_module(std::move(bytes), m), "");
        damage(m);
        std::filesystem::create_directories(modules());
        ASSERT_TRUE(fuzz::write_bytes(modules() + "/" + (name.empty() ? module : name) + ".gau", m.bytes));
    }
};

struct Case {
    // The script to run (run with --modules of the scratch folder), or, when
    // `args` is set, the command line instead.
    std::string                                 script;
    std::vector<std::string>                    args;
    std::function<void(const Scratch&)>         prepare;
};

using Damage = std::function<void(fuzz::ModuleImage&)>;

Case damaged_load(const Damage& damage)
{
    return {"load corvan_temp1\n", {}, [damage](const Scratch& s) { s.damaged("corvan_temp1", damage); }};
}

const std::map<std::string, Case>& cases()
{
    static const std::map<std::string, Case> all = {
        {"unknown subcommand", {"", {"frobnicate"}, nullptr}},
        {"unexpected argument", {"", {"run", "s.scn", "--fast"}, nullptr}},
        {"script that cannot be read", {"", {"run", "missing.scn"}, nullptr}},
        {"unknown command", {"frobnicate\n", {}, nullptr}},
        {"wrong number of arguments", {"cycle 1 2\n", {}, nullptr}},
        {"value that is not a number", {"var 144 fast\n", {}, nullptr}},
        {"number beyond a double", {"var 144 1e999\n", {}, nullptr}},
        {"token beyond 32 bits", {"var 4294967296 1\n", {}, nullptr}},
        {"token 0", {"var 0 1\n", {}, nullptr}},
        {"negative cycle count", {"cycle -1\n", {}, nullptr}},
        {"unterminated quote", {"place corvan_temp1 \"corvan_temp1\n", {}, nullptr}},
        {"module name with a path", {"load ../corvan_temp1\n", {}, nullptr}},
        {"malformed panel file",
         {"cycle\npanel bad.panel\n", {}, [](const Scratch& s) { s.dir.write("bad.panel", "panel 10 10\nfrob\n"); }}},
        {"unknown block field", {"block nonsense 1\n", {}, nullptr}},
        {"missing module file", {"load nothing_here\n", {}, nullptr}},
        {"file that is not a library",
         {"load text\n", {}, [](const Scratch& s) {
              std::filesystem::create_directories(s.modules());
              s.dir.write("modules/text.gau", "not a library\n");
          }}},
        {"module file cut short", damaged_load([](fuzz::ModuleImage& m) { m.bytes.resize(1000); })},
        {"loader's reason with a line break", damaged_load([](fuzz::ModuleImage& m) {
             // The C library's name among the module's needed libraries.
             const std::string needed("libc.so.6", sizeof "libc.so.6");
             const auto at = std::search(m.bytes.begin(), m.bytes.end(), needed.begin(), needed.end());
             ASSERT_NE(at, m.bytes.end());
             at[7] = '\n';
         })},
        {"wrong module id",
         damaged_load([](fuzz::ModuleImage& m) { m.set_u32(m.linkage + offsetof(ModuleLinkage, module_id), 7); })},
        {"unknown header version", damaged_load([](fuzz::ModuleImage& m) {
             m.set_u32(m.gauge_header + offsetof(GaugeHeader, header_version), 700);
         })},
        {"no `Linkage` export", damaged_load([](fuzz::ModuleImage& m) { m.bytes[m.linkage_name] = 'X'; })},
        {"no `ImportTable` export", damaged_load([](fuzz::ModuleImage& m) { m.bytes[m.import_name] = 'X'; })},
        {"no ImportTable entry 15",
         damaged_load([](fuzz::ModuleImage& m) { m.set_u32(m.import_table + offsetof(ImportEntry, id), 14); })},
        {"no gauge of that name", {"place corvan_temp1 \"Temperature\"\n", {}, nullptr}},
        {"gauge placed twice",
         {"place corvan_temp1 \"corvan_temp1\" as a\nplace corvan_temp1 \"corvan_temp1\" as b\n", {}, nullptr}},
        {"unknown gauge id", {"click nobody 1 1\n", {}, nullptr}},
        {"module not loaded", {"unload corvan_temp1\n", {}, nullptr}},
        {"dump file that cannot be written", {"dump /nonexistent/state.json\n", {}, nullptr}},
        {"no SystemsBlock to write", {"block timed_flag 1\n", {}, nullptr}},
        {"damaged picture entry", damaged_load([](fuzz::ModuleImage& m) {
             const size_t width = fuzz::picture_entry(m, 1) + offsetof(PictureEntry, width);
             m.set_u32(width, m.u32(width) + 1);
         })},
        {"damaged picture directory", damaged_load([](fuzz::ModuleImage& m) {
             m.set_u32(m.pictures + offsetof(PictureDirectory, count), 100000);
         })},
        {"picture note outside the module", damaged_load([](fuzz::ModuleImage& m) {
             const size_t vaddr = m.note_phdr + offsetof(Elf64_Phdr, p_vaddr);
             m.set_u64(vaddr, m.u64(vaddr) + 0x10000000);
         })},
        {"missing picture when drawing",
         {"place corvan_temp1 \"corvan_temp1\"\ncycle\npng t.png corvan_temp1\n", {}, [](const Scratch& s) {
              s.damaged("corvan_temp1", [](fuzz::ModuleImage& m) {
                  m.set_u32(fuzz::picture_entry(m, 1) + offsetof(PictureEntry, depth), 16);
              });
          }}},
        {"panel gauge that cannot be placed",
         {"panel p.panel\n", {}, [](const Scratch& s) {
              s.dir.write("p.panel", "panel 100 100\ngauge nothing_here \"x\" at 0 0\n");
          }}},
        {"render: malformed variable", {"", {"render", "p.panel", "--var", "144", "-o", "x.png"}, nullptr}},
        {"render: panel file that cannot be read", {"", {"render", "missing.panel", "-o", "x.png"}, nullptr}},
    };
    return all;
}

TEST(BadInput, EveryRowOfTheReadmeTable)
{
    const std::map<std::string, Row> rows = readme_rows();
    ASSERT_FALSE(rows.empty()) << "no table under \"## What bad input gets\" in " << ROBUSTNESS_README;
    for (const auto& [key, row] : rows) EXPECT_TRUE(cases().count(key)) << "no case makes the row \"" << key << "\"";
    for (const auto& [key, c] : cases()) {
        SCOPED_TRACE(key);
        const auto row = rows.find(key);
        if (row == rows.end()) {
            ADD_FAILURE() << "the README table has no row \"" << key << "\"";
            continue;
        }
        Scratch s;
        if (c.prepare) c.prepare(s);
        std::vector<std::string> args = c.args;
        if (args.empty()) {
            s.dir.write("s.scn", c.script);
            const bool own_modules = std::filesystem::exists(s.modules());
            args = {"run", "s.scn", "--modules", own_modules ? s.modules() : PANEL_MODULES_DIR};
        }
        const test::Run r = test::panelhost(args, s.dir.path(), {{"PANEL_SHM_PREFIX", "robust-bad-input-" + std::to_string(getpid()) + "-"}});
        EXPECT_EQ(r.status, row->second.status) << r.err;
        EXPECT_TRUE(has_line(r.err, message_pattern(row->second.message)))
            << "expected a line \"" << row->second.message << "\" in:\n" << r.err;
    }
}

}  // namespace
