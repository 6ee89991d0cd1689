// Picking the table of a service: the process's replacement when it is whole,
// else the built-in one.  The same on every platform.
#include "platform/platform.h"

#include <cstring>

extern "C" const void* platform_pick_table(const void* replacement, const void* builtin, size_t size,
                                           uint32_t version)
{
    if (replacement == nullptr) return builtin;
    PlatformTableHead head;
    std::memcpy(&head, replacement, sizeof head);   // the head of whichever table it is
    return head.size >= size && head.version >= version ? replacement : builtin;
}
