// kept_module.h - a module file kept mapped for a whole fuzz run, its
// variables put back as a fresh load leaves them whenever the host has
// unloaded it.
//
// Under the address sanitizer every load of a module registers its guarded
// variables, and the sanitizer keeps its records of them after the module
// is unloaded; each load also lands the module at new addresses, with new
// shadow memory.  A run that reloads modules now and then grows by that
// much each time.  A KeptModule holds a reference of its own to the module
// file, so that the host's unload (which still runs in full) leaves the
// module mapped, and a copy of the module's writable memory as the platform
// loader left it: the data and zero-filled parts of its writable segments,
// guard zones included, less the part made read-only once relocated.  Put
// back after the host's unload, the copy gives the host's next load what a
// fresh load gives, at the same addresses: the sanitizer registers the
// module's variables once, and their guard zones stay poisoned, so a gauge
// writing past one of its variables is still caught.
//
// Fit for modules whose only initialisers are the sanitizers' own: the copy
// is of the memory, and would bring back pointers to whatever a module's
// own constructors had allocated.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

struct KeptModule {
    struct Span {
        uint8_t*             at = nullptr;   // in the mapped module
        std::vector<uint8_t> bytes;          // as just loaded
    };
    std::string       path;
    void*             handle = nullptr;   // the reference of our own
    std::vector<Span> spans;
};

// Loads the module file at `path` and copies its writable memory.  "" or why
// it could not (the module is then not kept).
std::string keep_module(const std::string& path, KeptModule& out);

// Puts the module's writable memory back as it was just after the load.
// Only while the host has the module unloaded: nothing of it may run.
void restore_module_memory(const KeptModule& kept);

// Drops the reference of our own; the module unloads once the host's are
// gone too.
void release_module(KeptModule& kept);

}  // namespace fuzz
