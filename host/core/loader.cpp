// Module loading: open the library, check its exports, check its records
// and fill its import table, read its pictures, init; and the reverse.
//
// Each refusal is one line, "FILE: STAGE: reason", STAGE the fixed word of
// the stage that refused: `open` (the file is missing, not a plain file or
// no loadable library), `exports` (Linkage or ImportTable is not exported,
// or is no data record that the host can read, and for the ImportTable
// write, where it lies: checked before a byte of either is touched),
// `records` (their contents do not hold).  The last stage, `init`, runs module_init,
// which cannot refuse.  A refused module is closed again and leaves the host
// as it was.  Opening the file and finding its exports and pictures is the
// platform's part (module_file.h).
#include "host/core/host.h"
#include "host/core/block_notices.h"
#include "host/core/module_file.h"
#include "host/core/pictures.h"
#include "host/core/services.h"

namespace panel {

namespace {

std::string module_path(const Host& host, const std::string& name)
{
    return host.modules_dir + "/" + name + ".gau";
}

// Whether an export can be taken for the record it names, before a byte of
// it is read (or, for the ImportTable, written): a data object, aligned as
// the record, inside the module's readable memory, and writable where the
// host writes.  "" or the reason.
std::string check_export(const char* name, const void* address, const ExportFacts& facts, size_t alignment,
                         bool written)
{
    const std::string what = std::string(name) + " export ";
    if (!facts.data) return what + (facts.function ? "is a function" : "is no data object") + ", not a record";
    if (reinterpret_cast<uintptr_t>(address) % alignment != 0)
        return what + "is not aligned to " + std::to_string(alignment) + " bytes";
    if (!facts.readable) return what + "lies outside the module's readable memory";
    if (written && !facts.writable) return what + "is read-only (the host fills it in)";
    return "";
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

namespace {

std::string load_module_itself(Host& host, const std::string& name, std::vector<std::string>* warnings);

}  // namespace

// A module's load entry may open shared blocks: what the platform refused
// it goes with the load's warnings, whether the load succeeds or not.
std::string load_module(Host& host, const std::string& name, std::vector<std::string>* warnings)
{
    std::string refused = load_module_itself(host, name, warnings);
    if (warnings != nullptr)
        for (std::string& n : take_block_notices()) warnings->push_back(std::move(n));
    return refused;
}

namespace {

std::string load_module_itself(Host& host, const std::string& name, std::vector<std::string>* warnings)
{
    if (find_module(host, name) != nullptr) return "module " + shown_name(name) + " is already loaded";
    const std::string path = module_path(host, name);
    void* handle = nullptr;
    if (std::string reason = open_module_file(path, handle); !reason.empty()) return path + ": open: " + reason;
    size_t linkage_size = 0, imports_size = 0;
    ExportFacts linkage_facts, imports_facts;
    const auto* linkage = static_cast<const ModuleLinkage*>(
        module_export(handle, "Linkage", sizeof(ModuleLinkage), linkage_size, linkage_facts));
    if (linkage == nullptr) {
        close_module_file(handle);
        return path + ": exports: no Linkage export";
    }
    auto* imports = static_cast<ImportTableRecord*>(const_cast<void*>(
        module_export(handle, "ImportTable", sizeof(ImportTableRecord), imports_size, imports_facts)));
    if (imports == nullptr) {
        close_module_file(handle);
        return path + ": exports: no ImportTable export";
    }
    std::string unfit = check_export("Linkage", linkage, linkage_facts, alignof(ModuleLinkage), false);
    if (unfit.empty()) unfit = check_export("ImportTable", imports, imports_facts, alignof(ImportTableRecord), true);
    if (!unfit.empty()) {
        close_module_file(handle);
        return path + ": exports: " + unfit;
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

}  // namespace

std::string unload_module(Host& host, const std::string& name)
{
    Module* module = find_module(host, name);
    if (module == nullptr) return "module " + shown_name(name) + " is not loaded";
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
