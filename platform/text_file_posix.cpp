// Text files on a POSIX system: the line end is "\n"; a line goes out in one
// write, so lines of two processes appending to one file never mix inside a
// line.
#include "platform/text_file.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

int posix_write_line(const char* name, const char* line, int truncate)
{
    if (name == nullptr || name[0] == '\0' || line == nullptr) return 0;
    const int mode = O_WRONLY | O_CREAT | O_CLOEXEC | (truncate != 0 ? O_TRUNC : O_APPEND);
    int fd;
    do fd = open(name, mode, 0666); while (fd < 0 && errno == EINTR);
    if (fd < 0) return 0;
    char end[] = "\n";
    iovec parts[2] = {{const_cast<char*>(line), std::strlen(line)}, {end, 1}};
    const ssize_t wanted = static_cast<ssize_t>(parts[0].iov_len + parts[1].iov_len);
    ssize_t written;
    do written = writev(fd, parts, 2); while (written < 0 && errno == EINTR);
    close(fd);
    return written == wanted ? 1 : 0;
}

}  // namespace

extern "C" const PlatformTextFile platform_text_file_builtin = {
    sizeof(PlatformTextFile), PLATFORM_TEXT_FILE_VERSION, posix_write_line,
};
