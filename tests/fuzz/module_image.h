// module_image.h - where the records the host reads lie in a module file.
//
// A built .gau file is read as bytes and its ELF structure followed to the
// places that damage is made at: the ELF header, the program header of the
// picture note, the note itself (header, directory, entries, pixel data),
// the Linkage record, the first gauge header and its name, the ImportTable,
// and the two export names in the dynamic string table.  Tests and fuzz
// targets then write into a copy of the bytes and load the copy.
//
// Only the file as the build wrote it is mapped: a file that is already
// damaged may not be mappable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

constexpr size_t kNowhere = ~size_t(0);

struct ModuleImage {
    std::vector<uint8_t> bytes;

    size_t note_phdr     = kNowhere;  // program header of the PT_NOTE holding the picture note
    size_t picture_note  = kNowhere;  // the picture note's header (namesz, descsz, type, name)
    size_t pictures      = kNowhere;  // its descriptor: PictureDirectory, entries, data
    size_t pictures_size = 0;
    size_t linkage       = kNowhere;  // ModuleLinkage
    size_t gauge_header  = kNowhere;  // the first GaugeHeader
    size_t gauge_name    = kNowhere;  // its name, without the terminating zero
    size_t gauge_name_size = 0;
    size_t import_table  = kNowhere;  // ImportTableRecord
    size_t import_table_size = 0;     // its size as the symbol table gives it
    size_t linkage_name  = kNowhere;  // "Linkage" in the dynamic string table
    size_t import_name   = kNowhere;  // "ImportTable" there
    size_t linkage_symbol = kNowhere; // the Elf64_Sym of Linkage in the dynamic symbol table
    size_t import_symbol  = kNowhere; // that of ImportTable

    struct Segment { uint64_t vaddr, memsz; };
    std::vector<Segment> loads;       // the loaded segments, in program header order

    uint32_t picture_count() const;   // entries of the directory; 0 without one
    uint32_t u32(size_t at) const;
    void     set_u32(size_t at, uint32_t value);
    uint64_t u64(size_t at) const;
    void     set_u64(size_t at, uint64_t value);
};

// Maps a module file's bytes; "" on success, else what could not be found.
std::string map_module(std::vector<uint8_t> bytes, ModuleImage& out);

// Reads a whole file; false when it cannot be read.
bool read_bytes(const std::string& path, std::vector<uint8_t>& out);
bool write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);

// The file offset of the picture entry `index` (a PictureEntry), or kNowhere.
size_t picture_entry(const ModuleImage& image, uint32_t index);

}  // namespace fuzz
