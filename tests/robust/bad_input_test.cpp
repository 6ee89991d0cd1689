// The table of bad inputs in README-robustness.md, run row by row through
// the panelhost program: each row's message must appear on its own line and
// the program must end with the row's exit status.  Every row has a case
// here that makes its input, and every case has its row; each case is a
// test of its own, named after its row.
#include "tests/common/scratch_folder.h"
#include "tests/fuzz/module_image.h"
#include "tests/host/host_util.h"

#include "runtime/pictures.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <elf.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// Takes everything from the first backtick to the last, so backticks inside the message survive: a
// cell "`a `b` c`" gives "a `b` c". With no backtick, or just one, the two positions are equal and
// the result is empty, which as a pattern matches only an empty line.
std::string cell_code(const std::string& cell)
{
    const size_t a = cell.find('`'), b = cell.rfind('`');
    return a != std::string::npos && b > a ? cell.substr(a + 1, b - a - 1) : "";
}

// Strips spaces alone, not tabs. A cell of nothing but spaces has no first non-space, so it gives
// an empty string before the subtraction is reached.
std::string trim(const std::string& s)
{
    const size_t a = s.find_first_not_of(' '), b = s.find_last_not_of(' ');
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// The rows under "## What bad input gets", by their first column.
std::map<std::string, Row> readme_rows()
{
    // A README that cannot be opened makes the first getline fail and the map stay empty; the
    // table test below reports that rather than passing with no rows.
    std::ifstream in(ROBUSTNESS_README);
    std::map<std::string, Row> rows;
    std::string line;
    bool in_section = false;
    while (std::getline(in, line)) {
        // Another level-two heading ends the section. A "### " line does not begin with "## ", so
        // subsections stay inside. The heading is compared whole, so renaming it, or leaving a
        // space after it, empties the table.
        if (line.rfind("## ", 0) == 0) in_section = line == "## What bad input gets";
        // Drops text between tables and the header row. The dashes under the header are skipped
        // only when written without a space after the bar, as "|---|"; with a space they would
        // count as a row.
        if (!in_section || line.rfind("| ", 0) != 0 || line.rfind("| bad input", 0) == 0) continue;
        std::vector<std::string> cells;
        // The leading bar is cut first so that the first column becomes cell 0: "| a | b | `m` | 2
        // |" gives a, b, `m` and 2. The split knows no escapes, so a bar inside a cell would shift
        // the columns after it.
        std::stringstream split(line.substr(1));
        for (std::string c; std::getline(split, c, '|');) cells.push_back(trim(c));
        if (cells.size() < 4) continue;
        // The key is the first column as written, Markdown backticks included, and must equal a
        // key in cases() letter for letter. A later row with the same first column replaces the
        // earlier one. stoi reads leading digits and throws when the cell starts with no number.
        rows[cells[0]] = Row{cell_code(cells[2]), std::stoi(cells[3])};
    }
    return rows;
}

// The README's message as a pattern for one whole line.
std::regex message_pattern(const std::string& message)
{
    // Each placeholder ends in '>' and none begins with another, so the order in which they are
    // tried does not matter. File names stop at spaces and colons, which keeps them from
    // swallowing the rest of the message, while "<...>" may match any text, even none.
    static const std::map<std::string, std::string> kHoles = {
        {"<script>", R"([^ :]+\.scn)"}, {"<line>", "[0-9]+"}, {"<module>", R"([^ :]+\.gau)"},
        {"<file>", "[^ :]+"},           {"<n>", "-?[0-9]+"},  {"<...>", ".*"},
    };
    // Builds the pattern left to right. As an example, "<script>:<line>: bad" becomes "[^
    // :]+\.scn:[0-9]+: bad". After a placeholder the loop starts again at the new position, so two
    // placeholders may stand side by side.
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
        // Characters with a meaning in a regular expression are escaped, so a message's "(x)"
        // matches only those brackets and its "." only a dot, not any character.
        if (std::string(R"(\^$.|?*+()[]{}/)").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return std::regex(out);
}

// regex_match must cover the whole line, so a message with extra text before or after it does not
// count, and neither does one broken over two lines.
bool has_line(const std::string& text, const std::regex& pattern)
{
    std::stringstream lines(text);
    for (std::string l; std::getline(lines, l);)
        if (std::regex_match(l, pattern)) return true;
    return false;
}

// The named-block prefix every case runs under: this process's own.
const std::string& block_prefix()
{
    // A prefix already set around the test run is kept in front, and the process id keeps test
    // processes running side by side apart: with "ci-" outside and id 1234 the blocks begin with
    // "ci-bad-input-1234-". The string is built on the first call and stays the same afterwards.
    const char* outer = std::getenv("PANEL_SHM_PREFIX");
    static const std::string prefix =
        std::string(outer != nullptr ? outer : "") + "bad-input-" + std::to_string(getpid()) + "-";
    return prefix;
}

// On Linux, POSIX shared memory objects appear as files in /dev/shm, so a case can plant one with
// ordinary file calls.
std::string block_file(const std::string& name) { return "/dev/shm/" + block_prefix() + name; }

// The folder a case runs in, with a modules folder of its own, and what the
// case put under block names (held open by this process while the case
// runs, as another process would hold it).
struct Scratch {
    test::ScratchFolder dir;
    // Mutable, like the list below, because cases receive a const Scratch and still have to record
    // what they leave for the destructor.
    mutable std::vector<int>         held;
    mutable std::vector<std::string> planted;
    Scratch() = default;
    // A copy would close the same descriptors twice and delete the files under a case that is
    // still running.
    Scratch(const Scratch&) = delete;
    ~Scratch()
    {
        // Closing the descriptors also lets go of the flocks and marks taken through them.
        for (int fd : held) close(fd);
        // remove() takes a symbolic link itself, not its target, and a folder only when it is
        // empty.
        for (const auto& p : planted) std::remove(p.c_str());   // a file, a link or a folder
        // And whatever the host left beside what was planted (a lock object).
        for (const auto& e : std::filesystem::directory_iterator("/dev/shm"))
            if (e.path().filename().string().rfind(block_prefix(), 0) == 0) unlink(e.path().c_str());
    }
    // The folder is not made here. The test looks whether it exists to choose the --modules
    // argument, so a case that creates it must put into it the modules it wants found.
    std::string modules() const { return dir.path() + "/modules"; }

    // A plain object of `bytes` bytes with `mode` under block name `name`,
    // held with the flock `lock` (LOCK_SH as a live holder, LOCK_EX as a
    // holder of a lock object that never lets go; 0: not held), of user
    // `owner` (another user's needs root).
    void plant_block(const std::string& name, uint32_t bytes, mode_t mode, int lock, uid_t owner = geteuid()) const
    {
        const std::string path = block_file(name);
        // O_EXCL makes a leftover object of the same name a failure instead of reusing it.
        // O_CLOEXEC keeps the host from inheriting the descriptor, which would share its lock and
        // keep it beyond this process's close.
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0) << path;
        // Recorded before the remaining checks, since a failed ASSERT returns from this method at
        // once and the object must still be removed.
        planted.push_back(path);
        ASSERT_EQ(ftruncate(fd, bytes), 0);
        // The mode given to open() is cut by the umask, so 0666 would usually come out narrower;
        // fchmod sets exactly what the case asks for.
        ASSERT_EQ(fchmod(fd, mode), 0);
        if (owner != geteuid()) {
            // A group of -1 leaves the group unchanged.
            ASSERT_EQ(fchown(fd, owner, static_cast<gid_t>(-1)), 0);
        }
        if (lock != 0) {
            // The lock belongs to this open of the file, so the host, opening the same name for
            // itself, meets it as another holder's lock.
            ASSERT_EQ(flock(fd, lock), 0);
        }
        // Kept open until the Scratch goes, because closing it would release the lock. It is also
        // what hold_as_a_host() marks, so that call has to follow this one.
        held.push_back(fd);
    }

    // Marks the block planted last as a panel host's holder marks it: a
    // read lock of its open file description on the byte at this process's
    // id, beside the flock.
    void hold_as_a_host() const
    {
        ASSERT_FALSE(held.empty());
        // Zeroed because locks of an open file description require l_pid to be 0; fcntl refuses
        // the request otherwise.
        struct flock mark {};
        mark.l_type = F_RDLCK;
        mark.l_whence = SEEK_SET;
        // The byte need not exist: process 5000 locks byte 5000 even in an object of 1023 bytes,
        // since record locks may lie beyond the end of a file.
        mark.l_start = getpid();
        mark.l_len = 1;
        ASSERT_EQ(fcntl(held.back(), F_OFD_SETLK, &mark), 0);
    }

    // A copy of a built module, damaged by `damage`, as modules/NAME.gau.
    void damaged(const std::string& module, const std::function<void(fuzz::ModuleImage&)>& damage,
                 const std::string& name = "") const
    {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(fuzz::read_bytes(std::string(PANEL_MODULES_DIR) + "/" + module + ".gau", bytes));
        fuzz::ModuleImage m;
        // map_module reports trouble as text, so an empty string means the offsets in the image
        // are ready for the damage function to use.
        ASSERT_EQ(fuzz::map_module(std::move(bytes), m), "");
        // The damage is done to the bytes in memory, and the built module stays untouched. An
        // ASSERT failing inside the function leaves only that function: the test is marked failed,
        // yet the copy is still written and the host still runs.
        damage(m);
        std::filesystem::create_directories(modules());
        ASSERT_TRUE(fuzz::write_bytes(modules() + "/" + (name.empty() ? module : name) + ".gau", m.bytes));
    }
};

// The cases below fill these fields by position, so a new field belongs at the end, or every
// initializer that reaches past it has to change.
struct Case {
    // The script to run (run with --modules of the scratch folder), or, when
    // `args` is set, the command line instead.
    std::string                                 script;
    std::vector<std::string>                    args;
    // Runs before the script is written and before the modules folder is looked for. Null when the
    // case needs nothing beyond its script or arguments.
    std::function<void(const Scratch&)>         prepare;
    // Pasted unquoted into a shell command, so it must be valid shell redirection.
    std::string                                 stdout_to;             // a redirection of standard output: ">/dev/full", ">&-"
    bool                                        needs_root = false;    // makes another user's file
    // The host then sees a fresh /dev/shm of its own, so nothing planted by `prepare` would be
    // visible to it. This command line also replaces the redirecting one, so `stdout_to` has no
    // effect together with it.
    bool                                        shm_full = false;      // run with the shared memory folder full (root)
    // The Scratch destructor sweeps names under the process's own prefix, not under this one.
    std::string                                 shm_prefix;            // PANEL_SHM_PREFIX, when not the process's own
};

using Damage = std::function<void(fuzz::ModuleImage&)>;

Case damaged_load(const Damage& damage)
{
    // The damage is captured by value because the lambda lives on in the table after this call has
    // returned. The damaged copy keeps the module's name, so the script loads it in place of the
    // built one.
    return {"load corvan_temp1\n", {}, [damage](const Scratch& s) { s.damaged("corvan_temp1", damage); }};
}

// The server's load with something already under the SystemsBlock's name.
Case server_load(const std::function<void(const Scratch&)>& prepare, bool needs_root = false)
{
    return {"load hubserv\n", {}, prepare, "", needs_root};
}

// A user other than this one, for files planted as another user's.
constexpr uid_t kOtherUser = 65534;

// A symbol's type in its Elf64_Sym's st_info, its binding kept.
void set_symbol_type(fuzz::ModuleImage& m, size_t symbol, unsigned type)
{
    // `symbol` is the byte offset of the symbol's entry in the file, not its index. The high four
    // bits of st_info are the binding and the low four the type: a global object 0x11 becomes 0x12
    // as a function and 0x10 with no type.
    uint8_t& info = m.bytes[symbol + offsetof(Elf64_Sym, st_info)];
    info = static_cast<uint8_t>(ELF64_ST_INFO(ELF64_ST_BIND(info), type));
}

// A script that plays FEED (f.csv) with MAP (f.map).
Case feed_case(const std::string& feed, const std::string& map = "time sim_time_s\nias_kt 61\n")
{
    // The relative names work because the host is started in the scratch folder. Both texts are
    // captured by value, as the lambda outlives the arguments.
    return {"feed f.csv map f.map\n", {}, [feed, map](const Scratch& s) {
                s.dir.write("f.csv", feed);
                s.dir.write("f.map", map);
            }};
}

// The live feed's port of the port-in-use row, held by this process from
// the case's preparation to its end.
constexpr int kTakenFeedPort = 18437;

void take_feed_port()
{
    // The socket is opened on the first call and stays open until this process ends; later calls
    // do nothing. A failed socket() shows up as a failed bind, which is reported.
    static const int fd = [] {
        const int s = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(kTakenFeedPort);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A port some other program holds is in use as well.
        if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 && errno != EADDRINUSE)
            ADD_FAILURE() << "cannot take udp port " << kTakenFeedPort << ": " << std::strerror(errno);
        return s;
    }();
    (void)fd;
}

// Built on first use, so it is ready whenever gtest asks for the test parameters, and it is not
// changed afterwards. Keys repeat the README's first column exactly. If a key were entered twice,
// the map would silently keep the first entry and drop the second.
const std::map<std::string, Case>& cases()
{
    static const std::map<std::string, Case> all = {
        {"unknown subcommand", {"", {"frobnicate"}, nullptr}},
        {"help asked for", {"", {"help"}, nullptr}},
        {"unexpected argument", {"", {"run", "s.scn", "--fast"}, nullptr}},
        {"run without a script", {"", {"run", "--modules", "modules"}, nullptr}},
        {"modules option without its folder", {"", {"run", "s.scn", "--modules"}, nullptr}},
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
              // The folder has to exist before the file is written, and its presence makes the
              // host look here for modules.
              std::filesystem::create_directories(s.modules());
              s.dir.write("modules/text.gau", "not a library\n");
          }}},
        {"module file cut short", damaged_load([](fuzz::ModuleImage& m) { m.bytes.resize(1000); })},
        {"loader's reason with a line break", damaged_load([](fuzz::ModuleImage& m) {
             // The C library's name among the module's needed libraries.
             const std::string needed("libc.so.6", sizeof "libc.so.6");
             // The search includes the string's closing NUL (sizeof counts it, giving ten bytes),
             // so it finds a whole name and not the start of a longer one.
             const auto at = std::search(m.bytes.begin(), m.bytes.end(), needed.begin(), needed.end());
             ASSERT_NE(at, m.bytes.end());
             // Index 7 is the second dot, so the name becomes "libc.so", a line break and "6". No
             // such library is found, and the loader's reason quotes the name with its break,
             // while the host's message has to stay on one line.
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
             // Raised from the value found rather than set, so it is sure to differ from what the
             // module was built with.
             m.set_u32(width, m.u32(width) + 1);
         })},
        {"damaged picture directory", damaged_load([](fuzz::ModuleImage& m) {
             m.set_u32(m.pictures + offsetof(PictureDirectory, count), 100000);
         })},
        {"picture note outside the module", damaged_load([](fuzz::ModuleImage& m) {
             const size_t vaddr = m.note_phdr + offsetof(Elf64_Phdr, p_vaddr);
             // Moves the address up by 256 MiB: 0x400 would become 0x10000400.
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
        {"script that is not a plain file", {"", {"run", "/dev/zero"}, nullptr}},
        {"script that is a folder", {"", {"run", "scenarios"}, [](const Scratch& s) {
             std::filesystem::create_directories(s.dir.path() + "/scenarios");
         }}},
        {"panel file line with a NUL byte", {"panel p.panel\n", {}, [](const Scratch& s) {
             // The length is given because a plain literal would end at the NUL: 14 bytes for the
             // first line and 7 for "frob", the NUL, "x" and the line break make 21. Change the
             // text and the count must follow.
             s.dir.write("p.panel", std::string("panel 100 100\nfrob\0x\n", 21));
         }}},
        {"script too large",
         {"", {"run", "big.scn"}, [](const Scratch& s) { s.dir.write("big.scn", std::string(5 << 20, '#')); }}},
        {"cycle count beyond the limit", {"cycle 1000001\n", {}, nullptr}},
        {"hold count beyond the limit", {"click nobody 1 1 hold 1000001\n", {}, nullptr}},
        {"panel file that is not a plain file", {"panel /dev/zero\n", {}, nullptr}},
        {"module file that is not a plain file",
         {"load x\n", {}, [](const Scratch& s) {
              std::filesystem::create_directories(s.modules());
              // Opening a FIFO for reading normally waits for a writer, and none comes here, so a
              // host that simply opened the file would hang until the time limit.
              ASSERT_EQ(mkfifo((s.modules() + "/x.gau").c_str(), 0600), 0);
          }}},
        {"`Linkage` exported as a function", damaged_load([](fuzz::ModuleImage& m) {
             set_symbol_type(m, m.linkage_symbol, STT_FUNC);
         })},
        {"`Linkage` export of no type", damaged_load([](fuzz::ModuleImage& m) {
             set_symbol_type(m, m.linkage_symbol, STT_NOTYPE);
         })},
        {"`Linkage` larger than the module", damaged_load([](fuzz::ModuleImage& m) {
             m.set_u64(m.linkage_symbol + offsetof(Elf64_Sym, st_size), uint64_t(1) << 30);
         })},
        {"misaligned `Linkage`", damaged_load([](fuzz::ModuleImage& m) {
             const size_t value = m.linkage_symbol + offsetof(Elf64_Sym, st_value);
             // One more than an aligned address is odd: 0x3000 becomes 0x3001.
             m.set_u64(value, m.u64(value) + 1);
         })},
        {"read-only `ImportTable`", damaged_load([](fuzz::ModuleImage& m) {
             // Into the first loaded segment, which holds the headers and is
             // mapped read-only.
             ASSERT_FALSE(m.loads.empty());
             // An ELF64 header is 64 bytes long, so the address falls just behind it, still inside
             // that segment.
             m.set_u64(m.import_symbol + offsetof(Elf64_Sym, st_value), m.loads[0].vaddr + 64);
         })},
        {"dump to a full disk", {"dump /dev/full\n", {}, nullptr}},
        {"dump to a failing standard output", {"dump\n", {}, nullptr, ">/dev/full"}},
        // Closed, the first descriptor the host opens (the server's block)
        // would take its number, and the dump would be written there.
        {"dump to a closed standard output", {"load hubserv\ndump\n", {}, nullptr, ">&-"}},
        {"picture to a full disk", {"place corvan_temp1 \"corvan_temp1\"\ncycle\npng /dev/full corvan_temp1\n", {}, nullptr}},
        {"render: picture to a full disk",
         {"", {"render", "p.panel", "-o", "/dev/full", "--modules", PANEL_MODULES_DIR}, [](const Scratch& s) {
              s.dir.write("p.panel", "panel 200 200\ngauge corvan_temp1 \"corvan_temp1\" at 0 0\n");
          }}},
        {"gauge id with a NUL byte", {std::string("click a\0b 1 1\n", 14), {}, nullptr}},
        {"gauge id of 200 KB", {"click " + std::string(200000, 'g') + " 1 1\n", {}, nullptr}},
        {"SystemsBlock lock held by another process", server_load([](const Scratch& s) {
             // The exclusive lock lasts until the Scratch is destroyed, after the host has ended,
             // so waiting cannot gain the host the lock.
             s.plant_block("KeloV600.lock", 0, 0600, LOCK_EX);
         })},
        {"SystemsBlock that others may open",
         server_load([](const Scratch& s) { s.plant_block("KeloV600", 1023, 0666, LOCK_SH); })},
        {"SystemsBlock too small", server_load([](const Scratch& s) { s.plant_block("KeloV600", 16, 0600, LOCK_SH); })},
        {"symbolic link under the SystemsBlock's name", server_load([](const Scratch& s) {
             const std::string path = block_file("KeloV600");
             // The link's target is never created. There is no descriptor to hold, so this case
             // bypasses plant_block and has to add the path to `planted` itself.
             ASSERT_EQ(symlink((s.dir.path() + "/elsewhere").c_str(), path.c_str()), 0);
             s.planted.push_back(path);
         })},
        {"SystemsBlock lock object others may open",
         server_load([](const Scratch& s) { s.plant_block("KeloV600.lock", 0, 0666, 0); })},
        {"stale SystemsBlock of another user", server_load([](const Scratch& s) {
             // Lock 0 means nobody holds the block, which is what makes it stale; the trailing
             // `true` skips the case unless root runs it, since changing an owner needs root.
             s.plant_block("KeloV600", 1023, 0600, 0, kOtherUser);
         }, true)},
        {"SystemsBlock lock object of another user", server_load([](const Scratch& s) {
             s.plant_block("KeloV600.lock", 0, 0600, 0, kOtherUser);
         }, true)},
        {"something else under the SystemsBlock's name", server_load([](const Scratch& s) {
             const std::string path = block_file("KeloV600");
             ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
             s.planted.push_back(path);
         })},
        {"shared memory full", {"load hubserv\n", {}, nullptr, "", true, true}},
        {"block name prefix with a slash", {"load hubserv\n", {}, nullptr, "", false, false, "panels/left-"}},
        {"block name prefix too long", {"load hubserv\n", {}, nullptr, "", false, false, std::string(300, 'p')}},
        {"SystemsBlock another host holds", server_load([](const Scratch& s) {
             s.plant_block("KeloV600", 1023, 0600, LOCK_SH);
             // Must come after plant_block, as it marks the descriptor added last. With the shared
             // flock alone the block has a holder, but not one that carries a host's mark.
             s.hold_as_a_host();
         })},
        {"render: malformed variable", {"", {"render", "p.panel", "--var", "144", "-o", "x.png"}, nullptr}},
        {"render: panel file that is not a plain file", {"", {"render", "/dev/zero", "-o", "x.png"}, nullptr}},
        {"render: cycle count beyond the limit",
         {"", {"render", "p.panel", "--cycles", "1000001", "-o", "x.png"}, nullptr}},
        {"render: panel file that cannot be read", {"", {"render", "missing.panel", "-o", "x.png"}, nullptr}},
        {"feed that is not comma-separated values", feed_case("this is not a feed\nat all\n")},
        {"feed that is not text", feed_case(std::string("\x1f\x8b\x08\0\0", 5))},
        {"feed value that is not a number", feed_case("sim_time_s,ias_kt\n0,100\n0.05,fast\n")},
        {"feed header without the map's columns",
         feed_case("sim_time_s,ias_kt\n0,100\n", "time sim_time_s\nias_kt 61\nvsi_fpm 65\n")},
        {"map line that is not a map line", feed_case("sim_time_s,ias_kt\n0,100\n", "time sim_time_s\nias_kt 61 fast\n")},
        {"map token no gauge reads", feed_case("sim_time_s,ias_kt\n0,100\n")},
        {"serve: live feed port in use",
         {"", {"serve", "p.panel", "--port", "0", "--feed", "udp:" + std::to_string(kTakenFeedPort), "--map", "f.map"},
          [](const Scratch& s) {
              s.dir.write("p.panel", "panel 100 100\n");
              s.dir.write("f.map", "columns t,ias\nias 61\n");
              take_feed_port();
          }}},
        {"film: feed that cannot be read",
         {"", {"film", "p.panel", "--feed", "missing.csv", "--map", "f.map", "-o", "f.webm"}, [](const Scratch& s) {
              s.dir.write("p.panel", "panel 100 100\n");
              s.dir.write("f.map", "time sim_time_s\nias_kt 61\n");
          }}},
        {"feed that is not a plain file", {"feed f.csv map f.map\n", {}, [](const Scratch& s) {
             // The map is valid, so the feed is the one thing wrong and the message can only be
             // about it.
             s.dir.write("f.map", "time sim_time_s\nias_kt 61\n");
             ASSERT_EQ(mkfifo((s.dir.path() + "/f.csv").c_str(), 0600), 0);
         }}},
        {"feed that is a folder", {"feed f.csv map f.map\n", {}, [](const Scratch& s) {
             s.dir.write("f.map", "time sim_time_s\nias_kt 61\n");
             std::filesystem::create_directories(s.dir.path() + "/f.csv");
         }}},
        {"feed that is a device", {"feed /dev/zero map f.map\n", {}, [](const Scratch& s) {
             s.dir.write("f.map", "time sim_time_s\nias_kt 61\n");
         }}},
        {"map file that is not a plain file", {"feed f.csv map f.map\n", {}, [](const Scratch& s) {
             s.dir.write("f.csv", "sim_time_s,ias_kt\n0,100\n");
             ASSERT_EQ(mkfifo((s.dir.path() + "/f.map").c_str(), 0600), 0);
         }}},
        {"map file that is a device", {"feed f.csv map /dev/zero\n", {}, [](const Scratch& s) {
             s.dir.write("f.csv", "sim_time_s,ias_kt\n0,100\n");
         }}},
        {"map file too large", feed_case("sim_time_s,ias_kt\n0,100\n", "time sim_time_s\nias_kt 61\n" + std::string(2 << 20, '#'))},
        {"map column name of 200 KB", feed_case("sim_time_s,ias_kt\n0,100\n", "time sim_time_s\n" + std::string(200000, 'g') + " 61\n")},
        {"feed value of 200 KB", feed_case("sim_time_s,ias_kt\n0," + std::string(200000, 'x') + "\n")},
        {"feed stretch beyond the cycle limit", feed_case("sim_time_s,ias_kt\n0,100\n1e100,101\n")},
        {"module's gauge name with a control character",
         {"place corvan_temp1 \"x\"\n", {}, [](const Scratch& s) {
              s.damaged("corvan_temp1", [](fuzz::ModuleImage& m) {
                  // Makes sure index 6 lies within the name, so that the byte changed next belongs
                  // to it and not to whatever follows.
                  ASSERT_GT(m.gauge_name_size, 6u);
                  m.bytes[m.gauge_name + 6] = '\x01';
              });
          }}},
        {"render: no picture file", {"", {"render", "p.panel"}, nullptr}},
        {"describe: no module named", {"", {"describe"}, nullptr}},
        {"help: failing standard output", {"", {"help"}, nullptr, ">/dev/full"}},
        {"describe: failing standard output", {"", {"describe", "--all", "--modules", PANEL_MODULES_DIR}, nullptr, ">/dev/full"}},
    };
    return all;
}

// Compares the two key sets in both directions, so neither a documented row without a case nor a
// case without documentation goes unnoticed.
TEST(BadInput, EveryRowOfTheReadmeTableHasItsCase)
{
    const std::map<std::string, Row> rows = readme_rows();
    ASSERT_FALSE(rows.empty()) << "no table under \"## What bad input gets\" in " << ROBUSTNESS_README;
    for (const auto& [key, row] : rows) EXPECT_TRUE(cases().count(key)) << "no case makes the row \"" << key << "\"";
    for (const auto& [key, c] : cases()) EXPECT_TRUE(rows.count(key)) << "the README table has no row \"" << key << "\"";
}

// The parameter is the row's key, not the Case itself; the test looks the case up, and the key
// also serves to name the test.
class BadInputRow : public ::testing::TestWithParam<std::string> {};

TEST_P(BadInputRow, GivesItsMessageAndExitStatus)
{
    const std::string& key = GetParam();
    const Case& c = cases().at(key);
    const std::map<std::string, Row> rows = readme_rows();
    const auto row = rows.find(key);
    ASSERT_NE(row, rows.end()) << "the README table has no row \"" << key << "\"";
    // Skips before the Scratch exists, so nothing is planted by a case that will not run.
    if (c.needs_root && geteuid() != 0) GTEST_SKIP() << "only root can plant another user's file";
    // Has to outlive the host's run: its destructor releases the locks and removes the files the
    // case depends on.
    Scratch s;
    if (c.prepare) c.prepare(s);
    std::vector<std::string> args = c.args;
    // An empty argument list is the sign of a script case, so a case of its own command line must
    // give at least one argument.
    if (args.empty()) {
        s.dir.write("s.scn", c.script);
        // Asked only after `prepare` has run, since that is what creates the folder. Without it
        // the host gets the built modules.
        const bool own_modules = std::filesystem::exists(s.modules());
        args = {"run", "s.scn", "--modules", own_modules ? s.modules() : PANEL_MODULES_DIR};
    }
    // Bounded: a case that hangs the host fails instead of hanging the test.
    std::vector<std::string> full = {"/usr/bin/timeout", "60", PANELHOST_PATH};
    // The shell is needed for the redirection alone. The host's path becomes $0 and the arguments
    // added below become "$@", so they need no quoting, and exec lets the host's status come
    // through unchanged.
    if (!c.stdout_to.empty())
        full = {"/bin/sh", "-c", "exec /usr/bin/timeout 60 \"$0\" \"$@\" " + c.stdout_to, PANELHOST_PATH};
    // In a mount namespace of its own, over a shared memory folder of two
    // pages that a neighbour has filled.
    if (c.shm_full)
        full = {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                "mount -t tmpfs -o size=8k tmpfs /dev/shm && head -c 8192 /dev/zero >/dev/shm/filler 2>/dev/null;"
                " exec /usr/bin/timeout 60 \"$0\" \"$@\"",
                PANELHOST_PATH};
    // Added last in all three forms, where they become the host's own arguments either directly or
    // through the shell's "$@".
    full.insert(full.end(), args.begin(), args.end());
    const test::Run r =
        test::run(full, s.dir.path(), {{"PANEL_SHM_PREFIX", c.shm_prefix.empty() ? block_prefix() : c.shm_prefix}});
    // When the time runs out, timeout ends with status 124, which shows here as a mismatch, with
    // the host's error output beside it.
    EXPECT_EQ(r.status, row->second.status) << r.err;
    // A run that succeeds may give its message on either stream, as help does on standard output.
    // A run that fails must give it on standard error, so text on standard output does not count.
    const std::string said = r.status == 0 ? r.err + r.out : r.err;
    EXPECT_TRUE(has_line(said, message_pattern(row->second.message)))
        << "expected a line \"" << row->second.message << "\" in:\n" << said;
}

// The keys come out in the map's sorted order, not the order of the table above.
std::vector<std::string> case_keys()
{
    std::vector<std::string> keys;
    for (const auto& [key, c] : cases()) keys.push_back(key);
    return keys;
}

// The row's first column as a test name: letters and digits, the rest '_'.
std::string row_test_name(const ::testing::TestParamInfo<std::string>& info)
{
    // gtest wants names of letters, digits and underscores, each used once. A run of other
    // characters becomes one '_', and none is put at the start: "no `Linkage` export" becomes
    // "no_Linkage_export". Two rows that differ only in punctuation would get the same name, so
    // their wording must differ in more than that.
    std::string name;
    for (char ch : info.param) {
        // isalnum is undefined for negative values, which a plain char can have for bytes beyond
        // ASCII; hence the cast.
        if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
        else if (!name.empty() && name.back() != '_') name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

// A single row can be run by its full name, such as
// Readme/BadInputRow.GivesItsMessageAndExitStatus/token_0.
INSTANTIATE_TEST_SUITE_P(Readme, BadInputRow, ::testing::ValuesIn(case_keys()), row_test_name);

}  // namespace
