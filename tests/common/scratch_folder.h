// scratch_folder.h - a fresh folder for the files of a test, removed with
// all it holds when the test is done.
//
// Tests write their scripts, panel files and dumps there, and run the host
// there when the host writes files of its own under relative names (the
// systems server's trace file): nothing lands in the build or source tree,
// and tests running side by side never share a file.
#pragma once

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace test {

class ScratchFolder {
public:
    // Makes <temporary folder>/<stem>-XXXXXX: $TMPDIR, else /tmp.
    explicit ScratchFolder(const std::string& stem = "panel-test")
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot make a scratch folder " + pattern + ": " + std::strerror(errno));
        path_ = pattern;
    }

    // Goes back to the folder it was entered from, if any, and removes it.
    ~ScratchFolder()
    {
        std::error_code ignored;
        if (!left_.empty()) std::filesystem::current_path(left_, ignored);
        std::filesystem::remove_all(path_, ignored);
    }

    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::string& path() const { return path_; }

    // The path of `name` in the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // Writes `text` to the file `name` in the folder and returns its path.
    std::string write(const std::string& name, const std::string& text) const
    {
        const std::string path = file(name);
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // Makes the folder the current directory until it is removed.
    void enter()
    {
        if (left_.empty()) left_ = std::filesystem::current_path().string();
        std::filesystem::current_path(path_);
    }

private:
    std::string path_;
    std::string left_;   // the current directory before enter(); empty when not entered
};

}  // namespace test
