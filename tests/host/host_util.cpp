// Helpers of the host tests.
#include "tests/host/host_util.h"
#include "tests/common/scratch_folder.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace test {

// Runs a program as a child process and returns its exit status and output, with small checks on
// files, elements and resident libraries beside it. The child's two output streams go to files in
// a scratch folder, read by the parent only after the wait, so a large output cannot stall the
// child as a full pipe would. A file that cannot be opened reads as an empty string.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

Run run(const std::vector<std::string>& args, const std::string& cwd,
        const std::vector<std::pair<std::string, std::optional<std::string>>>& env)
{
    const ScratchFolder capture("panel-run");
    const std::string out_path = capture.file("out"), err_path = capture.file("err");
    const pid_t pid = fork();
    if (pid == 0) {
        const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Status 126 marks a failed setup and 127 below a failed execv; a program that exits with
        // either number itself looks the same to the caller.
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) _exit(126);
        // A named-block prefix of its own unless the caller gives one: tests
        // running side by side share no block.
        const char* outer = getenv("PANEL_SHM_PREFIX");
        // Set before the loop over env, so a caller's own PANEL_SHM_PREFIX replaces it. With an
        // outer prefix "a-" and child pid 42 it is "a-test-42-".
        setenv("PANEL_SHM_PREFIX", (std::string(outer != nullptr ? outer : "") + "test-" + std::to_string(getpid()) + "-").c_str(), 1);
        for (const auto& [name, value] : env) {
            if (value) setenv(name.c_str(), value->c_str(), 1);
            else unsetenv(name.c_str());
        }
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Run result;
    int status = 0;
    // A failed fork or a death by signal leaves status at -1.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.status = WEXITSTATUS(status);
    result.out = read_file(out_path);
    result.err = read_file(err_path);
    return result;
}

Run panelhost(const std::vector<std::string>& args, const std::string& cwd,
              const std::vector<std::pair<std::string, std::optional<std::string>>>& env)
{
    std::vector<std::string> full = {PANELHOST_PATH};
    full.insert(full.end(), args.begin(), args.end());
    return run(full, cwd, env);
}

HostElement& element(HostGauge& gauge, int order)
{
    // Orders count from 1, so order 1 is index 0.
    if (order < 1 || order > static_cast<int>(gauge.elements.size()))
        throw std::out_of_range("no element numbered " + std::to_string(order));
    return *gauge.elements[static_cast<size_t>(order - 1)];
}

bool is_resident(const std::string& path)
{
    // RTLD_NOLOAD loads nothing, but a handle it returns adds a reference, which dlclose must give
    // back or the check itself would keep the library resident.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr) return false;
    dlclose(handle);
    return true;
}

}  // namespace test
