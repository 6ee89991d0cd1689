// The film writer module loaded with the dynamic loader, found beside the
// running program (/proc/self/exe) unless PANEL_FILM_MODULE names it.
#include "host/film/film_library.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace film {

namespace {

std::mutex         loading;
const ModuleTable* loaded = nullptr;

// The loader's message, without the file's name that it often begins with:
// the caller names the file once.
std::string loader_reason(const std::string& path)
{
    const char* said = dlerror();
    std::string reason = said != nullptr ? said : "unknown reason";
    if (reason.compare(0, path.size() + 2, path + ": ") == 0) reason.erase(0, path.size() + 2);
    return reason;
}

}  // namespace

std::string module_path()
{
    if (const char* chosen = std::getenv("PANEL_FILM_MODULE"); chosen != nullptr && chosen[0] != '\0')
        return chosen;
    char self[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    const std::string program(self, static_cast<size_t>(n));
    const size_t slash = program.rfind('/');
    if (slash == std::string::npos) return "";
    return program.substr(0, slash + 1) + kModuleFile;
}

const ModuleTable* load_module(std::string& error)
{
    std::lock_guard<std::mutex> lock(loading);
    error.clear();
    if (loaded != nullptr) return loaded;
    const std::string path = module_path();
    if (path.empty()) {
        error = std::string(kModuleFile) + ": cannot load the film writer: the running program's folder is unknown (" +
                std::strerror(errno) + "); set PANEL_FILM_MODULE to the module's file";
        return nullptr;
    }
    // Every symbol resolved now: a library missing a function refuses the
    // module here rather than halfway through a film.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        error = path + ": cannot load the film writer: " + loader_reason(path);
        return nullptr;
    }
    const auto entry = reinterpret_cast<PanelFilmModuleEntry>(::dlsym(handle, kModuleEntry));
    if (entry == nullptr) {
        error = path + ": not a film writer module (it has no " + kModuleEntry + ")";
        ::dlclose(handle);
        return nullptr;
    }
    const ModuleTable* table = entry();
    if (table == nullptr || table->version != kModuleVersion || table->size != sizeof(ModuleTable) ||
        table->open_film == nullptr || table->add_frame == nullptr || table->frames_written == nullptr ||
        table->close_film == nullptr) {
        error = path + ": a film writer module of another build (version " +
                (table == nullptr ? std::string("none") : std::to_string(table->version)) + ", this host needs " +
                std::to_string(kModuleVersion) + "); rebuild it with the host";
        ::dlclose(handle);
        return nullptr;
    }
    // Kept loaded: the codec libraries are not made to be unloaded and
    // loaded again, and a second film in the process needs them anyway.
    loaded = table;
    return loaded;
}

}  // namespace film
