// Text files on Windows: the line end is "\r\n".  Appending opens the file
// for appending only, so that the system puts every write at the file's end
// at that moment; a line and its end go out in one write where they fit the
// line buffer, and lines of two processes appending to one file then never
// mix inside a line.
#include "platform/text_file.h"
#include "platform/platform.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr char kLineEnd[] = "\r\n";
constexpr size_t kLineEndBytes = sizeof kLineEnd - 1;

bool write_all(HANDLE file, const char* bytes, size_t count)
{
    while (count > 0) {
        const DWORD chunk = count > 0x40000000u ? 0x40000000u : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) return false;
        bytes += written;
        count -= written;
    }
    return true;
}

int win_write_line(const char* name, const char* line, int truncate)
{
    if (name == nullptr || name[0] == '\0' || line == nullptr) return 0;
    HANDLE file = CreateFileA(name, truncate != 0 ? GENERIC_WRITE : FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              truncate != 0 ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 0;
    const size_t length = std::strlen(line);
    char joined[512];
    bool ok;
    if (length + kLineEndBytes <= sizeof joined) {
        std::memcpy(joined, line, length);
        std::memcpy(joined + length, kLineEnd, kLineEndBytes);
        ok = write_all(file, joined, length + kLineEndBytes);
    } else {
        ok = write_all(file, line, length) && write_all(file, kLineEnd, kLineEndBytes);
    }
    ok = CloseHandle(file) != 0 && ok;
    return ok ? 1 : 0;
}

}  // namespace

extern "C" const PlatformTextFile platform_text_file_builtin = {
    sizeof(PlatformTextFile), PLATFORM_TEXT_FILE_VERSION, win_write_line,
};
