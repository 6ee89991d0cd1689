// Module loading: open the library, check its exports, check its records
// and fill its import table, read its pictures, init; and the reverse.
//
// Each refusal is one line, "FILE: STAGE: reason", STAGE the fixed word of
// the stage that refused: `open` (the file is missing or no loadable
// library), `exports` (Linkage or ImportTable is not exported), `records`
// (their contents do not hold).  The last stage, `init`, runs module_init,
// which cannot refuse.  A refused module is closed again and leaves the host
// as it was.  Opening the file and finding its exports and pictures is the
// platform's part (module_file.h).
#include "host/core/host.h"
#include "host/core/module_file.h"
#include "host/core/pictures.h"
#include "host/core/services.h"

namespace panel {

namespace {

std::string module_path(const Host& host, const std::string& name)
{
    return host.modules_dir + "/" + name + ".gau";
}

// Checks the records and fills the import table; "" when the module is fit,
// else the reason.
std::string check_records(const ModuleLinkage& linkage, size_t linkage_size, ImportTableRecord* imports,
                          size_t imports_size)
{
    if (linkage_size < sizeof(ModuleLinkage))
        return "Linkage record is too small (" + std::to_string(linkage_size) + " bytes)";
    if (linkage.module_id != GAUGE_MODULE_ID)
        return "module id " + std::to_string(linkage.module_id) + " is not " + std::to_string(GAUGE_MODULE_ID);
    if (linkage.gauges == nullptr) return "Linkage holds no gauge list";
    size_t i = 0;
    for (; i < kMaxGaugesPerModule && linkage.gauges[i] != nullptr; ++i) {
        const uint32_t version = linkage.gauges[i]->header_version;
        if (version != GAUGE_HEADER_VERSION_DECL && version != GAUGE_HEADER_VERSION_ROUTINE)
            return "unknown header version " + std::to_string(version);
    }
    if (i == kMaxGaugesPerModule) return "gauge list has no end";

    const size_t entries = imports_size / sizeof(ImportEntry);
    ImportEntry* table = imports->entries;   // as long as the symbol table says
    ImportEntry* services = nullptr;
    for (size_t k = 0; k < entries; ++k) {
        ImportEntry& e = table[k];
        if (e.id == 0) break;
        if (e.id == GAUGE_IMPORT_HOST_SERVICES) services = &e;
    }
    if (services == nullptr) return "ImportTable has no entry " + std::to_string(GAUGE_IMPORT_HOST_SERVICES);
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
    void* handle = nullptr;
    if (std::string reason = open_module_file(path, handle); !reason.empty()) return path + ": open: " + reason;
    size_t linkage_size = 0, imports_size = 0;
    const auto* linkage =
        static_cast<const ModuleLinkage*>(module_export(handle, "Linkage", sizeof(ModuleLinkage), linkage_size));
    if (linkage == nullptr) {
        close_module_file(handle);
        return path + ": exports: no Linkage export";
    }
    auto* imports = static_cast<ImportTableRecord*>(
        const_cast<void*>(module_export(handle, "ImportTable", sizeof(ImportTableRecord), imports_size)));
    if (imports == nullptr) {
        close_module_file(handle);
        return path + ": exports: no ImportTable export";
    }
    if (std::string reason = check_records(*linkage, linkage_size, imports, imports_size); !reason.empty()) {
        close_module_file(handle);
        return path + ": records: " + reason;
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
    close_module_file(handle);
    return "";
}

}  // namespace panel
