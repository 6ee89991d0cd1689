// Module files on Windows: DLLs loaded by the system loader, their exports
// found by name, their pictures read from their bitmap resources.
//
// The host checks beforehand that the file holds every byte its sections
// need (the loader of some systems maps a file cut short and leaves the
// rest zero), and afterwards that each export lies in a section of the
// module itself and how many bytes that section has from there: PE exports
// carry no sizes, so that is the size the loader's record checks see.
//
// A picture is a bitmap resource named by its picture number: an
// information header, the palette of an 8-bit bitmap, then the rows,
// bottom-up unless the height is negative, each padded to four bytes,
// colours as blue, green, red.  Every size is checked against the resource
// before a byte is read; a damaged bitmap is dropped with a warning.
#include "host/core/module_file.h"
#include "host/core/pictures.h"

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace panel {

namespace {

// The system's text for an error code, on one line.
std::string system_reason(DWORD code)
{
    char text[512] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                             sizeof text, nullptr);
    std::string reason(text, n);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' || reason.back() == ' ' ||
                               reason.back() == '.'))
        reason.pop_back();
    for (char& c : reason)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    // Texts meant for an insert ("... for %1") are shown without it.
    for (size_t at; (at = reason.find(" for %1")) != std::string::npos;) reason.erase(at, 7);
    for (size_t at; (at = reason.find("%1")) != std::string::npos;) reason.replace(at, 2, "the file");
    return "system error " + std::to_string(code) + (reason.empty() ? "" : ": " + reason);
}

template <typename T>
bool read_at(std::FILE* f, uint64_t offset, T& out)
{
    return std::fseek(f, static_cast<long>(offset), SEEK_SET) == 0 && std::fread(&out, sizeof out, 1, f) == 1;
}

// "" when the file is whole or not a PE file at all (the loader judges
// those); else why it is cut short.
std::string cut_short(const std::string& path, uint64_t file_size)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "";
    std::string problem;
    IMAGE_DOS_HEADER dos{};
    DWORD signature = 0;
    IMAGE_FILE_HEADER file{};
    if (read_at(f, 0, dos) && dos.e_magic == IMAGE_DOS_SIGNATURE && read_at(f, uint64_t(dos.e_lfanew), signature) &&
        signature == IMAGE_NT_SIGNATURE && read_at(f, uint64_t(dos.e_lfanew) + 4, file)) {
        const uint64_t table = uint64_t(dos.e_lfanew) + 4 + sizeof file + file.SizeOfOptionalHeader;
        for (unsigned i = 0; problem.empty() && i < file.NumberOfSections; ++i) {
            IMAGE_SECTION_HEADER section{};
            if (!read_at(f, table + uint64_t(i) * sizeof section, section)) {
                problem = "cut short: " + std::to_string(file_size) + " bytes, its section table needs more";
                break;
            }
            const uint64_t end = uint64_t(section.PointerToRawData) + section.SizeOfRawData;
            if (section.SizeOfRawData != 0 && end > file_size)
                problem = "cut short: " + std::to_string(file_size) + " bytes, its sections need " + std::to_string(end);
        }
    }
    std::fclose(f);
    return problem;
}

// The section of the loaded `module` that holds `address`, null when the
// address is not in one of its sections.
const IMAGE_SECTION_HEADER* section_of(HMODULE module, const void* address)
{
    const auto* base = reinterpret_cast<const unsigned char*>(module);
    if (reinterpret_cast<uintptr_t>(address) < reinterpret_cast<uintptr_t>(base)) return nullptr;
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
    const uintptr_t at = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(base);
    for (unsigned i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
        const uintptr_t start = section->VirtualAddress;
        const uintptr_t size = section->Misc.VirtualSize;
        if (at >= start && at - start < size) return section;
    }
    return nullptr;
}

// Bytes from `address` to the end of its section in the loaded `module`, 0
// when the address is not in one of its sections.
size_t bytes_to_section_end(HMODULE module, const void* address)
{
    const IMAGE_SECTION_HEADER* section = section_of(module, address);
    if (section == nullptr) return 0;
    const uintptr_t at = reinterpret_cast<uintptr_t>(address) - reinterpret_cast<uintptr_t>(module);
    return section->Misc.VirtualSize - (at - section->VirtualAddress);
}

// ---------------------------------------------------------------- pictures

struct Collect {
    std::vector<Picture>*     pictures;
    std::vector<std::string>* warnings;
};

BOOL CALLBACK collect_bitmap(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context)
{
    auto& collect = *reinterpret_cast<Collect*>(context);
    if (!IS_INTRESOURCE(name)) {
        collect.warnings->push_back("pictures: a bitmap named by a text, not a number, dropped");
        return TRUE;
    }
    const auto id = static_cast<int32_t>(reinterpret_cast<uintptr_t>(name));
    const std::string which = "pictures: picture " + picture_number_text(id) + ": ";
    HRSRC found = FindResourceA(module, name, type);
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const auto* data = loaded != nullptr ? static_cast<const uint8_t*>(LockResource(loaded)) : nullptr;
    if (data == nullptr) {
        collect.warnings->push_back(which + "cannot be read, dropped");
        return TRUE;
    }
    Picture picture;
    const std::string problem = decode_bitmap(id, data, SizeofResource(module, found), picture);
    if (!problem.empty()) {
        collect.warnings->push_back(which + problem + ", dropped");
        return TRUE;
    }
    collect.pictures->push_back(std::move(picture));
    return TRUE;
}

}  // namespace

std::string open_module_file(const std::string& path, void*& handle)
{
    handle = nullptr;
    const DWORD attributes = GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "no such file";
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return "no such file";
    const uint64_t size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    if (std::string reason = cut_short(path, size); !reason.empty()) return "not a loadable library (" + reason + ")";
    // A library that is no library, or one of the other architecture, is an
    // ordinary refusal here: no error box.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    const DWORD why = GetLastError();
    SetErrorMode(previous);
    if (library == nullptr) return "not a loadable library (" + system_reason(why) + ")";
    handle = library;
    return "";
}

void close_module_file(void* handle) { FreeLibrary(static_cast<HMODULE>(handle)); }

const void* module_export(void* handle, const char* name, size_t /*declared_size*/, size_t& size, ExportFacts& facts)
{
    facts = ExportFacts{};
    auto* library = static_cast<HMODULE>(handle);
    const void* address = reinterpret_cast<const void*>(GetProcAddress(library, name));
    if (address == nullptr) return nullptr;
    // An export forwarded to another library lies outside this one.
    const IMAGE_SECTION_HEADER* section = section_of(library, address);
    if (section == nullptr) return nullptr;
    size = bytes_to_section_end(library, address);
    // PE exports carry no kind: code is what lies in an executable section,
    // a record what lies in a section of data.  The section's own flags say
    // how the loader maps it, so a record declared const sits in a section
    // that is not writable.
    const DWORD flags = section->Characteristics;
    facts.function = (flags & (IMAGE_SCN_MEM_EXECUTE | IMAGE_SCN_CNT_CODE)) != 0;
    facts.data = !facts.function;
    facts.readable = (flags & IMAGE_SCN_MEM_READ) != 0;
    facts.writable = (flags & IMAGE_SCN_MEM_WRITE) != 0;
    return address;
}

std::vector<Picture> read_module_pictures(const void* address, std::vector<std::string>& warnings)
{
    std::vector<Picture> pictures;
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCSTR>(address), &module))
        return pictures;
    Collect collect{&pictures, &warnings};
    // A module without bitmaps has no pictures, and no warning.
    (void)EnumResourceNamesA(module, MAKEINTRESOURCEA(2) /* bitmaps */, collect_bitmap,
                             reinterpret_cast<LONG_PTR>(&collect));
    std::sort(pictures.begin(), pictures.end(), [](const Picture& a, const Picture& b) { return a.id < b.id; });
    return pictures;
}

}  // namespace panel
