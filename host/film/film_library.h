// film_library.h - the film writer module found and loaded on demand.
//
// The module (panel_film.so) lies in the folder of the running program;
// PANEL_FILM_MODULE, when set and not empty, names another file instead.
// It is loaded at the first call and stays loaded for the rest of the
// process; nothing of the video codec libraries is loaded before that.
#pragma once

#include "host/film/film_module.h"

#include <string>

namespace film {

// The module file's name beside the program.
inline constexpr char kModuleFile[] = "panel_film.so";

// The file that load_module() loads: PANEL_FILM_MODULE or kModuleFile in
// the running program's folder.  "" when the program's folder is unknown.
std::string module_path();

// The writer's table, or null with ERROR set to one line naming the module
// file and the reason (the loader's own words where it refused).  A failed
// load is tried again at the next call.
const ModuleTable* load_module(std::string& error);

}  // namespace film
