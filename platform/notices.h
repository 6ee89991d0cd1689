/*
 * notices.h - where the platform layer says why it refused something that
 * other parties on the machine control.
 *
 * The layer never prints: a module's copy of it runs inside whatever process
 * loaded the module, whose standard error is not the module's to write.  It
 * hands each notice to the process's table (PlatformOverrides.notices), and
 * the process decides what to tell whom and how often.  A process without
 * the table hears nothing and sees only the failed call.
 *
 * Notices of the named shared memory (shm.h), `subject` being the block's
 * name as the caller gave it (without the prefix):
 *
 *   PLATFORM_NOTICE_SHM_REFUSED   create_or_open, open_existing or map
 *       returned null for a reason beyond the caller's own request: what
 *       stands under the name is a symbolic link or no plain block, belongs
 *       to another user, is readable or writable by others, is too small; its
 *       lock object is another user's, or another process held it longer than
 *       the layer waits.  `detail` says which, with the object's path, in one
 *       line.  Not given for names the layer cannot use at all (empty, with a
 *       slash, too long) nor for a name that no live holder has
 *       (open_existing).
 *   PLATFORM_NOTICE_SHM_SHARED    create_or_open or open_existing opened a
 *       block that another process holds as well; `detail` is that
 *       process's id in decimal.
 *
 * [module] The call comes on the thread of the refused call, possibly from a
 * library's constructor while the process's loader is loading it; the
 * strings are valid for the call only.  The layer holds none of its own
 * locks meanwhile.
 */
#ifndef GAUGE_PLATFORM_NOTICES_H
#define GAUGE_PLATFORM_NOTICES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLATFORM_NOTICES_VERSION 1u

enum PlatformNoticeKind {
    PLATFORM_NOTICE_SHM_REFUSED = 1,
    PLATFORM_NOTICE_SHM_SHARED  = 2
};

typedef struct PlatformNotices {
    uint32_t size;      /* sizeof(PlatformNotices) */
    uint32_t version;   /* PLATFORM_NOTICES_VERSION */

    /* ---- version 1 ---- */

    void (*notice)(uint32_t kind, const char* subject, const char* detail);
} PlatformNotices;

#ifdef __cplusplus
}
#endif

#endif /* GAUGE_PLATFORM_NOTICES_H */
