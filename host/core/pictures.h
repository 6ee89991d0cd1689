// pictures.h - reading a module's bitmap resources out of the loaded module.
//
// How the pictures travel is the platform's (read_module_pictures, in the
// module file's platform part).  Linux: in a note of the module file
// (runtime/pictures.h), which the platform finds in the loaded object that
// holds a given address, the module's Linkage record (module_file.h: among
// the object's ELF program headers); the host checks every offset and size
// against the note before reading.  Windows: as the module's bitmap
// resources, each named by its picture number (module_file_win.cpp).
// Either way the pictures are decoded to 0xAARRGGBB with pure black
// see-through (alpha 0).
#pragma once

#include "host/core/model.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace panel {

// Decodes a picture note's descriptor of `size` bytes.  A damaged directory
// is refused whole (no pictures); a damaged entry, or a second entry of an
// id, is dropped.  Each refusal adds a message to `warnings`.  The result is
// sorted by id.
std::vector<Picture> decode_pictures(const uint8_t* data, size_t size,
                                     std::vector<std::string>& warnings);

// Decodes one bitmap resource: a bitmap information header, the palette of
// an 8-bit bitmap, then uncompressed 8-bit or 24-bit rows, bottom-up unless
// the height is negative.  "" and `out` filled (as picture `id`), or why the
// resource is dropped.
std::string decode_bitmap(int32_t id, const uint8_t* data, size_t size, Picture& out);

// A picture number as messages show it ("0x1F4").
std::string picture_number_text(int32_t id);

// The pictures of the loaded module that contains `address`.  A module
// without pictures gives none (and no warning); a damaged picture is dropped
// with a warning.
std::vector<Picture> read_module_pictures(const void* address, std::vector<std::string>& warnings);

}  // namespace panel
