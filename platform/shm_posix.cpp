// Named shared memory on a POSIX system: shm_open objects whose life follows
// their holders.
//
// POSIX objects outlive their users until someone unlinks the name, so the
// holders keep the score themselves:
//
//   * every holder (a handle or a view) keeps an open file description of
//     the object with a shared flock on it: its liveness mark.  The kernel
//     drops the mark when the holder's process dies, however it dies;
//   * beside the mark, the same description holds a read lock of its own
//     (an open-file-description lock) on the byte at the holder's process
//     id, so that a process asks fcntl whether another process holds the
//     block, and which, without reading the kernel's whole lock table;
//   * open and close are serialised, across processes, by an exclusive flock
//     on a companion lock object "<name>.lock";
//   * a holder that closes tries to turn its mark exclusive; when that works
//     nobody else holds the block and it removes the name (and the lock
//     object's name, while still holding the lock);
//   * an opener that finds the name but can take an exclusive mark on it
//     knows that every holder is dead: it removes the name and creates the
//     block anew, zero-filled.
//
// A waiter on a lock object that a last holder removed meanwhile notices,
// once it holds the lock, that the name now means another object (or none)
// and starts over.
//
// Nothing under a block's name is taken on trust: other users of the machine
// can put things there.  A block or lock object is used only when it is a
// plain object of this process's user that nobody else may open (mode 0600
// for a block, no group or other bits for a lock object), checked on the
// open descriptor; a symbolic link under the name is not followed.  The
// lock is waited for a bounded time (kLockWaitMs), so a process that holds
// it for ever cannot hang its neighbours.  Whatever is refused so is told
// to the process's notices table (notices.h); the layer prints nothing.
//
// Handles and views live in small fixed tables of this copy of the layer (a
// module unmaps only views it mapped itself), so nothing allocates.
#include "platform/shm.h"
#include "platform/notices.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

struct PlatformShmBlock {
    bool   used;      // slot taken
    int    fd;        // open description carrying this holder's shared mark
    char   path[256]; // "/<prefix><name>"
    size_t name_at;   // where the caller's name starts in `path`
};

namespace {

constexpr int kMaxHandles = 32;
constexpr int kMaxViews   = 32;
constexpr char kLockSuffix[] = ".lock";
// How long an open or close waits for another process's hold of the lock
// object.  Real holds last microseconds; a longer one is a stuck or hostile
// holder, and the block is then treated as one that cannot be opened.
constexpr int kLockWaitMs = 1500;
// Where shm_open keeps its objects, for the paths that notices show.
constexpr char kShmDir[] = "/dev/shm";

// Why a call refused, built on the stack and told once the call is done.
struct Why {
    char text[512] = {};
    bool said() const { return text[0] != '\0'; }
};

struct View {
    void*  address;   // null: slot free
    size_t bytes;
    int    fd;        // this view's own mark
    char   path[256];
};

std::mutex       tables_mutex;   // guards the two tables
PlatformShmBlock handles[kMaxHandles];
View             views[kMaxViews];

// Why the user's prefix makes no object name, into `why`: the prefix shown
// as far as 64 bytes.
void say_bad_prefix(const char* prefix, const char* reason, Why& why)
{
    std::snprintf(why.text, sizeof why.text, "%s \"%.64s%s\" makes no shared memory name: %s",
                  PLATFORM_SHM_PREFIX_ENV, prefix, std::strlen(prefix) > 64 ? "..." : "", reason);
}

// "/<prefix><name>" into `out`; false when the name is empty, contains a
// slash, or the whole does not fit (with room for the lock suffix).  When
// the user's prefix is at fault, says why into `why`.
bool object_path(const char* name, char (&out)[256], size_t* name_at, Why& why)
{
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr) return false;
    const char* prefix = std::getenv(PLATFORM_SHM_PREFIX_ENV);
    if (prefix != nullptr && std::strchr(prefix, '/') != nullptr) {
        say_bad_prefix(prefix, "it holds a slash", why);
        return false;
    }
    int n;
    if (prefix != nullptr)
        n = std::snprintf(out, sizeof out, "/%s%s", prefix, name);
    else
        n = std::snprintf(out, sizeof out, "/panel-%lu-%s", static_cast<unsigned long>(getuid()), name);
    if (n < 0) return false;
    if (static_cast<size_t>(n) + sizeof kLockSuffix > sizeof out) {
        if (prefix != nullptr) {
            char reason[64];
            std::snprintf(reason, sizeof reason, "a name of %d bytes, at most %zu", n - 1,
                          sizeof out - sizeof kLockSuffix - 1);
            say_bad_prefix(prefix, reason, why);
        }
        return false;
    }
    if (name_at != nullptr) *name_at = static_cast<size_t>(n) - std::strlen(name);
    return true;
}

// "<path>.lock"; object_path left room for the suffix.
void lock_path_of(const char (&path)[256], char (&out)[256])
{
    size_t n = strnlen(path, sizeof path - sizeof kLockSuffix);
    std::memcpy(out, path, n);
    std::memcpy(out + n, kLockSuffix, sizeof kLockSuffix);
}

bool same_object(int a, int b)
{
    struct stat sa, sb;
    if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

int flock_retry(int fd, int operation)
{
    int rc;
    do rc = flock(fd, operation); while (rc != 0 && errno == EINTR);
    return rc;
}

// "/dev/shm/<prefix><name>" of an object path, for notices.
void shown_path(const char* path, char (&out)[288])
{
    std::snprintf(out, sizeof out, "%s%s", kShmDir, path);
}

// The process, other than this one, that holds a flock on the object open
// as `fd` (with `exclusive`, only an exclusive one), from the kernel's lock
// table; 0 when there is none or the table cannot be read.  Waiters are not
// holders.
long other_flock_holder(int fd, bool exclusive)
{
    struct stat st;
    if (fstat(fd, &st) != 0) return 0;
    char wanted[64];
    std::snprintf(wanted, sizeof wanted, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    int locks = open("/proc/locks", O_RDONLY | O_CLOEXEC);
    if (locks < 0) return 0;
    const long self = static_cast<long>(getpid());
    long found = 0;
    char buffer[4096];
    size_t kept = 0;   // bytes of an unfinished line at the buffer's start
    for (;;) {
        ssize_t n;
        do n = read(locks, buffer + kept, sizeof buffer - 1 - kept); while (n < 0 && errno == EINTR);
        if (n <= 0) break;
        size_t filled = kept + static_cast<size_t>(n);
        buffer[filled] = '\0';
        char* line = buffer;
        char* end;
        while (found == 0 && (end = std::strchr(line, '\n')) != nullptr) {
            *end = '\0';
            // "1: FLOCK  ADVISORY  WRITE 1234 00:1a:5678 0 EOF"; a waiter has "->" after the number.
            char kind[16], type[16], device[64];
            long pid = 0;
            if (std::sscanf(line, "%*d: %15s %*s %15s %ld %63s", kind, type, &pid, device) == 4 &&
                std::strcmp(kind, "FLOCK") == 0 && std::strcmp(device, wanted) == 0 && pid != self &&
                (!exclusive || std::strcmp(type, "WRITE") == 0))
                found = pid;
            line = end + 1;
        }
        if (found != 0) break;
        kept = filled - static_cast<size_t>(line - buffer);
        if (kept == sizeof buffer - 1) kept = 0;   // a line longer than the buffer: not ours to read
        std::memmove(buffer, line, kept);
    }
    close(locks);
    return found;
}

// The byte of a holder's process mark: its process id.
off_t process_byte() { return static_cast<off_t>(getpid()); }

// Sets the process mark on the description `fd` (see the top of the file).
// Without it other processes do not see this one as a holder; the block is
// used all the same.
void mark_process(int fd)
{
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = process_byte();
    lock.l_len = 1;
    (void)fcntl(fd, F_OFD_SETLK, &lock);
}

// The process, other than this one, whose process mark is on the object
// open as `fd`: a write lock asked for over every byte but this process's
// own conflicts with another's mark, and fcntl names its byte.  0 when
// there is none; -1 when fcntl cannot tell.  (The lock table in /proc is
// not read here: reading it makes the kernel wait for every processor to
// pass a quiet point, 10 to 35 ms at times, on each process start.)
long other_process_mark(int fd)
{
    const off_t self = process_byte();
    const off_t ranges[2][2] = {{0, self}, {self + 1, 0}};   // start, length (0: to the end)
    for (const auto& range : ranges) {
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_start = range[0];
        probe.l_len = range[1];
        if (fcntl(fd, F_OFD_GETLK, &probe) != 0) return -1;
        if (probe.l_type != F_UNLCK) return static_cast<long>(probe.l_start);
    }
    return 0;
}

// True when the object open as `fd` is a plain object of this user that no
// one else may open: exactly mode 0600 for a block, no group or other bits
// for a lock object.  Otherwise says why into `why`.
bool trusted(int fd, const char* path, bool lock_object, Why& why)
{
    char shown[288];
    shown_path(path, shown);
    struct stat st;
    if (fstat(fd, &st) != 0) {
        std::snprintf(why.text, sizeof why.text, "%s cannot be examined: %s", shown, std::strerror(errno));
        return false;
    }
    const char* what = lock_object ? "its lock " : "";
    if (!S_ISREG(st.st_mode)) {
        std::snprintf(why.text, sizeof why.text, "%s%s is not a shared memory object", what, shown);
        return false;
    }
    if (st.st_uid != geteuid()) {
        std::snprintf(why.text, sizeof why.text, "%s%s belongs to user %lu, not to this user (%lu)", what, shown,
                      static_cast<unsigned long>(st.st_uid), static_cast<unsigned long>(geteuid()));
        return false;
    }
    const unsigned mode = static_cast<unsigned>(st.st_mode & 07777);
    if (lock_object ? (mode & 077) != 0 : mode != 0600) {
        std::snprintf(why.text, sizeof why.text, "%s%s has mode %04o, not 0600", what, shown, mode);
        return false;
    }
    return true;
}

// Why shm_open of `path` failed with `error`, looking at what lies there.
void say_open_failed(const char* path, int error, bool lock_object, Why& why)
{
    char shown[288];
    shown_path(path, shown);
    const char* what = lock_object ? "its lock " : "";
    struct stat st;
    if (lstat(shown, &st) == 0 && S_ISLNK(st.st_mode))
        std::snprintf(why.text, sizeof why.text, "%s%s is a symbolic link, not followed", what, shown);
    else if (lstat(shown, &st) == 0 && !S_ISREG(st.st_mode))
        std::snprintf(why.text, sizeof why.text, "%s%s is not a shared memory object", what, shown);
    else if (lstat(shown, &st) == 0 && st.st_uid != geteuid())
        std::snprintf(why.text, sizeof why.text, "%s%s belongs to user %lu, not to this user (%lu)", what, shown,
                      static_cast<unsigned long>(st.st_uid), static_cast<unsigned long>(geteuid()));
    else
        std::snprintf(why.text, sizeof why.text, "%s%s cannot be opened: %s", what, shown, std::strerror(error));
}

void pause_ms(int ms)
{
    timespec t{0, ms * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {}
}

// The serialising lock of one block name: the lock object held exclusively.
// Returns its descriptor, or -1 (with the reason in `why` when it was not
// the name's fault).  Waits at most kLockWaitMs for other holders.
int lock_name(const char (&path)[256], Why& why)
{
    char lock_path[256];
    lock_path_of(path, lock_path);
    int waited_ms = 0;
    for (;;) {
        int fd = shm_open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            say_open_failed(lock_path, errno, true, why);
            return -1;
        }
        if (!trusted(fd, lock_path, true, why)) {
            close(fd);
            return -1;
        }
        // Taken at once, or after short pauses up to the bound.
        bool taken = false;
        for (;;) {
            if (flock_retry(fd, LOCK_EX | LOCK_NB) == 0) {
                taken = true;
                break;
            }
            if (errno != EWOULDBLOCK || waited_ms >= kLockWaitMs) break;
            const int step = waited_ms < 20 ? 1 : 10;
            pause_ms(step);
            waited_ms += step;
        }
        if (!taken) {
            char shown[288];
            shown_path(lock_path, shown);
            const long holder = other_flock_holder(fd, true);
            if (holder != 0)
                std::snprintf(why.text, sizeof why.text, "its lock %s is held by process %ld (waited %d ms)", shown,
                              holder, kLockWaitMs);
            else
                std::snprintf(why.text, sizeof why.text, "its lock %s is held by another holder (waited %d ms)",
                              shown, kLockWaitMs);
            close(fd);
            return -1;
        }
        // A last holder may have removed this lock object while we waited.
        int check = shm_open(lock_path, O_RDWR | O_CLOEXEC, 0);
        bool current = check >= 0 && same_object(fd, check);
        if (check >= 0) close(check);
        if (current) return fd;
        close(fd);
    }
}

// Releases the lock; with `remove` the lock object's name goes first, while
// the lock is still held, so that waiters notice and start over.
void unlock_name(const char (&path)[256], int lock_fd, bool remove)
{
    if (lock_fd < 0) return;
    if (remove) {
        char lock_path[256];
        lock_path_of(path, lock_path);
        shm_unlink(lock_path);
    }
    close(lock_fd);
}

// Opens the object under `path` and takes a liveness mark on it, when a
// live holder has it.  A name whose holders all died is removed.  Returns
// the marked descriptor, or -1 when there is no live block; what stands
// there but is not to be used leaves its reason in `why`.  Lock held.
int open_live(const char* path, Why& why)
{
    int fd = shm_open(path, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) {
        if (errno != ENOENT) say_open_failed(path, errno, false, why);
        return -1;
    }
    // Another user's object is neither used nor removed, dead or alive.
    if (!trusted(fd, path, false, why)) {
        close(fd);
        return -1;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody marks it: left behind by holders that died.
        shm_unlink(path);
        close(fd);
        return -1;
    }
    if (errno != EWOULDBLOCK || flock(fd, LOCK_SH | LOCK_NB) != 0) {
        char shown[288];
        shown_path(path, shown);
        std::snprintf(why.text, sizeof why.text, "%s cannot be marked as held: %s", shown, std::strerror(errno));
        close(fd);
        return -1;
    }
    mark_process(fd);
    return fd;
}

// Creates the object under `path`, zero-filled, marked.  Lock held.
int create_new(const char* path, uint32_t bytes, Why& why)
{
    int fd = shm_open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (!why.said()) say_open_failed(path, errno, false, why);
        return -1;
    }
    // The creation mode passes through the umask; owner read-write exactly.
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0 ||
        flock(fd, LOCK_SH | LOCK_NB) != 0) {
        char shown[288];
        shown_path(path, shown);
        std::snprintf(why.text, sizeof why.text, "%s cannot be made: %s", shown, std::strerror(errno));
        shm_unlink(path);
        close(fd);
        return -1;
    }
    mark_process(fd);
    return fd;
}

// Tells the process's notices table, when it has one.
void tell(uint32_t kind, const char* name, const char* detail)
{
    const PlatformOverrides* overrides = platform_overrides();
    const PlatformNotices* notices = PLATFORM_OVERRIDE_SLOT(overrides, notices);
    if (notices == nullptr || notices->size < sizeof(PlatformNotices) || notices->version < PLATFORM_NOTICES_VERSION ||
        notices->notice == nullptr)
        return;
    notices->notice(kind, name, detail);
}

void tell_refused(const char* name, const Why& why)
{
    if (why.said()) tell(PLATFORM_NOTICE_SHM_REFUSED, name, why.text);
}

// After a live block was opened: tells the process when another process
// holds it as well.  Only asked when the process listens.
void tell_if_shared(const char* name, int fd)
{
    const PlatformOverrides* overrides = platform_overrides();
    if (PLATFORM_OVERRIDE_SLOT(overrides, notices) == nullptr) return;
    long other = other_process_mark(fd);
    if (other < 0) other = other_flock_holder(fd, false);
    if (other <= 0) return;
    char detail[24];
    std::snprintf(detail, sizeof detail, "%ld", other);
    tell(PLATFORM_NOTICE_SHM_SHARED, name, detail);
}

// Ends one holder's mark: the last holder removes the block's name.
// Without the lock (held too long by another process, or not trusted) the
// mark goes all the same and the name stays; with no mark left on it the
// next opener takes it for one whose holders died.
void release_mark(int fd, const char (&path)[256])
{
    Why ignored;
    int lock_fd = lock_name(path, ignored);
    bool last = false;
    if (lock_fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
        int check = shm_open(path, O_RDWR | O_CLOEXEC, 0);
        if (check >= 0) {
            last = same_object(fd, check);
            close(check);
        }
        if (last) shm_unlink(path);
    }
    close(fd);
    unlock_name(path, lock_fd, last);
}

PlatformShmBlock* take_handle(int fd, const char (&path)[256], size_t name_at)
{
    std::lock_guard<std::mutex> guard(tables_mutex);
    for (auto& h : handles) {
        if (!h.used) {
            h.used = true;
            h.fd   = fd;
            std::memcpy(h.path, path, sizeof h.path);
            h.name_at = name_at;
            return &h;
        }
    }
    return nullptr;
}

bool free_handle_slot_available()
{
    std::lock_guard<std::mutex> guard(tables_mutex);
    for (auto& h : handles)
        if (!h.used) return true;
    return false;
}

bool is_our_handle(const PlatformShmBlock* block)
{
    if (block == nullptr) return false;
    for (auto& h : handles)
        if (&h == block) return h.used;
    return false;
}

PlatformShmBlock* posix_create_or_open(const char* name, uint32_t bytes, int* existed)
{
    char path[256];
    size_t name_at = 0;
    Why why;
    if (bytes == 0) return nullptr;
    if (!object_path(name, path, &name_at, why)) {
        tell_refused(name, why);
        return nullptr;
    }
    if (!free_handle_slot_available()) return nullptr;
    int lock_fd = lock_name(path, why);
    if (lock_fd < 0) {
        tell_refused(name, why);
        return nullptr;
    }
    int was_there = 1;
    int fd = open_live(path, why);
    if (fd < 0 && !why.said()) {
        was_there = 0;
        fd = create_new(path, bytes, why);
    }
    PlatformShmBlock* handle = fd >= 0 ? take_handle(fd, path, name_at) : nullptr;
    const int marked = handle != nullptr ? fd : -1;
    if (handle == nullptr && fd >= 0) {
        // No slot after all (another thread took the last): undo.
        if (!was_there) shm_unlink(path);
        close(fd);
        fd = -1;
    }
    // Holding the lock exclusively, its name may always go; with no block
    // kept it need not stay.
    unlock_name(path, lock_fd, fd < 0);
    if (handle != nullptr && existed != nullptr) *existed = was_there;
    if (handle == nullptr) tell_refused(name, why);
    else if (was_there) tell_if_shared(name, marked);
    return handle;
}

PlatformShmBlock* posix_open_existing(const char* name)
{
    char path[256];
    size_t name_at = 0;
    Why why;
    if (!object_path(name, path, &name_at, why)) {
        tell_refused(name, why);
        return nullptr;
    }
    if (!free_handle_slot_available()) return nullptr;
    int lock_fd = lock_name(path, why);
    if (lock_fd < 0) {
        tell_refused(name, why);
        return nullptr;
    }
    int fd = open_live(path, why);
    PlatformShmBlock* handle = fd >= 0 ? take_handle(fd, path, name_at) : nullptr;
    if (handle == nullptr && fd >= 0) close(fd);
    // No live block under this name: its lock object need not stay either.
    unlock_name(path, lock_fd, fd < 0);
    if (handle == nullptr) tell_refused(name, why);
    else tell_if_shared(name, fd);
    return handle;
}

void* posix_map(PlatformShmBlock* block, uint32_t bytes)
{
    int handle_fd;
    char path[256];
    size_t name_at;
    {
        std::lock_guard<std::mutex> guard(tables_mutex);
        if (bytes == 0 || !is_our_handle(block)) return nullptr;
        handle_fd = block->fd;
        std::memcpy(path, block->path, sizeof path);
        name_at = block->name_at;
    }
    struct stat st;
    if (fstat(handle_fd, &st) != 0) return nullptr;
    if (st.st_size < static_cast<off_t>(bytes)) {
        Why why;
        char shown[288];
        shown_path(path, shown);
        std::snprintf(why.text, sizeof why.text, "%s is %lld bytes, %lu needed", shown,
                      static_cast<long long>(st.st_size), static_cast<unsigned long>(bytes));
        tell_refused(path + name_at, why);
        return nullptr;
    }

    // The view's own mark.  The handle's mark keeps the name on this object
    // meanwhile, so reopening by name finds the same one.
    int fd = shm_open(path, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (!same_object(fd, handle_fd) || flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return nullptr;
    }
    mark_process(fd);
    // The object's pages are given out when first touched: with the shared
    // memory folder full (anyone may fill it) that touch would kill the
    // process.  They are taken now, while a refusal is still possible; the
    // contents stay as they are.
    if (fallocate(fd, 0, 0, static_cast<off_t>(bytes)) != 0 && errno != EOPNOTSUPP && errno != ENOSYS) {
        Why why;
        char shown[288];
        shown_path(path, shown);
        std::snprintf(why.text, sizeof why.text, "%s cannot be given its %lu bytes: %s", shown,
                      static_cast<unsigned long>(bytes), std::strerror(errno));
        tell_refused(path + name_at, why);
        release_mark(fd, path);
        return nullptr;
    }
    void* address = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    {
        std::lock_guard<std::mutex> guard(tables_mutex);
        for (auto& v : views) {
            if (v.address == nullptr) {
                v.address = address;
                v.bytes   = bytes;
                v.fd      = fd;
                std::memcpy(v.path, path, sizeof v.path);
                return address;
            }
        }
    }
    munmap(address, bytes);
    release_mark(fd, path);
    return nullptr;
}

void posix_unmap(void* view)
{
    if (view == nullptr) return;
    View taken{nullptr, 0, -1, {}};
    {
        std::lock_guard<std::mutex> guard(tables_mutex);
        for (auto& v : views) {
            if (v.address == view) {
                taken = v;
                v = View{nullptr, 0, -1, {}};
                break;
            }
        }
    }
    if (taken.address == nullptr) return;
    munmap(taken.address, taken.bytes);
    release_mark(taken.fd, taken.path);
}

void posix_close(PlatformShmBlock* block)
{
    int fd;
    char path[256];
    {
        std::lock_guard<std::mutex> guard(tables_mutex);
        if (!is_our_handle(block)) return;
        fd = block->fd;
        std::memcpy(path, block->path, sizeof path);
        block->used = false;
        block->fd   = -1;
    }
    release_mark(fd, path);
}

}  // namespace

extern "C" const PlatformShm platform_shm_builtin = {
    sizeof(PlatformShm), PLATFORM_SHM_VERSION,
    posix_create_or_open, posix_open_existing, posix_map, posix_unmap, posix_close,
};
