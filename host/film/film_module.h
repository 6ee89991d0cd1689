// film_module.h - the film writer as a loadable module: the table of its
// four functions (film.h) that the module hands to the host.
//
// The writer needs the video codec libraries, which bring well over a
// hundred shared libraries with them; a program that linked it would load
// them all at every start.  The host instead loads the module
// (film_library.h) when a film is to be written and calls the writer
// through this table.
//
// The module and the host are built together, from the same film.h and the
// same C++ library, so the table may carry C++ types.  A module of another
// build is refused by its version: bump kModuleVersion whenever this table
// or a declaration in film.h changes.
#pragma once

#include "host/film/film.h"

#include <cstdint>
#include <string>

namespace film {

inline constexpr uint32_t kModuleVersion = 1;

struct ModuleTable {
    uint32_t size;      // sizeof(ModuleTable) in the module's build
    uint32_t version;   // kModuleVersion in the module's build
    std::string (*open_film)(FilmWriter*& writer, const std::string& path, int width, int height, int fps);
    std::string (*add_frame)(FilmWriter& writer, const uint8_t* pixels, int stride, PixelOrder order);
    int64_t (*frames_written)(const FilmWriter& writer);
    std::string (*close_film)(FilmWriter* writer);
};

// The name of the module's one exported function, of type
// PanelFilmModuleEntry.
inline constexpr char kModuleEntry[] = "panel_film_module_table";

}  // namespace film

extern "C" {
using PanelFilmModuleEntry = const film::ModuleTable* (*)();
}
