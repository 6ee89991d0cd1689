// Per-line text files against what others put under the file's name: a
// symbolic link, a FIFO with or without a reader, a second hard link, a
// directory.  Each is the file that cannot be opened: nothing is followed,
// emptied or written, and nothing waits.
#include "platform/text_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& p)
{
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class TextFileTrust : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "textfile-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    int write(const char* line, int truncate) const
    {
        return platform_text_file_builtin.write_line((dir_ / "KeloV60.Trc").c_str(), line, truncate);
    }

    // The same in a child process, stopped after a few seconds: -1 when it
    // waited that long (on a FIFO), else what the write gave.
    int bounded_write(const char* line, int truncate) const
    {
        const pid_t child = fork();
        if (child == 0) _exit(write(line, truncate));
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                kill(child, SIGKILL);
                waitpid(child, &status, 0);
                return -1;
            }
            usleep(1000);
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path dir_;
};

TEST_F(TextFileTrust, AFileOfItsOwnIsWrittenAndNothingElse)
{
    ASSERT_EQ(write("first", 1), 1);
    ASSERT_EQ(write("second", 0), 1);
    EXPECT_EQ(contents(dir_ / "KeloV60.Trc"), "first\nsecond\n");
    fs::remove(dir_ / "KeloV60.Trc");

    const fs::path other = dir_ / "precious.txt";
    const fs::path name = dir_ / "KeloV60.Trc";
    for (const char* kind : {"symbolic link", "hard link", "directory", "FIFO without a reader", "FIFO with a reader"}) {
        SCOPED_TRACE(kind);
        std::string k(kind);
        { std::ofstream(other) << "keep\n"; }
        int reader = -1;
        if (k == "symbolic link") fs::create_symlink(other, name);
        else if (k == "hard link") fs::create_hard_link(other, name);
        else if (k == "directory") fs::create_directory(name);
        else {
            ASSERT_EQ(mkfifo(name.c_str(), 0600), 0);
            if (k == "FIFO with a reader") {
                reader = open(name.c_str(), O_RDONLY | O_NONBLOCK);
                ASSERT_GE(reader, 0);
            }
        }
        EXPECT_EQ(bounded_write("emptied", 1), 0);
        EXPECT_EQ(bounded_write("appended", 0), 0);
        EXPECT_EQ(contents(other), "keep\n");
        if (reader >= 0) {
            char byte;
            EXPECT_LE(read(reader, &byte, 1), 0);   // nothing came through
            close(reader);
        }
        fs::remove(name);
        fs::remove(other);
    }
}

}  // namespace
