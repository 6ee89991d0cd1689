// kept_module.cpp - see kept_module.h.
#include "tests/fuzz/kept_module.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>

namespace fuzz {

namespace {

// Copies bytes without the address sanitizer's checks: the writable memory
// of a module holds the guard zones between its variables, which a checked
// copy (or the sanitizer's own memcpy) would report.  Byte by byte through
// volatile pointers, so that no compiler turns the loop into a call to
// memcpy.
__attribute__((no_sanitize("address")))
void copy_unchecked(volatile uint8_t* to, const volatile uint8_t* from, size_t count)
{
    for (size_t i = 0; i < count; ++i) to[i] = from[i];
}

struct SegmentSearch {
    const struct link_map* object;
    std::vector<std::pair<uintptr_t, uintptr_t>> writable;   // [from, to)
    bool found = false;
};

void add_span(SegmentSearch& search, uintptr_t from, uintptr_t to)
{
    if (from < to) search.writable.emplace_back(from, to);
}

int find_writable(struct dl_phdr_info* info, size_t, void* data)
{
    auto& search = *static_cast<SegmentSearch*>(data);
    if (info->dlpi_addr != search.object->l_addr || info->dlpi_name == nullptr || search.object->l_name == nullptr ||
        std::strcmp(info->dlpi_name, search.object->l_name) != 0)
        return 0;
    search.found = true;
    uintptr_t relro_from = 0, relro_to = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type == PT_GNU_RELRO) {
            relro_from = info->dlpi_addr + ph.p_vaddr;
            relro_to = relro_from + ph.p_memsz;
        }
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || (ph.p_flags & PF_W) == 0) continue;
        const uintptr_t from = info->dlpi_addr + ph.p_vaddr, to = from + ph.p_memsz;
        if (relro_to <= from || relro_from >= to) {
            add_span(search, from, to);
        } else {   // the relocated part is read-only: only what lies around it
            add_span(search, from, relro_from);
            add_span(search, relro_to, to);
        }
    }
    return 1;   // the object is found: stop
}

}  // namespace

std::string keep_module(const std::string& path, KeptModule& out)
{
    out = KeptModule{};
    out.path = path;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return path + ": " + (why != nullptr ? why : "not loadable");
    }
    struct link_map* object = nullptr;
    SegmentSearch search{};
    if (dlinfo(handle, RTLD_DI_LINKMAP, &object) == 0 && object != nullptr) {
        search.object = object;
        dl_iterate_phdr(find_writable, &search);
    }
    if (!search.found || search.writable.empty()) {
        dlclose(handle);
        return path + ": no writable segment found";
    }
    out.handle = handle;
    for (const auto& [from, to] : search.writable) {
        KeptModule::Span span;
        span.at = reinterpret_cast<uint8_t*>(from);
        span.bytes.resize(to - from);
        copy_unchecked(span.bytes.data(), span.at, span.bytes.size());
        out.spans.push_back(std::move(span));
    }
    return "";
}

void restore_module_memory(const KeptModule& kept)
{
    for (const KeptModule::Span& span : kept.spans) copy_unchecked(span.at, span.bytes.data(), span.bytes.size());
}

void release_module(KeptModule& kept)
{
    if (kept.handle != nullptr) dlclose(kept.handle);
    kept = KeptModule{};
}

}  // namespace fuzz
