// A reader of Windows module files (the PE format) for the tests: the
// headers, the sections, and the three directories a gauge module's
// contract is about, exports, imports and resources.  Reads the file's
// bytes only; nothing is loaded or run.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test {

struct PeSection {
    std::string name;
    uint32_t    rva = 0, virtual_size = 0, file_offset = 0, file_size = 0;
};

struct PeImage {
    std::string            bytes;
    uint16_t               machine = 0;          // 0x14C x86, 0x8664 x86-64
    uint16_t               characteristics = 0;  // 0x2000: a library
    bool                   pe32_plus = false;    // 64-bit optional header
    uint64_t               image_base = 0;
    uint32_t               symbol_table = 0;     // file offset of a symbol table, 0 for none
    std::vector<PeSection> sections;
    struct Directory { uint32_t rva = 0, size = 0; };
    std::vector<Directory> directories;          // by number: 0 exports, 1 imports, 2 resources, 6 debug

    // `count` bytes at `rva` inside the file's sections, or null.
    const unsigned char* at(uint64_t rva, size_t count) const;
    // A pointer-sized field at `rva` (4 or 8 bytes), as stored: an address
    // with the preferred image base.  nullopt outside the sections.
    std::optional<uint64_t> pointer_at(uint64_t rva) const;
    uint32_t pointer_size() const { return pe32_plus ? 8u : 4u; }
    // A zero-terminated text at `rva`, or nullopt.
    std::optional<std::string> text_at(uint64_t rva) const;
    Directory directory(size_t n) const { return n < directories.size() ? directories[n] : Directory{}; }
};

// Reads the headers; `error` says what is wrong when nullopt is returned.
std::optional<PeImage> read_pe(const std::string& bytes, std::string& error);

// Exported names and the relative address each stands for.
std::map<std::string, uint32_t> pe_exports(const PeImage& image);
// Names of the libraries the file imports from, as the file spells them.
std::vector<std::string> pe_imported_libraries(const PeImage& image);

struct PeResource {
    uint32_t    type = 0;      // 2: bitmap
    bool        named = false; // named by a text rather than a number
    uint32_t    id = 0;        // the number, when not named
    std::string data;
};
// Every resource of the file (all languages).
std::vector<PeResource> pe_resources(const PeImage& image);

}  // namespace test
