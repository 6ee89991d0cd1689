// module_file.h - a module file as the platform opens it: the library, its
// own exports, and the picture note among its loaded bytes.
//
// The platform's part of loading a module (module_file_posix.cpp here); the
// loader (loader.cpp) checks what these calls hand it and does the rest the
// same way on every platform.  Every call is made on the panel thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace panel {

// Opens the module file PATH as a library, without running anything of it
// but what the platform's loader runs.  "" with `handle` set, else the reason
// (a missing file, a file cut short, not a loadable library), on one line.
std::string open_module_file(const std::string& path, void*& handle);

// Closes a library opened by open_module_file.
void close_module_file(void* handle);

// What the platform knows of an export before a byte of it is touched.
struct ExportFacts {
    bool function = false;   // the symbol names code
    bool data     = false;   // the symbol names a data object
    bool readable = false;   // its `size` bytes lie inside one readable loaded segment
    bool writable = false;   // ... which stays writable once loaded
};

// The address of export NAME when the library itself defines it (not a
// library it depends on), and in `size` its size as the library's symbol
// table gives it (`declared_size` when the table gives none), and in `facts`
// what kind of symbol it is and where it lies.  Null when the library has no
// such export of its own.
const void* module_export(void* handle, const char* name, size_t declared_size, size_t& size, ExportFacts& facts);

// The descriptor of the picture note of the loaded module that holds
// `address` (its Linkage record).  Null data when it has none; a note that
// cannot be read safely adds a warning.
struct PictureNote {
    const uint8_t* data = nullptr;
    size_t         size = 0;
};
PictureNote find_picture_note(const void* address, std::vector<std::string>& warnings);

}  // namespace panel
