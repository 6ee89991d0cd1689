// Fuzz target: the module loader on damaged module files.
//
// The input picks one of the built modules and a list of damages to a copy
// of its file: bytes of the ELF header that the platform's loader checks,
// the program header of the picture note, the picture note's header,
// directory, entries and pixel data, the Linkage record's numbers, the gauge
// header's version and name, the export names, the ImportTable's ids, and
// the file's length.  The copy is written to a file of its own, loaded,
// placed, run, clicked, drawn, removed and unloaded through the host.
//
// What must hold: a refused module gives one line that begins with the
// file's path; a loaded one runs; nothing crashes and nothing leaks.
//
// Damage that turns a module into a different well-formed one is left out:
// a gauge header that claims the other known version (the host would call
// its routines in the other form, which no host can detect), and pointers
// (a module's code and addresses are its own).
#include "tests/fuzz/bytes.h"
#include "tests/fuzz/module_image.h"
#include "tests/fuzz/scratch.h"

#include "host/core/host.h"
#include "host/core/pictures.h"
#include "host/draw/render.h"
#include "runtime/pictures.h"

#include <dirent.h>
#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Pristine {
    std::string      name;
    fuzz::ModuleImage image;
};

const std::vector<Pristine>& modules()
{
    static const std::vector<Pristine>* list = [] {
        auto* out = new std::vector<Pristine>;
        const std::string dir = fuzz::modules_dir();
        std::vector<std::string> names;
        if (DIR* d = opendir(dir.c_str())) {
            while (dirent* e = readdir(d)) {
                const std::string n = e->d_name;
                if (n.size() > 4 && n.compare(n.size() - 4, 4, ".gau") == 0) names.push_back(n.substr(0, n.size() - 4));
            }
            closedir(d);
        }
        std::sort(names.begin(), names.end());
        for (const std::string& n : names) {
            std::vector<uint8_t> bytes;
            Pristine p;
            p.name = n;
            if (!fuzz::read_bytes(dir + "/" + n + ".gau", bytes)) continue;
            const std::string bad = fuzz::map_module(std::move(bytes), p.image);
            if (!bad.empty()) {
                std::fprintf(stderr, "module_file: %s: %s\n", n.c_str(), bad.c_str());
                std::abort();
            }
            out->push_back(std::move(p));
        }
        if (out->empty()) {
            std::fprintf(stderr, "module_file: no modules in %s\n", dir.c_str());
            std::abort();
        }
        return out;
    }();
    return *list;
}

// ELF header bytes whose damage the platform's loader refuses cleanly:
// identification, type, machine, version, program header entry size.
constexpr size_t kElfHeaderBytes[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  16, 17, 18,
                                      19, 20, 21, 22, 23, 54, 55};

enum Damage : uint8_t {
    kElfHeader, kNoteProgramHeader, kNoteHeader, kDirectory, kEntry, kPixelByte,
    kLinkage, kGaugeVersion, kGaugeName, kExportName, kImportId, kTruncate, kDamageKinds
};

// A new value for the 32-bit word at `at`: set outright, or moved by a
// small signed amount.
void damage_word(fuzz::ModuleImage& m, fuzz::Bytes& in, size_t at)
{
    const bool set = in.u8() & 1;
    const uint32_t v = set ? in.u32() : m.u32(at) + static_cast<uint32_t>(static_cast<int8_t>(in.u8()));
    m.set_u32(at, v);
}

// One damage, its arguments read from the input in order.
void damage(fuzz::ModuleImage& m, fuzz::Bytes& in, size_t& length)
{
    switch (in.u8() % kDamageKinds) {
    case kElfHeader: {
        const size_t at = kElfHeaderBytes[in.u8() % std::size(kElfHeaderBytes)];
        m.bytes[at] = in.u8();
        break;
    }
    case kNoteProgramHeader: {
        // p_offset, p_vaddr, p_filesz or p_memsz moved by a signed amount.
        static constexpr size_t kFields[] = {offsetof(Elf64_Phdr, p_offset), offsetof(Elf64_Phdr, p_vaddr),
                                             offsetof(Elf64_Phdr, p_filesz), offsetof(Elf64_Phdr, p_memsz)};
        const size_t at = m.note_phdr + kFields[in.u8() % std::size(kFields)];
        const int64_t by = in.i32();
        m.set_u64(at, m.u64(at) + static_cast<uint64_t>(by));
        break;
    }
    case kNoteHeader:   // namesz, descsz, type and the name's words
        damage_word(m, in, m.picture_note + 4 * (in.u8() % 6));
        break;
    case kDirectory:    // magic, format, count, reserved
        damage_word(m, in, m.pictures + 4 * (in.u8() % 4));
        break;
    case kEntry: {      // id, width, height, depth, offset, size
        const uint32_t count = m.picture_count();
        if (count == 0) break;
        const size_t entry = fuzz::picture_entry(m, in.u16() % count);
        const size_t at = entry + 4 * (in.u8() % 6);
        if (at + 4 > m.pictures + m.pictures_size) break;
        damage_word(m, in, at);
        break;
    }
    case kPixelByte: {
        if (m.pictures_size == 0) break;
        const size_t at = m.pictures + in.u32() % m.pictures_size;
        m.bytes[at] = in.u8();
        break;
    }
    case kLinkage: {
        static constexpr size_t kFields[] = {offsetof(ModuleLinkage, module_id), offsetof(ModuleLinkage, module_flags),
                                             offsetof(ModuleLinkage, module_status),
                                             offsetof(ModuleLinkage, module_version)};
        const size_t at = m.linkage + kFields[in.u8() % std::size(kFields)];
        m.set_u32(at, in.u32());
        break;
    }
    case kGaugeVersion: {
        const size_t at = m.gauge_header + offsetof(GaugeHeader, header_version);
        const uint32_t own = m.u32(at);
        uint32_t v = in.u32();
        if ((v == GAUGE_HEADER_VERSION_DECL || v == GAUGE_HEADER_VERSION_ROUTINE) && v != own) ++v;
        m.set_u32(at, v);
        break;
    }
    case kGaugeName: {
        if (m.gauge_name_size == 0) break;
        const size_t at = m.gauge_name + in.u8() % m.gauge_name_size;
        m.bytes[at] = in.u8();
        break;
    }
    case kExportName: {
        const bool linkage = in.u8() & 1;
        const size_t at = (linkage ? m.linkage_name : m.import_name) + in.u8() % (linkage ? 7 : 11);
        m.bytes[at] = in.u8();
        break;
    }
    case kImportId: {
        // The host reads the table as far as its symbol's size.  A build
        // that pads every variable with a guard zone (the address sanitizer
        // of clang) counts the zone in that size, so there the end entry is
        // left alone: the host would read the guard zone for entries.
        const bool padded = m.import_table_size > sizeof(ImportTableRecord);
        const size_t entry = padded ? 0 : in.u8() & 1;
        const size_t at = m.import_table + entry * sizeof(ImportEntry) + offsetof(ImportEntry, id);
        m.set_u32(at, in.u32());
        break;
    }
    case kTruncate:
        length = std::min<size_t>(length, in.u32() % (m.bytes.size() + 1));
        break;
    default:
        break;
    }
}

// A note moved wholly into another loaded segment than its own is put back.
// The host reads a note anywhere inside the module's loaded memory, which
// does no harm; but in the fuzz build that memory holds the module's
// variables with the sanitizer's guard zones between them, and reading
// those is reported.  A note moved within its own segment (headers and
// tables, no variables) or out of the loaded memory altogether is kept.
void keep_note_off_variables(fuzz::ModuleImage& m, const fuzz::ModuleImage& pristine)
{
    const size_t vaddr_at = m.note_phdr + offsetof(Elf64_Phdr, p_vaddr);
    const size_t memsz_at = m.note_phdr + offsetof(Elf64_Phdr, p_memsz);
    const uint64_t vaddr = m.u64(vaddr_at), memsz = m.u64(memsz_at);
    const uint64_t own = pristine.u64(vaddr_at);
    for (const fuzz::ModuleImage::Segment& load : pristine.loads) {
        const bool holds_own = own >= load.vaddr && own - load.vaddr < load.memsz;
        const bool holds_moved = vaddr >= load.vaddr && memsz <= load.memsz && vaddr - load.vaddr <= load.memsz - memsz;
        if (holds_moved && !holds_own) {
            m.set_u64(vaddr_at, own);
            m.set_u64(memsz_at, pristine.u64(memsz_at));
        }
    }
}

// A one-line refusal that names the file first.
void expect_refusal_line(const std::string& message, const std::string& path)
{
    if (message.rfind(path + ": ", 0) != 0 || message.find('\n') != std::string::npos) {
        std::fprintf(stderr, "module_file: refusal does not name the file on one line: %s\n", message.c_str());
        std::abort();
    }
}

}  // namespace

// The address sanitizer keeps a record of every guarded global variable
// of every library loaded and never lets it go when the library unloads.
// This target loads a module anew for every input, so that record alone
// grew by about 20 MB a minute (a long run climbed from 400 MB to 1.2 GB).
// Here global variables go unguarded; the heap, the stack and the mapped
// module, where a damaged file is read, are still checked, and the other
// targets and the sanitizer build guard globals as ever.
extern "C" const char* __asan_default_options() { return "report_globals=0"; }

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::scratch_dir();
    modules();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::scratch_dir();
    fuzz::Bytes in(data, size);
    const Pristine& pristine = modules()[in.u8() % modules().size()];
    fuzz::ModuleImage m = pristine.image;
    size_t length = m.bytes.size();
    for (int n = 0; n < 32 && !in.empty(); ++n) damage(m, in, length);
    keep_note_off_variables(m, pristine.image);
    m.bytes.resize(length);

    // The picture note's descriptor as it now stands, decoded directly too:
    // the loader reaches it only when the rest of the file still loads.
    std::vector<std::string> warnings;
    if (m.pictures < m.bytes.size()) {
        const size_t avail = std::min(m.pictures_size, m.bytes.size() - m.pictures);
        (void)panel::decode_pictures(m.bytes.data() + m.pictures, avail, warnings);
    }

    // The input itself as one bitmap resource of a Windows module (the
    // Windows host decodes its resources with the same code).
    panel::Picture bitmap;
    (void)panel::decode_bitmap(1, data, size, bitmap);

    // A file of its own for every attempt: the platform's loader knows a
    // library by its file.
    static unsigned counter = 0;
    const std::string name = "damaged" + std::to_string(++counter);
    const std::string path = fuzz::scratch_dir() + "/" + name + ".gau";
    if (!fuzz::write_bytes(path, m.bytes)) std::abort();

    {
        panel::Host host;
        host.modules_dir = fuzz::scratch_dir();
        warnings.clear();
        const std::string refused = panel::load_module(host, name, &warnings);
        if (std::getenv("FUZZ_VERBOSE") != nullptr) {
            std::fprintf(stderr, "%s: %s\n", pristine.name.c_str(), refused.empty() ? "loaded" : refused.c_str());
            for (const std::string& w : warnings) std::fprintf(stderr, "  %s\n", w.c_str());
        }
        for (const std::string& w : warnings) expect_refusal_line(w, path);
        if (!refused.empty()) {
            expect_refusal_line(refused, path);
        } else {
            panel::Module* module = panel::find_module(host, name);
            std::vector<std::string> names;
            for (size_t i = 0; i < 64 && module->linkage->gauges[i] != nullptr; ++i)
                if (const char* g = module->linkage->gauges[i]->gauge_name) names.emplace_back(g);
            for (const std::string& g : names) {
                const std::string failure = panel::place_gauge(host, name, g, "g");
                if (!failure.empty()) expect_refusal_line(failure, path);
                const HostGauge* placed = panel::find_gauge(host, "g");
                if (placed == nullptr) continue;
                panel::run_cycles(host, 2);
                (void)panel::click_gauge(host, "g", placed->size.width / 2, placed->size.height / 2, 1);
                panel::run_cycles(host, 2);
                if (placed->size.width > 0 && placed->size.height > 0) {
                    panel::Renderer renderer;
                    std::ostringstream reports;   // missing and misfit pictures, one line each
                    renderer.log = &reports;
                    panel::Canvas canvas;
                    panel::render_gauge(renderer, *placed, canvas);
                }
                (void)panel::remove_gauge(host, "g");
            }
            // A name the module does not hold is refused with the file's path.
            expect_refusal_line(panel::place_gauge(host, name, "no such gauge", "x"), path);
            if (!panel::unload_module(host, name).empty()) std::abort();
        }
    }
    unlink(path.c_str());
    return 0;
}
