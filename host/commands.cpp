// Every command table of the host.  A feature that adds script commands
// declares its table here and lists it below.
#include "host/script.h"

namespace panel {

extern const ScriptCommandTable core_commands;   // commands_core.cpp
extern const ScriptCommandTable draw_commands;   // commands_draw.cpp
extern const ScriptCommandTable systems_commands;   // commands_systems.cpp

const std::vector<ScriptCommandTable>& script_command_tables()
{
    static const std::vector<ScriptCommandTable> tables = {
        core_commands,
        draw_commands,
        systems_commands,
    };
    return tables;
}

}  // namespace panel
