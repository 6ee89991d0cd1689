// Whole files on Windows, with the same promises as on POSIX systems: a
// write that fails leaves the earlier file as it was, and a read takes only
// a plain file of bounded size, so that no device or pipe can hang or
// flood the host.
#include "host/core/files.h"

#include <windows.h>

#include <cerrno>
#include <cstring>

namespace panel {

namespace {

// The system's reason for the last failure, in the words the POSIX side
// gives for the common cases, so that messages read alike on both.
std::string last_error_text()
{
    const DWORD code = GetLastError();
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:  return std::strerror(EACCES);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return std::strerror(ENOSPC);
    default: return "system error " + std::to_string(code);
    }
}

std::string write_all(HANDLE file, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const size_t left = bytes.size() - done;
        const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) return last_error_text();
        if (written == 0) return "nothing written";
        done += written;
    }
    return "";
}

std::string folder_of(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

}  // namespace

std::string write_whole_file(const std::string& path, const std::string& bytes)
{
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "is a folder";
    const std::string folder = folder_of(path);
    char temporary[MAX_PATH] = "";
    if (GetTempFileNameA(folder.c_str(), "pnl", 0, temporary) == 0) return last_error_text();
    HANDLE file = CreateFileA(temporary, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::string bad = last_error_text();
        DeleteFileA(temporary);
        return bad;
    }
    std::string bad = write_all(file, bytes);
    if (bad.empty() && !FlushFileBuffers(file)) bad = last_error_text();
    if (!CloseHandle(file) && bad.empty()) bad = last_error_text();
    if (bad.empty() && !MoveFileExA(temporary, path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        bad = last_error_text();
    if (!bad.empty()) DeleteFileA(temporary);
    return bad;
}

std::string read_whole_file(const std::string& path, std::string& out, size_t limit)
{
    out.clear();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return last_error_text();
    std::string bad;
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK) bad = "not a plain file";
    else {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(file, &info)) bad = last_error_text();
        else if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) bad = "not a plain file";
        else if (!GetFileSizeEx(file, &size)) bad = last_error_text();
        else if (static_cast<unsigned long long>(size.QuadPart) > limit)
            bad = "larger than " + std::to_string(limit) + " bytes";
    }
    // Read to the end, which a file growing meanwhile may move: never past the limit.
    char buffer[65536];
    while (bad.empty()) {
        DWORD n = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &n, nullptr)) {
            bad = last_error_text();
            break;
        }
        if (n == 0) break;
        if (out.size() + n > limit) bad = "larger than " + std::to_string(limit) + " bytes";
        else out.append(buffer, n);
    }
    CloseHandle(file);
    if (!bad.empty()) out.clear();
    return bad;
}

}  // namespace panel
