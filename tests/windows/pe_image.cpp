/*
 * Turns the bytes of a PE file into a PeImage and answers questions about it without mapping the
 * file. read_pe walks the headers in file order and fills the section and directory lists. The
 * later lookups work with relative virtual addresses (RVAs) and go through PeImage::at, which
 * finds the section holding an RVA and returns a pointer into the image's own copy of the bytes,
 * or null. The export, import and resource readers start from directories 0, 1 and 2 and report no
 * errors: what they cannot reach is left out, ends the list or is marked.
 */
#include "tests/windows/pe_image.h"

#include <cstring>

namespace test {

namespace {

// Builds the value byte by byte, lowest byte first, so neither the alignment of `p` nor the byte
// order of the machine matters: the bytes 2C 01 read as a uint16_t give 0x012C, 300. The caller
// must have made sure that sizeof(T) bytes are there.
template <typename T>
T read_le(const unsigned char* p)
{
    T v = 0;
    for (size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v | (static_cast<T>(p[i]) << (8 * i)));
    return v;
}

}  // namespace

// The whole range must lie in one section; headers belong to none and are not found. With a
// section at RVA 0x1000 and file offset 0x400, RVA 0x1010 becomes offset 0x410. The pointer leads
// into `bytes`, so it lasts no longer than the image and its unchanged string.
const unsigned char* PeImage::at(uint64_t rva, size_t count) const
{
    for (const PeSection& s : sections) {
        // The smaller size counts: past file_size the section has no bytes in the file, and past
        // virtual_size there is only file padding.
        const uint64_t span = s.virtual_size > s.file_size ? s.file_size : s.virtual_size;
        if (rva >= s.rva && rva + count <= s.rva + span) {
            const uint64_t offset = s.file_offset + (rva - s.rva);
            if (offset + count <= bytes.size()) return reinterpret_cast<const unsigned char*>(bytes.data()) + offset;
        }
    }
    return nullptr;
}

std::optional<uint64_t> PeImage::pointer_at(uint64_t rva) const
{
    const unsigned char* p = at(rva, pointer_size());
    if (p == nullptr) return std::nullopt;
    // A 4-byte field is widened with zeros, so both kinds of file give a 64-bit value.
    return pe32_plus ? read_le<uint64_t>(p) : read_le<uint32_t>(p);
}

std::optional<std::string> PeImage::text_at(uint64_t rva) const
{
    std::string text;
    // Each byte is looked up by itself because the length is unknown, and a text may end right at
    // its section's last byte. The limit allows 4095 characters and the zero; anything longer
    // gives nullopt.
    for (uint64_t r = rva; text.size() < 4096; ++r) {
        const unsigned char* p = at(r, 1);
        if (p == nullptr) return std::nullopt;
        if (*p == 0) return text;
        text.push_back(static_cast<char>(*p));
    }
    return std::nullopt;
}

std::optional<PeImage> read_pe(const std::string& bytes, std::string& error)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
    auto fits = [&](uint64_t offset, uint64_t count) { return offset + count <= bytes.size(); };
    if (!fits(0, 0x40) || b[0] != 'M' || b[1] != 'Z') {
        error = "no MZ header";
        return std::nullopt;
    }
    // The field at 0x3C holds the file offset of the PE signature. The 24 bytes required there are
    // the 4 of the signature and the 20 of the COFF header read below.
    const uint32_t pe = read_le<uint32_t>(b + 0x3C);
    if (!fits(pe, 24) || std::memcmp(b + pe, "PE\0\0", 4) != 0) {
        error = "no PE signature";
        return std::nullopt;
    }
    PeImage image;
    image.bytes = bytes;
    const unsigned char* coff = b + pe + 4;
    image.machine = read_le<uint16_t>(coff);
    const uint16_t section_count = read_le<uint16_t>(coff + 2);
    image.symbol_table = read_le<uint32_t>(coff + 8);
    const uint16_t optional_size = read_le<uint16_t>(coff + 16);
    image.characteristics = read_le<uint16_t>(coff + 18);
    const uint64_t optional = pe + 24;
    if (!fits(optional, optional_size) || optional_size < 96) {
        error = "optional header cut short";
        return std::nullopt;
    }
    const uint16_t magic = read_le<uint16_t>(b + optional);
    if (magic != 0x10B && magic != 0x20B) {
        error = "optional header of unknown kind";
        return std::nullopt;
    }
    image.pe32_plus = magic == 0x20B;
    image.image_base = image.pe32_plus ? read_le<uint64_t>(b + optional + 24) : read_le<uint32_t>(b + optional + 28);
    // The 64-bit optional header has wider fields before the directory count, which moves it from
    // offset 92 to 108. The directories follow the count directly, 8 bytes each.
    const uint64_t count_at = optional + (image.pe32_plus ? 108 : 92);
    const uint32_t directory_count = read_le<uint32_t>(b + count_at);
    for (uint32_t i = 0; i < directory_count && i < 16; ++i) {
        const uint64_t at = count_at + 4 + i * 8;
        // A count larger than the header has room for yields a shorter list; directory() answers
        // an empty entry for the numbers not in it.
        if (at + 8 > optional + optional_size) break;
        image.directories.push_back({read_le<uint32_t>(b + at), read_le<uint32_t>(b + at + 4)});
    }
    // The section table's place follows from the stored header size, not from the number of
    // directories read.
    const uint64_t table = optional + optional_size;
    if (!fits(table, uint64_t{section_count} * 40)) {
        error = "section table cut short";
        return std::nullopt;
    }
    for (uint16_t i = 0; i < section_count; ++i) {
        const unsigned char* s = b + table + i * 40u;
        PeSection section;
        // A name of exactly 8 characters has no closing zero, hence the bounded length.
        section.name = std::string(reinterpret_cast<const char*>(s), strnlen(reinterpret_cast<const char*>(s), 8));
        section.virtual_size = read_le<uint32_t>(s + 8);
        section.rva = read_le<uint32_t>(s + 12);
        section.file_size = read_le<uint32_t>(s + 16);
        section.file_offset = read_le<uint32_t>(s + 20);
        image.sections.push_back(section);
    }
    return image;
}

std::map<std::string, uint32_t> pe_exports(const PeImage& image)
{
    std::map<std::string, uint32_t> names;
    const PeImage::Directory d = image.directory(0);
    const unsigned char* e = d.size >= 40 ? image.at(d.rva, 40) : nullptr;
    if (e == nullptr) return names;
    const uint32_t function_count = read_le<uint32_t>(e + 20);
    const uint32_t name_count = read_le<uint32_t>(e + 24);
    const uint32_t functions = read_le<uint32_t>(e + 28);
    const uint32_t name_table = read_le<uint32_t>(e + 32);
    const uint32_t ordinals = read_le<uint32_t>(e + 36);
    // Names and ordinals are parallel arrays, and the ordinal entry is an index into the function
    // table: if name 2 has ordinal entry 5, its address is at `functions` + 20. An index out of
    // range or an unreadable name skips that name, while the end of either array ends the loop.
    for (uint32_t i = 0; i < name_count && i < 4096; ++i) {
        const unsigned char* name_rva = image.at(name_table + 4ull * i, 4);
        const unsigned char* ordinal = image.at(ordinals + 2ull * i, 2);
        if (name_rva == nullptr || ordinal == nullptr) break;
        const uint16_t index = read_le<uint16_t>(ordinal);
        const unsigned char* address = index < function_count ? image.at(functions + 4ull * index, 4) : nullptr;
        const auto name = image.text_at(read_le<uint32_t>(name_rva));
        if (name && address != nullptr) names[*name] = read_le<uint32_t>(address);
    }
    return names;
}

std::vector<std::string> pe_imported_libraries(const PeImage& image)
{
    std::vector<std::string> libraries;
    const PeImage::Directory d = image.directory(1);
    // The directory's size only tells whether there are imports; the list itself ends at its
    // closing entry, at an unreadable one or after 256 libraries.
    for (uint32_t at = d.rva; d.size != 0 && libraries.size() < 256; at += 20) {
        const unsigned char* entry = image.at(at, 20);
        if (entry == nullptr) break;
        const uint32_t name = read_le<uint32_t>(entry + 12);
        if (name == 0 && read_le<uint32_t>(entry + 16) == 0) break;   // the closing entry
        // An unreadable name still takes a place in the list, as "?".
        libraries.push_back(image.text_at(name).value_or("?"));
    }
    return libraries;
}

namespace {

// Resource tree: type, then name or number, then language.  Offsets inside
// the tree count from the tree's start; a leaf's data is at an address.
void walk_resources(const PeImage& image, uint32_t tree, uint32_t directory, int level, PeResource current,
                    std::vector<PeResource>& out)
{
    const unsigned char* dir = image.at(tree + directory, 16);
    // The level limit also ends the recursion when a directory points back to itself or to a
    // parent.
    if (dir == nullptr || level > 2) return;
    // Entries with text names and entries with numbers are counted separately but stand in one
    // array after the 16-byte header.
    const uint32_t entries = uint32_t{read_le<uint16_t>(dir + 12)} + read_le<uint16_t>(dir + 14);
    for (uint32_t i = 0; i < entries && i < 65536; ++i) {
        const unsigned char* e = image.at(tree + directory + 16 + 8ull * i, 8);
        if (e == nullptr) return;
        const uint32_t name = read_le<uint32_t>(e);
        const uint32_t target = read_le<uint32_t>(e + 4);
        // A fresh copy for each entry keeps one entry's type and id from reaching its siblings.
        PeResource next = current;
        // The high bit marks a text name; such types all become 0xFFFFFFFF, and the text is not
        // read.
        if (level == 0) next.type = name & 0x80000000u ? 0xFFFFFFFFu : name;
        if (level == 1) {
            next.named = (name & 0x80000000u) != 0;
            next.id = next.named ? 0 : name;
        }
        // The high bit of the target tells a subdirectory from a leaf: 0x80000030 is a directory
        // 0x30 bytes into the tree.
        if (target & 0x80000000u) {
            walk_resources(image, tree, target & 0x7FFFFFFFu, level + 1, next, out);
        } else {
            const unsigned char* leaf = image.at(tree + target, 16);
            if (leaf == nullptr) continue;
            const uint32_t size = read_le<uint32_t>(leaf + 4);
            const unsigned char* data = image.at(read_le<uint32_t>(leaf), size);
            // A resource whose data cannot be reached is still listed, with empty data.
            if (data != nullptr) next.data.assign(reinterpret_cast<const char*>(data), size);
            out.push_back(next);
        }
    }
}

}  // namespace

std::vector<PeResource> pe_resources(const PeImage& image)
{
    std::vector<PeResource> out;
    const PeImage::Directory d = image.directory(2);
    if (d.size != 0) walk_resources(image, d.rva, 0, 0, PeResource{}, out);
    return out;
}

}  // namespace test
