// pictures.h - reading a module's bitmap resources out of the loaded module.
//
// The pictures travel in the module file as a note (runtime/pictures.h).
// The platform finds the note in the loaded object that holds a given
// address, the module's Linkage record (module_file.h: on this platform
// among the object's ELF program headers); the host checks every offset and
// size against the note before reading, and decodes the pictures to
// 0xAARRGGBB with pure black see-through (alpha 0).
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

// The pictures of the loaded object that contains `address`.  No note gives
// no pictures (and no warning).
std::vector<Picture> read_module_pictures(const void* address, std::vector<std::string>& warnings);

}  // namespace panel
