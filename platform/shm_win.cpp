// Named shared memory on Windows: file mappings backed by the paging file.
//
// The system keeps a mapping's memory while any handle or view of it is
// open, in any process, and drops it when the last one goes, a holder that
// dies included; "already existed" comes from the create call itself.  Two
// details need care:
//
//   * the name.  Names are used as they stand, so that a program outside
//     the panel (the GPS program) finds the blocks under the names it knows;
//     PANEL_SHM_PREFIX, when set, goes in front, so that parallel test runs
//     stay apart.  It is read from the process's environment block, which
//     the panel system's process and its children share;
//   * a view keeps the memory, but on some implementations of the system
//     not the name: once the last handle closes, an opener by name would
//     make a new, empty block beside the old one.  Every view therefore
//     keeps a handle of its own (a duplicate of the handle it was mapped
//     from) and closes it when it is unmapped: the name lives exactly as
//     long as the block does, as holders expect.
//
// Handles and views live in small fixed tables of this copy of the layer (a
// module unmaps only views it mapped itself), so nothing allocates.
#include "platform/shm.h"
#include "platform/platform.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

struct PlatformShmBlock {
    bool   used;      // slot taken
    HANDLE mapping;   // the file mapping
};

namespace {

constexpr int kMaxHandles = 32;
constexpr int kMaxViews   = 32;

struct View {
    void*  address;   // null: slot free
    HANDLE keep;      // this view's own handle of the mapping
};

SRWLOCK          tables_lock = SRWLOCK_INIT;   // guards the two tables
PlatformShmBlock handles[kMaxHandles];
View             views[kMaxViews];

struct TablesGuard {
    TablesGuard() { AcquireSRWLockExclusive(&tables_lock); }
    ~TablesGuard() { ReleaseSRWLockExclusive(&tables_lock); }
    TablesGuard(const TablesGuard&) = delete;
    TablesGuard& operator=(const TablesGuard&) = delete;
};

// "<prefix><name>" into `out`; false when the name is empty, holds a
// backslash (the system's namespace separator), or the whole does not fit.
bool object_name(const char* name, char (&out)[256])
{
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '\\') != nullptr) return false;
    char prefix[128];
    DWORD got = GetEnvironmentVariableA(PLATFORM_SHM_PREFIX_ENV, prefix, sizeof prefix);
    if (got >= sizeof prefix) return false;   // a prefix too long to be meant
    if (got == 0) prefix[0] = '\0';            // not set (or empty): the name as it stands
    int n = std::snprintf(out, sizeof out, "%s%s", prefix, name);
    return n > 0 && static_cast<size_t>(n) < sizeof out;
}

PlatformShmBlock* take_handle(HANDLE mapping)
{
    TablesGuard guard;
    for (auto& h : handles) {
        if (!h.used) {
            h.used    = true;
            h.mapping = mapping;
            return &h;
        }
    }
    return nullptr;
}

bool is_our_handle(const PlatformShmBlock* block)
{
    if (block == nullptr) return false;
    for (auto& h : handles)
        if (&h == block) return h.used;
    return false;
}

PlatformShmBlock* win_create_or_open(const char* name, uint32_t bytes, int* existed)
{
    char full[256];
    if (bytes == 0 || !object_name(name, full)) return nullptr;
    HANDLE mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, bytes, full);
    if (mapping == nullptr) return nullptr;
    const bool was_there = GetLastError() == ERROR_ALREADY_EXISTS;
    PlatformShmBlock* handle = take_handle(mapping);
    if (handle == nullptr) {
        CloseHandle(mapping);
        return nullptr;
    }
    if (existed != nullptr) *existed = was_there ? 1 : 0;
    return handle;
}

PlatformShmBlock* win_open_existing(const char* name)
{
    char full[256];
    if (!object_name(name, full)) return nullptr;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, full);
    if (mapping == nullptr) return nullptr;
    PlatformShmBlock* handle = take_handle(mapping);
    if (handle == nullptr) CloseHandle(mapping);
    return handle;
}

void* win_map(PlatformShmBlock* block, uint32_t bytes)
{
    HANDLE keep = nullptr;
    {
        TablesGuard guard;
        if (bytes == 0 || !is_our_handle(block)) return nullptr;
        if (!DuplicateHandle(GetCurrentProcess(), block->mapping, GetCurrentProcess(), &keep, 0, FALSE,
                             DUPLICATE_SAME_ACCESS))
            return nullptr;
    }
    // A view larger than the block is refused by the system.
    void* address = MapViewOfFile(keep, FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, bytes);
    if (address == nullptr) {
        CloseHandle(keep);
        return nullptr;
    }
    {
        TablesGuard guard;
        for (auto& v : views) {
            if (v.address == nullptr) {
                v.address = address;
                v.keep    = keep;
                return address;
            }
        }
    }
    UnmapViewOfFile(address);
    CloseHandle(keep);
    return nullptr;
}

void win_unmap(void* view)
{
    if (view == nullptr) return;
    View taken{nullptr, nullptr};
    {
        TablesGuard guard;
        for (auto& v : views) {
            if (v.address == view) {
                taken = v;
                v = View{nullptr, nullptr};
                break;
            }
        }
    }
    if (taken.address == nullptr) return;
    UnmapViewOfFile(taken.address);
    CloseHandle(taken.keep);
}

void win_close(PlatformShmBlock* block)
{
    HANDLE mapping;
    {
        TablesGuard guard;
        if (!is_our_handle(block)) return;
        mapping       = block->mapping;
        block->used    = false;
        block->mapping = nullptr;
    }
    CloseHandle(mapping);
}

}  // namespace

extern "C" const PlatformShm platform_shm_builtin = {
    sizeof(PlatformShm), PLATFORM_SHM_VERSION,
    win_create_or_open, win_open_existing, win_map, win_unmap, win_close,
};
