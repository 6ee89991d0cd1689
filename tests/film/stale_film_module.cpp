// A film writer module of another build, for the tests: its entry answers
// with a table of a version the host does not know, and no functions.
#include "host/film/film_module.h"

namespace {

const film::ModuleTable kTable = {sizeof(film::ModuleTable), film::kModuleVersion + 1, nullptr, nullptr, nullptr,
                                  nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const film::ModuleTable* panel_film_module_table()
{
    return &kTable;
}
