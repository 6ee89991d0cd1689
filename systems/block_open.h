// block_open.h - opening and closing the shared blocks from a module.
//
// What a module holds of a block (its mapping handle, its views) belongs to
// the module, not to a gauge instance: each module keeps one hold per block
// in its module state and passes it in.  All calls are [module] [panel].
#pragma once

#include "systems/block.h"

struct PlatformShmBlock;

namespace systems {

// A module's hold of the SystemsBlock.
struct SystemsBlockHold {
    PlatformShmBlock* mapping = nullptr;   // handle of the named block
    SystemsBlock*     view    = nullptr;   // read-write view of all 1023 bytes
};

// Creates "KeloV600" (1023 bytes, zero-filled when new) or opens it, and maps
// a view of it.  Returns the view, or null when the block can be neither
// created nor opened nor mapped; the hold then holds nothing.  A hold that
// has a view already keeps it and returns it.
SystemsBlock* open_systems_block(SystemsBlockHold& hold);

// Unmaps the view if one is held and closes the mapping if one is held,
// each on its own, and forgets both.
void close_systems_block(SystemsBlockHold& hold);

// A client gauge announces itself at its install: opens the block when the
// hold has no view yet and, while the server gauge is installed, adds
// `amount` to HubservAccum.  Returns the view (null when none could be had).
// `title` names the client; it is not stored.
SystemsBlock* announce_to_server(SystemsBlockHold& hold, const char* title, uint32_t amount);

// The server's views of the GPS program's blocks, held from its install to
// its kill.  The mapping handles are closed at once: the views alone keep
// the blocks alive.
struct GpsViews {
    GpsComBlock* com = nullptr;
    GpsPgrBlock* pgr = nullptr;
};

// Results of open_gps_blocks.
enum GpsOpenCode : int32_t {
    kGpsCreatedOrHeld = 0,     // created the GpsComBlock now, or views already held
    kGpsCannotOpen    = 1,     // the GpsComBlock could be neither created nor opened
    kGpsCannotMap     = 2,     // no view of the GpsComBlock
    kGpsProgramFound  = 100,   // the GpsComBlock existed: the GPS program runs
};

// Opens and maps both GPS blocks and writes their views' address values
// (address_field_value) to the two output fields, 0 where there is none.
// When the GpsComBlock view is held already, returns kGpsCreatedOrHeld and
// leaves the outputs alone.  Failures with the GpsPgrBlock do not change the
// result.
int32_t open_gps_blocks(GpsViews& views, FieldSlot<uint32_t> com_output, FieldSlot<uint32_t> pgr_output);

// Unmaps both GPS views if held and forgets them.
void close_gps_blocks(GpsViews& views);

}  // namespace systems
