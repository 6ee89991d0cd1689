// shm_faults.h - a named shared memory table that wraps the built-in one and
// fails on request, for tests that put it in the process's overrides.
#pragma once

#include "platform/shm.h"

#include <map>
#include <string>

namespace systest {

struct ShmFaults {
    std::string fail_open;   // create_or_open and open_existing of this name fail
    std::string fail_map;    // map of a handle of this name fails
    std::map<PlatformShmBlock*, std::string> names;   // handles handed out

    void clear() { fail_open.clear(); fail_map.clear(); }
};

inline ShmFaults& shm_faults()
{
    static ShmFaults faults;
    return faults;
}

inline PlatformShmBlock* faulty_create_or_open(const char* name, uint32_t bytes, int* existed)
{
    if (name != nullptr && shm_faults().fail_open == name) return nullptr;
    PlatformShmBlock* b = platform_shm_builtin.create_or_open(name, bytes, existed);
    if (b != nullptr) shm_faults().names[b] = name;
    return b;
}

inline PlatformShmBlock* faulty_open_existing(const char* name)
{
    if (name != nullptr && shm_faults().fail_open == name) return nullptr;
    PlatformShmBlock* b = platform_shm_builtin.open_existing(name);
    if (b != nullptr) shm_faults().names[b] = name;
    return b;
}

inline void* faulty_map(PlatformShmBlock* block, uint32_t bytes)
{
    auto it = shm_faults().names.find(block);
    if (it != shm_faults().names.end() && it->second == shm_faults().fail_map) return nullptr;
    return platform_shm_builtin.map(block, bytes);
}

inline void faulty_unmap(void* view)
{
    platform_shm_builtin.unmap(view);
}

inline void faulty_close(PlatformShmBlock* block)
{
    shm_faults().names.erase(block);
    platform_shm_builtin.close(block);
}

inline const PlatformShm kFaultyShm = {
    sizeof(PlatformShm), PLATFORM_SHM_VERSION,
    faulty_create_or_open, faulty_open_existing, faulty_map, faulty_unmap, faulty_close,
};

}  // namespace systest
