// Module loading: open the library, check its exports, fill its import
// table, read its pictures, init; and the reverse.
//
// Each refusal names the file and the stage that failed.  A refused module
// is closed again and leaves the host as it was.
#include "host/host.h"
#include "host/pictures.h"
#include "host/services.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

namespace panel {

namespace {

constexpr size_t kMaxGaugesPerModule = 64;   // longer gauge lists lack their end

std::string module_path(const Host& host, const std::string& name)
{
    return host.modules_dir + "/" + name + ".gau";
}

// The symbol's address when the library itself defines it (not one of its
// dependencies), with the size the symbol table gives it.
const void* own_symbol(void* handle, const char* name, size_t declared_size, size_t& size)
{
    (void)dlerror();
    void* address = dlsym(handle, name);
    if (address == nullptr) return nullptr;
    struct link_map* own = nullptr;
    if (dlinfo(handle, RTLD_DI_LINKMAP, &own) != 0) return nullptr;
    Dl_info info{};
    void* entry = nullptr;
    if (dladdr1(address, &info, &entry, RTLD_DL_SYMENT) == 0) return nullptr;
    const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
    void* holder = nullptr;
    if (dladdr1(address, &info, &holder, RTLD_DL_LINKMAP) == 0 || holder != own) return nullptr;
    size = symbol != nullptr ? symbol->st_size : 0;
    if (size == 0) size = declared_size;   // a symbol without a size: trust the declared layout
    return address;
}

// The platform loader's reason as part of a one-line message: it may quote
// names out of the file, and those may hold any byte.  Control characters
// show as '?'.
std::string one_line(const char* text)
{
    std::string line(text);
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return line;
}

// The platform's loader maps a library's segments straight from its file and
// faults on the first touch of a page past the end of a file that was cut
// short, taking the whole process with it.  A file of this platform's object
// kind whose segments need more bytes than it has is refused here instead,
// with the reason; "" when the file is whole or of another kind, which the
// loader itself then judges.
std::string cut_short(const std::string& path, uint64_t file_size)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "";
    ElfW(Ehdr) header{};
    std::string problem;
    const bool native = std::fread(&header, sizeof header, 1, f) == 1 &&
                        std::memcmp(header.e_ident, ELFMAG, SELFMAG) == 0 &&
                        header.e_ident[EI_CLASS] == (sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32) &&
                        header.e_phentsize == sizeof(ElfW(Phdr));
    for (unsigned i = 0; native && problem.empty() && i < header.e_phnum; ++i) {
        ElfW(Phdr) ph{};
        if (std::fseek(f, static_cast<long>(header.e_phoff + uint64_t(i) * sizeof ph), SEEK_SET) != 0 ||
            std::fread(&ph, sizeof ph, 1, f) != 1)
            break;   // the loader reports unreadable program headers itself
        if (ph.p_type == PT_LOAD && (ph.p_offset > file_size || ph.p_filesz > file_size - ph.p_offset))
            problem = "cut short: " + std::to_string(file_size) + " bytes, its segments need " +
                      std::to_string(uint64_t(ph.p_offset) + ph.p_filesz);
    }
    std::fclose(f);
    return problem;
}

// Checks the records and fills the import table; "" when the module is fit.
std::string check_module(const std::string& path, const ModuleLinkage& linkage, size_t linkage_size,
                         ImportTableRecord* imports, size_t imports_size)
{
    if (linkage_size < sizeof(ModuleLinkage))
        return path + ": Linkage record is too small (" + std::to_string(linkage_size) + " bytes)";
    if (linkage.module_id != GAUGE_MODULE_ID)
        return path + ": module id " + std::to_string(linkage.module_id) + " is not " +
               std::to_string(GAUGE_MODULE_ID);
    if (linkage.gauges == nullptr) return path + ": Linkage holds no gauge list";
    size_t i = 0;
    for (; i < kMaxGaugesPerModule && linkage.gauges[i] != nullptr; ++i) {
        const uint32_t version = linkage.gauges[i]->header_version;
        if (version != GAUGE_HEADER_VERSION_DECL && version != GAUGE_HEADER_VERSION_ROUTINE)
            return path + ": unknown header version " + std::to_string(version);
    }
    if (i == kMaxGaugesPerModule) return path + ": gauge list has no end";

    const size_t entries = imports_size / sizeof(ImportEntry);
    ImportEntry* table = imports->entries;   // as long as the symbol table says
    ImportEntry* services = nullptr;
    for (size_t k = 0; k < entries; ++k) {
        ImportEntry& e = table[k];
        if (e.id == 0) break;
        if (e.id == GAUGE_IMPORT_HOST_SERVICES) services = &e;
    }
    if (services == nullptr)
        return path + ": ImportTable has no entry " + std::to_string(GAUGE_IMPORT_HOST_SERVICES);
    services->reference = host_services_table();
    return "";
}

}  // namespace

Module* find_module(Host& host, const std::string& name)
{
    for (auto& m : host.modules)
        if (m->name == name) return m.get();
    return nullptr;
}

std::string load_module(Host& host, const std::string& name, std::vector<std::string>* warnings)
{
    if (find_module(host, name) != nullptr) return "module \"" + name + "\" is already loaded";
    const std::string path = module_path(host, name);
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return path + ": cannot load: no such file";
    if (std::string problem = cut_short(path, static_cast<uint64_t>(st.st_size)); !problem.empty())
        return path + ": cannot load: not a loadable library (" + problem + ")";

    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        return path + ": cannot load: not a loadable library (" + one_line(why != nullptr ? why : "unknown") + ")";
    }
    size_t linkage_size = 0, imports_size = 0;
    const auto* linkage = static_cast<const ModuleLinkage*>(own_symbol(handle, "Linkage", sizeof(ModuleLinkage), linkage_size));
    if (linkage == nullptr) {
        dlclose(handle);
        return path + ": no Linkage export";
    }
    auto* imports = static_cast<ImportTableRecord*>(
        const_cast<void*>(own_symbol(handle, "ImportTable", sizeof(ImportTableRecord), imports_size)));
    if (imports == nullptr) {
        dlclose(handle);
        return path + ": no ImportTable export";
    }
    std::string refused = check_module(path, *linkage, linkage_size, imports, imports_size);
    if (!refused.empty()) {
        dlclose(handle);
        return refused;
    }

    auto module = std::make_unique<Module>();
    module->name = name;
    module->path = path;
    module->handle = handle;
    module->linkage = linkage;
    module->imports = imports;
    std::vector<std::string> picture_warnings;
    module->pictures = read_module_pictures(linkage, picture_warnings);
    if (warnings != nullptr)
        for (auto& w : picture_warnings) warnings->push_back(path + ": " + w);

    Module* loaded = module.get();
    host.modules.push_back(std::move(module));
    if (loaded->linkage->module_init != nullptr) {
        CallScope scope(host, nullptr);
        loaded->linkage->module_init();
    }
    return "";
}

std::string unload_module(Host& host, const std::string& name)
{
    Module* module = find_module(host, name);
    if (module == nullptr) return "module \"" + name + "\" is not loaded";
    for (size_t i = host.gauges.size(); i-- > 0;)
        if (host.gauges[i]->module == module) (void)remove_gauge(host, host.gauges[i]->id);
    if (module->linkage->module_deinit != nullptr) {
        CallScope scope(host, nullptr);
        module->linkage->module_deinit();
    }
    void* handle = module->handle;
    for (auto it = host.modules.begin(); it != host.modules.end(); ++it)
        if (it->get() == module) {
            host.modules.erase(it);
            break;
        }
    dlclose(handle);
    return "";
}

}  // namespace panel
