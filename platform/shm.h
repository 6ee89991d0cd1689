/*
 * shm.h - named shared memory blocks.
 *
 * A named block is a run of bytes that every holder in every process on the
 * machine reaches by the same name.  Its life follows its holders: it exists
 * while any handle or view of it is open, in any process, and is gone once
 * the last one is closed.  A holder that dies without closing stops holding
 * at that moment; a name left behind by dead holders only counts as not
 * existing, so the next `create_or_open` makes it anew, zero-filled.
 *
 * Every name is put behind the prefix of the process's environment setting
 * PANEL_SHM_PREFIX, so that parallel runs on one machine stay apart.  Without
 * the setting, POSIX systems derive the prefix from the user
 * ("panel-<uid>-"), and blocks are readable and writable by their owner
 * only; Windows uses the names as they stand, so that programs outside the
 * panel find the blocks under the names they know.
 *
 * Handles and views are separate holders, as the modules need: a module may
 * close its handle and keep only its view, and the view alone keeps the block
 * alive.  All calls may come from any thread; open and close are serialised
 * between processes.
 *
 * Contract tags: [module] gauge code and the platform layer's own callers
 * (the GPS stand-in, the host) call these; none may be called from a signal
 * handler.  No call allocates heap memory.
 */
#ifndef GAUGE_PLATFORM_SHM_H
#define GAUGE_PLATFORM_SHM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLATFORM_SHM_VERSION 1u

/* The environment setting whose value goes in front of every block name. */
#define PLATFORM_SHM_PREFIX_ENV "PANEL_SHM_PREFIX"

/* A handle of one named block, opaque to its holder. */
typedef struct PlatformShmBlock PlatformShmBlock;

typedef struct PlatformShm {
    uint32_t size;      /* sizeof(PlatformShm) */
    uint32_t version;   /* PLATFORM_SHM_VERSION */

    /* ---- version 1 ---- */

    /* [module] Creates the block `name` of `bytes` bytes, zero-filled, or
     * opens it when a live holder has it.  *existed is set to 1 when it was
     * opened, 0 when it was created now (left untouched on failure).  An
     * existing block keeps the size it was created with.  Returns null when
     * the name is empty or unusable or the block can be neither created nor
     * opened. */
    PlatformShmBlock* (*create_or_open)(const char* name, uint32_t bytes, int* existed);

    /* [module] Opens the block `name` only when it exists; never creates.
     * Null when no live holder has it. */
    PlatformShmBlock* (*open_existing)(const char* name);

    /* [module] Maps a read-write view of the first `bytes` bytes of the
     * block.  The view is a holder of its own and stays valid after `close`
     * of the handle.  Null when the block is smaller than `bytes` or the view
     * cannot be made. */
    void* (*map)(PlatformShmBlock* block, uint32_t bytes);

    /* [module] Unmaps a view that `map` of this table returned.  Unknown or
     * null views are ignored. */
    void (*unmap)(void* view);

    /* [module] Closes a handle that `create_or_open` or `open_existing` of
     * this table returned; null is ignored.  The handle is invalid after. */
    void (*close)(PlatformShmBlock* block);
} PlatformShm;

/* The built-in implementation of this platform. */
extern const PlatformShm platform_shm_builtin;

/* The shared memory service in force: the process's override, else the
 * built-in. */
const PlatformShm* platform_shm(void);

#ifdef __cplusplus
}
#endif

#endif /* GAUGE_PLATFORM_SHM_H */
