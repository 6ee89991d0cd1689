// Whole files written so that a failure loses nothing, read so that no
// FIFO or device can hang or flood the host.
#include "host/core/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace panel {

namespace {

std::string errno_text(int error) { return std::strerror(error); }

// Writes all of `bytes` to `fd`; "" or the reason.
std::string write_all(int fd, const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno_text(errno);
        if (n == 0) return "nothing written";
        done += static_cast<size_t>(n);
    }
    return "";
}

std::string folder_of(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void reserve_standard_streams()
{
    for (int stream = 0; stream <= 2; ++stream) {
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        // The lowest free number: this very stream's, the lower ones being
        // open.  Where there is no /dev/full, output goes to /dev/null:
        // lost, but not into a file of the host's.
        int fd = stream == 0 ? open("/dev/null", O_RDONLY) : open("/dev/full", O_WRONLY);
        if (fd < 0 && stream != 0) fd = open("/dev/null", O_WRONLY);
        if (fd >= 0 && fd != stream) {
            dup2(fd, stream);
            close(fd);
        }
    }
}

std::string write_whole_file(const std::string& path, const std::string& bytes)
{
    struct stat st{};
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        // Not a file the host may replace: written where it stands.
        if (S_ISDIR(st.st_mode)) return "is a folder";
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) return errno_text(errno);
        std::string bad = write_all(fd, bytes);
        if (close(fd) != 0 && bad.empty()) bad = errno_text(errno);
        return bad;
    }
    const std::string folder = folder_of(path);
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temporary = folder + "/." + name + ".XXXXXX";
    std::vector<char> pattern(temporary.begin(), temporary.end());
    pattern.push_back('\0');
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return errno_text(errno);
    temporary.assign(pattern.data());
    // The permissions a new file would get.
    const mode_t mask = umask(0);
    umask(mask);
    std::string bad;
    if (fchmod(fd, 0666 & ~mask) != 0) bad = errno_text(errno);
    if (bad.empty()) bad = write_all(fd, bytes);
    if (bad.empty() && fsync(fd) != 0) bad = errno_text(errno);
    if (close(fd) != 0 && bad.empty()) bad = errno_text(errno);
    if (bad.empty() && rename(temporary.c_str(), path.c_str()) != 0) bad = errno_text(errno);
    if (!bad.empty()) unlink(temporary.c_str());
    return bad;
}

namespace {

// Opens `path` for reading without waiting (a FIFO, a device) and judges
// what was opened: a plain file, its size in `bytes`.  "" with `fd` open,
// or the reason with `fd` -1.
std::string open_plain_file(const std::string& path, int& fd, unsigned long long& bytes)
{
    do fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK); while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno_text(errno);
    struct stat st{};
    std::string bad;
    if (fstat(fd, &st) != 0) bad = errno_text(errno);
    else if (!S_ISREG(st.st_mode)) bad = "not a plain file";
    if (!bad.empty()) {
        close(fd);
        fd = -1;
    }
    bytes = bad.empty() ? static_cast<unsigned long long>(st.st_size) : 0;
    return bad;
}

}  // namespace

std::string read_whole_file(const std::string& path, std::string& out, size_t limit)
{
    out.clear();
    int fd = -1;
    unsigned long long bytes = 0;
    if (std::string bad = open_plain_file(path, fd, bytes); !bad.empty()) return bad;
    std::string bad;
    if (bytes > limit) bad = "larger than " + std::to_string(limit) + " bytes";
    // Read to the end, which a file growing meanwhile may move: never past the limit.
    char buffer[65536];
    while (bad.empty()) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) bad = errno_text(errno);
        if (n <= 0) break;
        if (out.size() + static_cast<size_t>(n) > limit) bad = "larger than " + std::to_string(limit) + " bytes";
        else out.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (!bad.empty()) out.clear();
    return bad;
}

std::string read_file_tail(const std::string& path, size_t most, std::string& out, bool& cut)
{
    out.clear();
    cut = false;
    int fd = -1;
    unsigned long long bytes = 0;
    if (std::string bad = open_plain_file(path, fd, bytes); !bad.empty()) return bad;
    const off_t start = bytes > most ? static_cast<off_t>(bytes - most) : 0;
    cut = start > 0;
    // Up to `most` bytes from `start`: the file may grow meanwhile.
    std::string bad;
    char buffer[65536];
    while (out.size() < most) {
        const size_t want = std::min(sizeof buffer, most - out.size());
        const ssize_t n = pread(fd, buffer, want, start + static_cast<off_t>(out.size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) bad = errno_text(errno);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    if (!bad.empty()) out.clear();
    return bad;
}

}  // namespace panel
