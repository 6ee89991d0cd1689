// Optional libraries on Windows: "NAME" becomes "NAME.dll", found through the
// system loader's safe search (the program's folder, the system folder and
// the folders the process added for libraries), never the current directory.
#include "platform/library.h"
#include "platform/platform.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

void* win_open(const char* bare_name)
{
    if (bare_name == nullptr || bare_name[0] == '\0' || std::strpbrk(bare_name, "/\\:") != nullptr)
        return nullptr;
    char file[256];
    int n = std::snprintf(file, sizeof file, "%s.dll", bare_name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof file) return nullptr;
    // A missing library is an ordinary outcome here: no error box.
    UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryExA(file, nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    SetErrorMode(previous);
    return reinterpret_cast<void*>(library);
}

void win_close(void* handle)
{
    if (handle != nullptr) FreeLibrary(reinterpret_cast<HMODULE>(handle));
}

}  // namespace

extern "C" const PlatformLibrary platform_library_builtin = {
    sizeof(PlatformLibrary), PLATFORM_LIBRARY_VERSION, win_open, win_close,
};
