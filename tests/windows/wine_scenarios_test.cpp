// The same scenario scripts run by the Linux host on the Linux modules and
// by the Windows host under wine on the Windows modules, 32-bit and 64-bit:
// the JSON states and the systems server's trace file are the same, apart
// from the addresses of the GPS block views (each process has its own) and
// the line ends.  Lines that draw fail on Windows with one line each and
// change nothing else: the messages and the state are otherwise the same.
#include "tests/windows/wine_run.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using wintest::HostRun;
using wintest::read_file;
using wintest::run_in;
using wintest::without_cr;
using Json = nlohmann::json;

struct Arch { const char* name; const char* programs; const char* modules; };

struct Scenario {
    const char*              name;
    const char*              script;    // relative to the source folder
    const char*              cwd;       // where it runs, inside the scratch folder
    std::vector<const char*> files;     // JSON and trace files it writes; "-" its standard output
};

struct Case { Arch arch; Scenario scenario; };
void PrintTo(const Case& c, std::ostream* out) { *out << c.scenario.name << "/" << c.arch.name; }

const Arch kArchs[] = {
    {"x86", WINDOWS_X86_PROGRAMS, WINDOWS_X86_MODULES},
    {"x64", WINDOWS_X64_PROGRAMS, WINDOWS_X64_MODULES},
};

const Scenario kScenarios[] = {
    // The whole panel through its life: edge values, every click, the GPS
    // stand-in coming and going, a thread, kills, unloads and reloads.
    {"full_panel",    "scenarios/full_panel.scn",            ".",   {"state.json", "final.json", "KeloV60.Trc"}},
    // The default panel placed from its panel file, in cruise, HDG pressed.
    {"default_panel", "scenarios/default.scn",               "out", {"state.json", "KeloV60.Trc"}},
    {"temperature",   "scenarios/temperature.scn",           ".",   {"-"}},
    {"flight_edges",  "tests/windows/scenarios/flight_edges.scn", ".", {"-"}},
};

// Every JSON document of a text, in order.
std::vector<Json> json_documents(const std::string& text)
{
    std::vector<Json> documents;
    std::istringstream in(text);
    while (in >> std::ws && in.peek() != EOF) {
        Json doc;
        in >> doc;
        documents.push_back(doc);
    }
    return documents;
}

// The GPS views are addresses in each host process: only whether there is
// one is compared.
void mask_view_addresses(Json& doc)
{
    if (!doc.is_object() || !doc.contains("systems_block") || !doc["systems_block"].is_object()) return;
    for (const char* field : {"gps_com_view", "gps_pgr_view"}) {
        Json& value = doc["systems_block"][field];
        if (value.is_number()) value = value.get<uint64_t>() != 0 ? "a view" : "none";
    }
}

// Trace lines without their time prefix and with the block view's address
// masked.
std::vector<std::string> trace_messages(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    const std::regex address("Addr=0x[0-9A-F]{8}");
    while (std::getline(in, line)) lines.push_back(std::regex_replace(line.size() > 13 ? line.substr(13) : line, address, "Addr=0x?"));
    return lines;
}

std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class WineScenarios : public ::testing::TestWithParam<Case> {};

TEST_P(WineScenarios, SameStateAsOnLinux)
{
    const Arch& arch = GetParam().arch;
    const Scenario& scenario = GetParam().scenario;
    const fs::path scratch = fs::temp_directory_path() /
                             ("wine-scenario-" + std::to_string(getpid()) + "-" + scenario.name + "-" + arch.name);
    fs::remove_all(scratch);
    const fs::path linux_dir = scratch / "linux", windows_dir = scratch / "windows";
    for (const fs::path& side : {linux_dir, windows_dir}) {
        fs::create_directories(side / scenario.cwd);
        // Scripts that name panel files do so relative to where they run.
        fs::create_directories(side / "panels");
        fs::copy_file(fs::path(SOURCE_DIR) / "panels/default.panel", side / "panels/default.panel");
    }
    const std::string script = std::string(SOURCE_DIR) + "/" + scenario.script;
    const std::string prefix = scratch.filename().string();

    const HostRun on_linux = run_in(linux_dir / scenario.cwd, prefix + "-l-", {PANELHOST_PATH, "run", script, "--modules", PANEL_MODULES_DIR});
    const HostRun on_windows = run_in(windows_dir / scenario.cwd, prefix + "-w-",
                                  {WINE_PROGRAM, std::string(arch.programs) + "/panelhost.exe", "run", script,
                                   "--modules", arch.modules});
    ASSERT_EQ(on_linux.status, 0) << on_linux.err;

    // The messages: Linux's, plus one refusal per line that draws.
    std::vector<std::string> refusals, others;
    for (const std::string& line : lines_of(on_windows.err))
        (line.find(": png: this host does not draw") != std::string::npos ? refusals : others).push_back(line);
    EXPECT_EQ(others, lines_of(on_linux.err));
    size_t draws = 0;   // script lines that draw
    for (const std::string& line : lines_of(read_file(script)))
        if (line.rfind("png ", 0) == 0) ++draws;
    EXPECT_EQ(refusals.size(), draws);
    EXPECT_EQ(on_windows.status, draws == 0 ? 0 : 1) << on_windows.err;

    for (const char* file : scenario.files) {
        SCOPED_TRACE(file);
        const std::string name = file;
        const std::string linux_text =
            name == "-" ? on_linux.out : without_cr(read_file(linux_dir / scenario.cwd / name));
        const std::string windows_text =
            name == "-" ? on_windows.out : without_cr(read_file(windows_dir / scenario.cwd / name));
        ASSERT_FALSE(linux_text.empty());
        if (name.size() > 4 && name.substr(name.size() - 4) == ".Trc") {
            EXPECT_EQ(trace_messages(windows_text), trace_messages(linux_text));
            continue;
        }
        std::vector<Json> linux_docs = json_documents(linux_text), windows_docs = json_documents(windows_text);
        ASSERT_EQ(windows_docs.size(), linux_docs.size());
        for (size_t i = 0; i < linux_docs.size(); ++i) {
            mask_view_addresses(linux_docs[i]);
            mask_view_addresses(windows_docs[i]);
            EXPECT_EQ(windows_docs[i], linux_docs[i])
                << "document " << i << " differs: " << Json::diff(linux_docs[i], windows_docs[i]).dump().substr(0, 2000);
        }
    }
    fs::remove_all(scratch);
}

std::vector<Case> all_cases()
{
    std::vector<Case> cases;
    for (const Scenario& s : kScenarios)
        for (const Arch& a : kArchs) cases.push_back({a, s});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Scenario, WineScenarios, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<Case>& c) {
                             return std::string(c.param.scenario.name) + "_" + c.param.arch.name;
                         });

}  // namespace
