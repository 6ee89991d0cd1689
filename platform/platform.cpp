// Picking the table of a service: the process's replacement when it is whole,
// else the built-in one (each platform's *_posix.cpp or *_win.cpp defines
// the built-in tables).  The same on every platform.
#include "platform/platform.h"

#include "platform/clock.h"
#include "platform/library.h"
#include "platform/loader.h"
#include "platform/shm.h"
#include "platform/text_file.h"

#include <cstring>

extern "C" const void* platform_pick_table(const void* replacement, const void* builtin, size_t size,
                                           uint32_t version)
{
    if (replacement == nullptr) return builtin;
    PlatformTableHead head;
    std::memcpy(&head, replacement, sizeof head);   // the head of whichever table it is
    return head.size >= size && head.version >= version ? replacement : builtin;
}

extern "C" const PlatformClock* platform_clock(void)
{
    const PlatformOverrides* overrides = platform_overrides();
    const void* table = platform_pick_table(PLATFORM_OVERRIDE_SLOT(overrides, clock), &platform_clock_builtin,
                                            sizeof(PlatformClock), PLATFORM_CLOCK_VERSION);
    return static_cast<const PlatformClock*>(table);
}

extern "C" const PlatformLibrary* platform_library(void)
{
    const PlatformOverrides* overrides = platform_overrides();
    const void* table = platform_pick_table(PLATFORM_OVERRIDE_SLOT(overrides, library), &platform_library_builtin,
                                            sizeof(PlatformLibrary), PLATFORM_LIBRARY_VERSION);
    return static_cast<const PlatformLibrary*>(table);
}

extern "C" const PlatformLoader* platform_loader(void)
{
    const PlatformOverrides* overrides = platform_overrides();
    const void* table = platform_pick_table(PLATFORM_OVERRIDE_SLOT(overrides, loader), &platform_loader_builtin,
                                            sizeof(PlatformLoader), PLATFORM_LOADER_VERSION);
    return static_cast<const PlatformLoader*>(table);
}

extern "C" const PlatformShm* platform_shm(void)
{
    const PlatformOverrides* overrides = platform_overrides();
    const void* table = platform_pick_table(PLATFORM_OVERRIDE_SLOT(overrides, shm), &platform_shm_builtin,
                                            sizeof(PlatformShm), PLATFORM_SHM_VERSION);
    return static_cast<const PlatformShm*>(table);
}

extern "C" const PlatformTextFile* platform_text_file(void)
{
    const PlatformOverrides* overrides = platform_overrides();
    const void* table = platform_pick_table(PLATFORM_OVERRIDE_SLOT(overrides, text_file), &platform_text_file_builtin,
                                            sizeof(PlatformTextFile), PLATFORM_TEXT_FILE_VERSION);
    return static_cast<const PlatformTextFile*>(table);
}
