// Every extension of the JSON state.  A feature that adds fields to the
// state, a gauge or an element declares its extension here and lists it
// below.
#include "host/script/json_dump.h"

namespace panel {

extern const DumpExtension systems_dump;   // json_systems.cpp

const std::vector<DumpExtension>& dump_extensions()
{
    static const std::vector<DumpExtension> extensions = {
        systems_dump,
    };
    return extensions;
}

}  // namespace panel
