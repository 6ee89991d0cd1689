// Module files on this platform: ELF shared objects opened with the
// dynamic loader, their exports looked up in their own symbol table, and
// the picture note found among the program headers of the loaded object.
#include "host/core/module_file.h"
#include "host/core/pictures.h"

#include "runtime/pictures.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace panel {

namespace {

// The platform loader's reason as part of a one-line message: it may quote
// names out of the file, and those may hold any byte.  Control characters
// show as '?'.
std::string one_line(const char* text)
{
    std::string line(text);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return line;
}

// The platform's loader maps a library's segments straight from its file and
// faults on the first touch of a page past the end of a file that was cut
// short, taking the whole process with it.  A file of this platform's object
// kind whose segments need more bytes than it has is refused here instead,
// with the reason; "" when the file is whole or of another kind, which the
// loader itself then judges.
std::string cut_short_reason(const std::string& path, uint64_t file_size)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "";
    ElfW(Ehdr) header{};
    std::string problem;
    const bool native = std::fread(&header, sizeof header, 1, f) == 1 &&
                        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                        header.e_ident[EI_CLASS] == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) &&
                        header.e_phentsize == sizeof(ElfW(Phdr));
    for (unsigned i = 0; native && problem.empty() && i < header.e_phnum; ++i) {
        ElfW(Phdr) ph{};
        if (std::fseek(f, static_cast<long>(header.e_phoff + uint64_t(i) * sizeof ph), SEEK_SET) != 0 ||
            std::fread(&ph, sizeof ph, 1, f) != 1)
            break;   // the loader reports unreadable program headers itself
        if (ph.p_type == PT_LOAD && (ph.p_offset > file_size || ph.p_filesz > file_size - ph.p_offset))
            problem = "cut short: " + std::to_string(file_size) + " bytes, its segments need " +
                      std::to_string(uint64_t(ph.p_offset) + ph.p_filesz);
    }
    std::fclose(f);
    return problem;
}

uint32_t read_u32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct NoteSearch {
    uintptr_t      address = 0;      // an address inside the wanted object
    const uint8_t* desc    = nullptr;
    size_t         size    = 0;
    bool           found_object = false;
    bool           misplaced_note = false;   // a note segment outside the loaded memory, not read
};

size_t align4(size_t n) { return (n + 3) & ~size_t(3); }

// Looks through one PT_NOTE segment for the picture note.
bool find_in_segment(const uint8_t* p, size_t length, NoteSearch& search)
{
    static constexpr char kName[] = PICTURE_NOTE_NAME;
    size_t at = 0;
    while (length - at >= 12) {
        const uint32_t namesz = read_u32(p + at), descsz = read_u32(p + at + 4), type = read_u32(p + at + 8);
        const size_t name_at = at + 12;
        if (align4(namesz) > length - name_at) return false;
        const size_t desc_at = name_at + align4(namesz);
        if (descsz > length - desc_at) return false;
        if (type == PICTURE_NOTE_TYPE && namesz == sizeof kName &&
            std::memcmp(p + name_at, kName, sizeof kName) == 0) {
            search.desc = p + desc_at;
            search.size = descsz;
            return true;
        }
        at = desc_at + align4(descsz);
        if (at > length) return false;
    }
    return false;
}

// Whether a segment lies wholly inside one readable loaded segment of its
// object: only those bytes are mapped.  A damaged program header may point
// a note anywhere.
bool inside_readable_load(const struct dl_phdr_info& info, const ElfW(Phdr)& segment)
{
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& load = info.dlpi_phdr[i];
        if (load.p_type != PT_LOAD || (load.p_flags & PF_R) == 0) continue;
        if (segment.p_vaddr >= load.p_vaddr && segment.p_memsz <= load.p_memsz &&
            segment.p_vaddr - load.p_vaddr <= load.p_memsz - segment.p_memsz)
            return true;
    }
    return false;
}

int visit_object(struct dl_phdr_info* info, size_t, void* data)
{
    auto& search = *static_cast<NoteSearch*>(data);
    bool holds = false;
    for (int i = 0; i < info->dlpi_phnum && !holds; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
        holds = ph.p_type == PT_LOAD && search.address >= start && search.address - start < ph.p_memsz;
    }
    if (!holds) return 0;
    search.found_object = true;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_NOTE) continue;
        if (!inside_readable_load(*info, ph)) {
            search.misplaced_note = true;
            continue;
        }
        const auto* segment = reinterpret_cast<const uint8_t*>(info->dlpi_addr + ph.p_vaddr);
        if (find_in_segment(segment, ph.p_memsz, search)) break;
    }
    return 1;   // the object is found: stop
}

// Where an export's bytes lie among the loaded segments of its object.
struct PlacementSearch {
    const struct link_map* object;
    uintptr_t              start;
    size_t                 size;
    bool                   readable, writable;
};

int find_placement(struct dl_phdr_info* info, size_t, void* data)
{
    auto& search = *static_cast<PlacementSearch*>(data);
    if (info->dlpi_addr != search.object->l_addr || info->dlpi_name == nullptr || search.object->l_name == nullptr ||
        std::strcmp(info->dlpi_name, search.object->l_name) != 0)
        return 0;
    bool made_read_only = false;   // part of it is remapped read-only once relocated
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        const uintptr_t from = info->dlpi_addr + ph.p_vaddr;
        const bool inside = search.start >= from && search.size <= ph.p_memsz &&
                            search.start - from <= ph.p_memsz - search.size;
        const bool touches = search.start < from + ph.p_memsz && search.start + search.size > from;
        if (ph.p_type == PT_GNU_RELRO && touches) made_read_only = true;
        if (ph.p_type == PT_LOAD && inside && (ph.p_flags & PF_R) != 0) {
            search.readable = true;
            search.writable = (ph.p_flags & PF_W) != 0;
        }
    }
    if (made_read_only) search.writable = false;
    return 1;   // the object is found: stop
}

}  // namespace

std::string open_module_file(const std::string& path, void*& handle)
{
    handle = nullptr;
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return "no such file";
    // The platform's loader would wait on a FIFO and read a device without end.
    if (!S_ISREG(st.st_mode)) return "not a plain file";
    if (std::string reason = cut_short_reason(path, static_cast<uint64_t>(st.st_size)); !reason.empty())
        return "not a loadable library (" + reason + ")";
    handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return "not a loadable library (" + one_line(why != nullptr ? why : "unknown") + ")";
    }
    return "";
}

void close_module_file(void* handle) { dlclose(handle); }

const void* module_export(void* handle, const char* name, size_t declared_size, size_t& size, ExportFacts& facts)
{
    facts = ExportFacts{};
    (void)dlerror();
    void* address = dlsym(handle, name);
    if (address == nullptr) return nullptr;
    struct link_map* own = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0) return nullptr;
    Dl_info info{};
    void* entry = nullptr;
    if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0) return nullptr;
    const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
    void* holder = nullptr;
    if (dladdr1(address, &info, &holder, RTLD_DL_LINKMAP) == 0 || holder != own) return nullptr;
    size = symbol != nullptr ? symbol->st_size : 0;
    if (size == 0) size = declared_size;   // a symbol without a size: trust the declared layout
    const unsigned type = symbol != nullptr ? static_cast<unsigned>(ELF64_ST_TYPE(symbol->st_info)) : STT_NOTYPE;
    facts.function = type == STT_FUNC || type == STT_GNU_IFUNC;
    facts.data = type == STT_OBJECT;
    PlacementSearch search{own, reinterpret_cast<uintptr_t>(address), size, false, false};
    dl_iterate_phdr(find_placement, &search);
    facts.readable = search.readable;
    facts.writable = search.writable;
    return address;
}

PictureNote find_picture_note(const void* address, std::vector<std::string>& warnings)
{
    NoteSearch search;
    search.address = reinterpret_cast<uintptr_t>(address);
    dl_iterate_phdr(visit_object, &search);
    if (search.desc == nullptr && search.misplaced_note)
        warnings.push_back("pictures: a note segment lies outside the loaded module, not read");
    return PictureNote{search.desc, search.size};
}

// The pictures travel in the picture note.
std::vector<Picture> read_module_pictures(const void* address, std::vector<std::string>& warnings)
{
    const PictureNote note = find_picture_note(address, warnings);
    if (note.data == nullptr) return {};
    return decode_pictures(note.data, note.size, warnings);
}

}  // namespace panel
