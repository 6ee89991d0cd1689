// block_fields.h - the SystemsBlock as the host sees it: its fields by name,
// read and written as another panel gauge would.
//
// The host looks through the built-in shared-memory service, whatever the
// modules are given, and holds the block only while it copies.  Every
// function is called on the panel thread.
#pragma once

#include "systems/block.h"

#include <string>

namespace panel {

// The SystemsBlock's bytes as they are now; false when no block exists.
bool read_systems_block(systems::SystemsBlock& out);

// Whether FIELD names a SystemsBlock field and VALUE suits its type: "" or
// the message.
std::string check_block_field(const std::string& field, const std::string& value);

// Writes VALUE into FIELD of the SystemsBlock that exists now, as another
// panel gauge would.  Fails when no block exists; never creates one.
std::string write_block_field(const std::string& field, const std::string& value);

}  // namespace panel
