// Following a module file's ELF structure to the records the host reads.
#include "tests/fuzz/module_image.h"

#include "runtime/gauge.h"
#include "runtime/pictures.h"

#include <elf.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace fuzz {

namespace {

// Turns the raw bytes of a module file into file offsets that callers can read or overwrite in
// place. map_module is the entry: it checks the ELF header, then walks program headers for
// segments and the picture note, section headers for the two exported symbols, and relocations for
// the chain from Linkage to the gauge name. Headers are copied out through a bounds-checked
// reader, and virtual addresses become offsets through the segment table. The ModuleImage
// accessors and picture_entry then work on the stored offsets, with kNowhere marking what was not
// found.
struct Reader {
    const std::vector<uint8_t>& bytes;

    // Subtracting instead of adding keeps a huge offset from wrapping: with 100 bytes, at 96 and
    // size 8, 8 <= 4 fails.
    bool fits(uint64_t at, uint64_t size) const { return at <= bytes.size() && size <= bytes.size() - at; }

    template <class T>
    bool get(uint64_t at, T& out) const
    {
        if (!fits(at, sizeof(T))) return false;
        std::memcpy(&out, bytes.data() + at, sizeof(T));
        return true;
    }
};

// The file offset of a virtual address inside a loaded segment's file bytes.
size_t offset_of(const Reader& r, const Elf64_Ehdr& eh, uint64_t vaddr)
{
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        if (!r.get(eh.e_phoff + uint64_t(i) * sizeof ph, ph)) return kNowhere;
        // Testing vaddr first keeps the subtraction from wrapping. The limit is p_filesz because
        // the zero-filled tail of a segment has no bytes in the file. With p_vaddr 0x2000 and
        // p_offset 0x1000, address 0x2010 gives 0x1010.
        if (ph.p_type == PT_LOAD && vaddr >= ph.p_vaddr && vaddr - ph.p_vaddr < ph.p_filesz)
            return static_cast<size_t>(ph.p_offset + (vaddr - ph.p_vaddr));
    }
    return kNowhere;
}

// The address a RELATIVE relocation puts at `where`, or 0 when none does.
uint64_t relocated_pointer(const Reader& r, const Elf64_Ehdr& eh, uint64_t where)
{
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh;
        if (!r.get(eh.e_shoff + uint64_t(i) * sizeof sh, sh)) return 0;
        if (sh.sh_type != SHT_RELA || sh.sh_entsize != sizeof(Elf64_Rela)) continue;
        for (uint64_t k = 0; k < sh.sh_size / sizeof(Elf64_Rela); ++k) {
            Elf64_Rela rela;
            if (!r.get(sh.sh_offset + k * sizeof rela, rela)) break;
            // The addend is the target's address before any load base is added, so it can go
            // straight into offset_of or another lookup here.
            if (rela.r_offset == where && ELF64_R_TYPE(rela.r_info) == R_X86_64_RELATIVE)
                return static_cast<uint64_t>(rela.r_addend);
        }
    }
    return 0;
}

}  // namespace

uint32_t ModuleImage::u32(size_t at) const
{
    uint32_t v = 0;
    // kNowhere needs its own test: adding 4 wraps it to 3, which would pass the size check.
    // Outside the file the result is 0.
    if (at != kNowhere && at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

void ModuleImage::set_u32(size_t at, uint32_t value)
{
    // A write that does not fit is dropped silently and never grows the file.
    if (at != kNowhere && at + 4 <= bytes.size()) std::memcpy(bytes.data() + at, &value, 4);
}

uint64_t ModuleImage::u64(size_t at) const
{
    uint64_t v = 0;
    if (at != kNowhere && at + 8 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 8);
    return v;
}

void ModuleImage::set_u64(size_t at, uint64_t value)
{
    if (at != kNowhere && at + 8 <= bytes.size()) std::memcpy(bytes.data() + at, &value, 8);
}

uint32_t ModuleImage::picture_count() const
{
    // The stored count is returned as it stands, and picture_entry takes its index limit from it.
    return pictures == kNowhere || pictures_size < sizeof(PictureDirectory) ? 0 : u32(pictures + 8);
}

size_t picture_entry(const ModuleImage& image, uint32_t index)
{
    if (index >= image.picture_count()) return kNowhere;
    return image.pictures + sizeof(PictureDirectory) + size_t(index) * sizeof(PictureEntry);
}

std::string map_module(std::vector<uint8_t> bytes, ModuleImage& out)
{
    out = ModuleImage{};
    // The bytes move in before the Reader is made, since it keeps a reference to them.
    out.bytes = std::move(bytes);
    const Reader r{out.bytes};
    Elf64_Ehdr eh;
    if (!r.get(0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64)
        return "not a 64-bit ELF file";

    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        if (!r.get(eh.e_phoff + uint64_t(i) * sizeof ph, ph)) return "program headers cut short";
        if (ph.p_type == PT_LOAD) out.loads.push_back({ph.p_vaddr, ph.p_memsz});
    }

    // The picture note, in the PT_NOTE segments.
    for (unsigned i = 0; i < eh.e_phnum && out.pictures == kNowhere; ++i) {
        Elf64_Phdr ph;
        const uint64_t at = eh.e_phoff + uint64_t(i) * sizeof ph;
        if (!r.get(at, ph)) return "program headers cut short";
        if (ph.p_type != PT_NOTE) continue;
        for (uint64_t n = ph.p_offset; n + 12 <= ph.p_offset + ph.p_filesz;) {
            uint32_t namesz = 0, descsz = 0, type = 0;
            // A failed read leaves its zero in place; desc_at then lies past the end of the file,
            // so the fits test below ends the walk.
            r.get(n, namesz);
            r.get(n + 4, descsz);
            r.get(n + 8, type);
            // Name and descriptor are each padded to 4 bytes: a namesz of 6 takes 8, putting the
            // descriptor at n + 20.
            const uint64_t name_at = n + 12, desc_at = name_at + ((namesz + 3u) & ~3u);
            if (!r.fits(desc_at, descsz)) break;
            if (type == PICTURE_NOTE_TYPE && namesz == sizeof PICTURE_NOTE_NAME &&
                std::memcmp(out.bytes.data() + name_at, PICTURE_NOTE_NAME, namesz) == 0) {
                out.note_phdr = static_cast<size_t>(at);
                out.picture_note = static_cast<size_t>(n);
                out.pictures = static_cast<size_t>(desc_at);
                out.pictures_size = descsz;
                // This leaves only the note walk; the outer loop stops because pictures is now
                // set, so the first match wins.
                break;
            }
            n = desc_at + ((descsz + 3u) & ~3u);
        }
    }

    // The two exports and their names, from the dynamic symbol table.
    uint64_t linkage_vaddr = 0, imports_vaddr = 0;
    for (unsigned i = 0; i < eh.e_shnum; ++i) {
        Elf64_Shdr sh, strings;
        if (!r.get(eh.e_shoff + uint64_t(i) * sizeof sh, sh)) return "section headers cut short";
        if (sh.sh_type != SHT_DYNSYM || sh.sh_entsize != sizeof(Elf64_Sym)) continue;
        // sh_link is the index of the section holding this symbol table's names.
        if (!r.get(eh.e_shoff + uint64_t(sh.sh_link) * sizeof strings, strings)) return "no dynamic strings";
        for (uint64_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); ++k) {
            Elf64_Sym sym;
            if (!r.get(sh.sh_offset + k * sizeof sym, sym)) break;
            const uint64_t name_at = strings.sh_offset + sym.st_name;
            // Twelve bytes are "ImportTable" with its terminating zero, so neither strcmp can run
            // past the file.
            if (!r.fits(name_at, 12)) continue;
            const char* name = reinterpret_cast<const char*>(out.bytes.data() + name_at);
            if (std::strcmp(name, "Linkage") == 0) {
                linkage_vaddr = sym.st_value;
                out.linkage_name = static_cast<size_t>(name_at);
                out.linkage_symbol = static_cast<size_t>(sh.sh_offset + k * sizeof sym);
            } else if (std::strcmp(name, "ImportTable") == 0) {
                imports_vaddr = sym.st_value;
                out.import_table_size = static_cast<size_t>(sym.st_size);
                out.import_name = static_cast<size_t>(name_at);
                out.import_symbol = static_cast<size_t>(sh.sh_offset + k * sizeof sym);
            }
        }
    }
    // A symbol whose value is 0 counts as absent here.
    if (linkage_vaddr == 0 || imports_vaddr == 0) return "no Linkage or ImportTable symbol";
    out.linkage = offset_of(r, eh, linkage_vaddr);
    out.import_table = offset_of(r, eh, imports_vaddr);

    // Linkage.gauges -> the gauge list -> its first header -> its name.
    const uint64_t list = relocated_pointer(r, eh, linkage_vaddr + offsetof(ModuleLinkage, gauges));
    // The lookups take virtual addresses, so the chain stays in them and offsets are worked out
    // only for storing. The list's own address is that of its first slot.
    const uint64_t header = list != 0 ? relocated_pointer(r, eh, list) : 0;
    if (header != 0) {
        out.gauge_header = offset_of(r, eh, header);
        const uint64_t name = relocated_pointer(r, eh, header + offsetof(GaugeHeader, gauge_name));
        const size_t name_at = name != 0 ? offset_of(r, eh, name) : kNowhere;
        if (name_at != kNowhere) {
            out.gauge_name = name_at;
            while (name_at + out.gauge_name_size < out.bytes.size() && out.bytes[name_at + out.gauge_name_size] != 0)
                ++out.gauge_name_size;
        }
    }
    // A missing picture note is no error: pictures stays kNowhere and picture_count gives 0.
    if (out.linkage == kNowhere || out.import_table == kNowhere || out.gauge_header == kNowhere ||
        out.gauge_name == kNowhere)
        return "records not found in the loaded segments";
    return "";
}

bool read_bytes(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Reaching the end of the file is normal, so only bad() counts as failure.
    return !in.bad();
}

bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first so that the file is closed even after a short write, and an error while
    // flushing is reported too.
    return std::fclose(f) == 0 && ok;
}

}  // namespace fuzz
