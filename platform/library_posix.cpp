// Optional libraries on a POSIX loader: "NAME" becomes "NAME.so", found
// through the loader's standard search (LD_LIBRARY_PATH, run paths, the
// cache and the system directories).  A name without a slash is never looked
// up in the current directory.
#include "platform/library.h"
#include "platform/platform.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

namespace {

void* posix_open(const char* bare_name)
{
    if (bare_name == nullptr || bare_name[0] == '\0' || std::strchr(bare_name, '/') != nullptr)
        return nullptr;
    char file[256];
    int n = std::snprintf(file, sizeof file, "%s.so", bare_name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof file) return nullptr;
    return dlopen(file, RTLD_NOW | RTLD_LOCAL);
}

void posix_close(void* handle)
{
    if (handle != nullptr) dlclose(handle);
}

}  // namespace

extern "C" const PlatformLibrary platform_library_builtin = {
    sizeof(PlatformLibrary), PLATFORM_LIBRARY_VERSION, posix_open, posix_close,
};

extern "C" const PlatformLibrary* platform_library(void)
{
    const PlatformOverrides* overrides = platform_overrides();
    const void* table = platform_pick_table(PLATFORM_OVERRIDE_SLOT(overrides, library), &platform_library_builtin,
                                            sizeof(PlatformLibrary), PLATFORM_LIBRARY_VERSION);
    return static_cast<const PlatformLibrary*>(table);
}
