// Text files on a POSIX system: the line end is "\n"; a line goes out in one
// write, so lines of two processes appending to one file never mix inside a
// line.
//
// Only a plain file that is its own and only name is written: a symbolic
// link under the name is not followed, and a FIFO, a device, a directory or
// a file with a second (hard) link is refused before anything is emptied
// or written, as a file that cannot be opened.  The open does not wait for a
// FIFO's reader.
#include "platform/text_file.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

int posix_write_line(const char* name, const char* line, int truncate)
{
    if (name == nullptr || name[0] == '\0' || line == nullptr) return 0;
    const int mode = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (truncate != 0 ? 0 : O_APPEND);
    int fd;
    do fd = open(name, mode, 0666); while (fd < 0 && errno == EINTR);
    if (fd < 0) return 0;
    // Emptied only once it is known to be a plain file of its own.
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || (truncate != 0 && ftruncate(fd, 0) != 0)) {
        close(fd);
        return 0;
    }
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
