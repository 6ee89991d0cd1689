// Named shared memory on a POSIX system: shm_open objects whose life follows
// their holders.
//
// POSIX objects outlive their users until someone unlinks the name, so the
// holders keep the score themselves:
//
//   * every holder (a handle or a view) keeps an open file description of
//     the object with a shared flock on it: its liveness mark.  The kernel
//     drops the mark when the holder's process dies, however it dies;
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
// Handles and views live in small fixed tables of this copy of the layer (a
// module unmaps only views it mapped itself), so nothing allocates.
#include "platform/shm.h"
#include "platform/platform.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

struct PlatformShmBlock {
    bool used;        // slot taken
    int  fd;          // open description carrying this holder's shared mark
    char path[256];   // "/<prefix><name>"
};

namespace {

constexpr int kMaxHandles = 32;
constexpr int kMaxViews   = 32;
constexpr char kLockSuffix[] = ".lock";

struct View {
    void*  address;   // null: slot free
    size_t bytes;
    int    fd;        // this view's own mark
    char   path[256];
};

std::mutex       tables_mutex;   // guards the two tables
PlatformShmBlock handles[kMaxHandles];
View             views[kMaxViews];

// "/<prefix><name>" into `out`; false when the name is empty, contains a
// slash, or the whole does not fit (with room for the lock suffix).
bool object_path(const char* name, char (&out)[256])
{
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr) return false;
    const char* prefix = std::getenv(PLATFORM_SHM_PREFIX_ENV);
    int n;
    if (prefix != nullptr)
        n = std::snprintf(out, sizeof out, "/%s%s", prefix, name);
    else
        n = std::snprintf(out, sizeof out, "/panel-%lu-%s", static_cast<unsigned long>(getuid()), name);
    if (n < 0 || static_cast<size_t>(n) + sizeof kLockSuffix > sizeof out) return false;
    return std::strchr(out + 1, '/') == nullptr;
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

// The serialising lock of one block name: the lock object held exclusively.
// Returns its descriptor, or -1.
int lock_name(const char (&path)[256])
{
    char lock_path[256];
    lock_path_of(path, lock_path);
    for (;;) {
        int fd = shm_open(lock_path, O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) return -1;
        if (flock_retry(fd, LOCK_EX) != 0) {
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
// the marked descriptor, or -1 when there is no live block.  Lock held.
int open_live(const char* path)
{
    int fd = shm_open(path, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody marks it: left behind by holders that died.
        shm_unlink(path);
        close(fd);
        return -1;
    }
    if (errno != EWOULDBLOCK || flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Creates the object under `path`, zero-filled, marked.  Lock held.
int create_new(const char* path, uint32_t bytes)
{
    int fd = shm_open(path, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // The creation mode passes through the umask; owner read-write exactly.
    if (fchmod(fd, 0600) != 0 || ftruncate(fd, static_cast<off_t>(bytes)) != 0 ||
        flock(fd, LOCK_SH | LOCK_NB) != 0) {
        shm_unlink(path);
        close(fd);
        return -1;
    }
    return fd;
}

// Ends one holder's mark: the last holder removes the block's name.
void release_mark(int fd, const char (&path)[256])
{
    int lock_fd = lock_name(path);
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

PlatformShmBlock* take_handle(int fd, const char (&path)[256])
{
    std::lock_guard<std::mutex> guard(tables_mutex);
    for (auto& h : handles) {
        if (!h.used) {
            h.used = true;
            h.fd   = fd;
            std::memcpy(h.path, path, sizeof h.path);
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
    if (bytes == 0 || !object_path(name, path) || !free_handle_slot_available()) return nullptr;
    int lock_fd = lock_name(path);
    if (lock_fd < 0) return nullptr;
    int was_there = 1;
    int fd = open_live(path);
    if (fd < 0) {
        was_there = 0;
        fd = create_new(path, bytes);
    }
    PlatformShmBlock* handle = fd >= 0 ? take_handle(fd, path) : nullptr;
    if (handle == nullptr && fd >= 0) {
        // No slot after all (another thread took the last): undo.
        if (!was_there) shm_unlink(path);
        close(fd);
        fd = -1;
    }
    unlock_name(path, lock_fd, fd < 0 && !was_there);
    if (handle != nullptr && existed != nullptr) *existed = was_there;
    return handle;
}

PlatformShmBlock* posix_open_existing(const char* name)
{
    char path[256];
    if (!object_path(name, path) || !free_handle_slot_available()) return nullptr;
    int lock_fd = lock_name(path);
    if (lock_fd < 0) return nullptr;
    int fd = open_live(path);
    PlatformShmBlock* handle = fd >= 0 ? take_handle(fd, path) : nullptr;
    if (handle == nullptr && fd >= 0) close(fd);
    // No live block under this name: its lock object need not stay either.
    unlock_name(path, lock_fd, fd < 0);
    return handle;
}

void* posix_map(PlatformShmBlock* block, uint32_t bytes)
{
    int handle_fd;
    char path[256];
    {
        std::lock_guard<std::mutex> guard(tables_mutex);
        if (bytes == 0 || !is_our_handle(block)) return nullptr;
        handle_fd = block->fd;
        std::memcpy(path, block->path, sizeof path);
    }
    struct stat st;
    if (fstat(handle_fd, &st) != 0 || st.st_size < static_cast<off_t>(bytes)) return nullptr;

    // The view's own mark.  The handle's mark keeps the name on this object
    // meanwhile, so reopening by name finds the same one.
    int fd = shm_open(path, O_RDWR | O_CLOEXEC, 0);
    if (fd < 0) return nullptr;
    if (!same_object(fd, handle_fd) || flock(fd, LOCK_SH | LOCK_NB) != 0) {
        close(fd);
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
