/*
 * platform.h - the platform services a gauge module may use, and how a
 * process replaces them.
 *
 * Each service is one small table of functions with `size` and `version` at
 * its head, declared in its own header (library.h, and the others beside it)
 * with one implementation file per platform.  A module reaches a service
 * only through its getter (platform_library(), ...), which returns the
 * process's replacement when the process provides a whole table of a
 * version it knows, else the built-in implementation (platform_pick_table).
 *
 * The panel host plays the platform for the modules it loads: it exports the
 * record PlatformOverrides under the name PLATFORM_OVERRIDES_SYMBOL, and its
 * tests put fault-injecting tables or a fake clock there.  A null slot means
 * "use the built-in implementation".  Slots are only ever appended.
 */
#ifndef GAUGE_PLATFORM_PLATFORM_H
#define GAUGE_PLATFORM_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLATFORM_OVERRIDES_SYMBOL  "panel_platform_overrides"
#define PLATFORM_OVERRIDES_VERSION 1u

struct PlatformLibrary;
struct PlatformShm;
struct PlatformClock;
struct PlatformTextFile;
struct PlatformLoader;
struct PlatformNotices;

typedef struct PlatformOverrides {
    uint32_t size;       /* sizeof(PlatformOverrides) as the process was built */
    uint32_t version;    /* PLATFORM_OVERRIDES_VERSION */
    /* ---- version 1 ---- */
    const struct PlatformLibrary*  library;   /* optional libraries (GaugeSound) */
    const struct PlatformShm*      shm;       /* named shared memory */
    const struct PlatformClock*    clock;     /* wall clock and whole seconds */
    const struct PlatformTextFile* text_file; /* per-line text files (trace log) */
    const struct PlatformLoader*   loader;    /* library and thread notifications */
    /* ---- appended (records built before are shorter) ---- */
    const struct PlatformNotices*  notices;   /* why the layer refused something (notices.h) */
} PlatformOverrides;

/* The two words at the head of every service table. */
typedef struct PlatformTableHead {
    uint32_t size;      /* sizeof the table as its process was built */
    uint32_t version;   /* the service's version of that process */
} PlatformTableHead;

/* The process's overrides, or null when it provides none.  Looked up on each
 * call, so a host that changes its record is seen at once. */
const PlatformOverrides* platform_overrides(void);

/* The slot `field` of an overrides record `o`, or null when there is no
 * record or the record, as its process was built, is too short to hold it. */
#define PLATFORM_OVERRIDE_SLOT(o, field)                                            \
    (((o) != NULL && (o)->size >= offsetof(PlatformOverrides, field) + sizeof((o)->field)) \
         ? (o)->field : NULL)

/* [module] The table a service getter returns: `replacement` (a slot of the
 * overrides, or null) when it is at least `size` bytes long as its process
 * built it, that is a whole table of this build, and of `version` or later;
 * else `builtin`.  Every getter picks its table here, so that a short or old
 * replacement is refused alike for every service. */
const void* platform_pick_table(const void* replacement, const void* builtin, size_t size, uint32_t version);

#ifdef __cplusplus
}
#endif

#endif /* GAUGE_PLATFORM_PLATFORM_H */
