// The film writer module's entry: the table of the writer's functions.
// Everything else in the module is hidden; this is its one exported symbol.
#include "host/film/film_module.h"

namespace {

const film::ModuleTable kTable = {
    sizeof(film::ModuleTable), film::kModuleVersion,
    film::open_film,           film::add_frame,
    film::frames_written,      film::close_film,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const film::ModuleTable* panel_film_module_table()
{
    return &kTable;
}
