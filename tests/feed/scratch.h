// A scratch folder for the feed tests' files, removed at the end.
#pragma once

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace feedtest {

class Scratch {
public:
    Scratch()
    {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("feed-test-" + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~Scratch() { std::filesystem::remove_all(path_); }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    // Writes TEXT to NAME in the folder; returns its path.
    std::string write(const std::string& name, const std::string& text) const
    {
        const std::string p = (path_ / name).string();
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

private:
    std::filesystem::path path_;
};

}  // namespace feedtest
