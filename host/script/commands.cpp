// The script layer's command tables.  A feature of this layer that adds
// script commands declares its table in script.h and lists it below.
#include "host/script/script.h"

namespace panel {

const std::vector<ScriptCommandTable>& script_command_tables()
{
    static const std::vector<ScriptCommandTable> tables = {
        core_commands,
        systems_commands,
        feed_commands,
    };
    return tables;
}

}  // namespace panel
