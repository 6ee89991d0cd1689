/*
 * library.h - optional libraries loaded by name.
 *
 * `open` takes a bare name without path or extension ("GaugeSound"); the
 * platform adds its own extension and searches only the platform's standard
 * library path, never the current directory.  It returns null when the
 * library cannot be loaded.  `close` frees a handle that `open` returned.
 * Tests replace the table (PlatformOverrides.library) to stand in for a
 * library or to make it fail to load.
 */
#ifndef GAUGE_PLATFORM_LIBRARY_H
#define GAUGE_PLATFORM_LIBRARY_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLATFORM_LIBRARY_VERSION 1u

typedef struct PlatformLibrary {
    uint32_t size;      /* sizeof(PlatformLibrary) */
    uint32_t version;   /* PLATFORM_LIBRARY_VERSION */

    /* ---- version 1 ---- */

    /* [module] Loads the library `bare_name`; its handle, or null when it
     * cannot be loaded. */
    void* (*open)(const char* bare_name);

    /* [module] Frees a handle that `open` of this table returned; null is
     * ignored.  The handle is invalid after. */
    void  (*close)(void* handle);
} PlatformLibrary;

/* The built-in implementation of this platform. */
extern const PlatformLibrary platform_library_builtin;

/* The library service in force: the process's override, else the built-in. */
const PlatformLibrary* platform_library(void);

#ifdef __cplusplus
}
#endif

#endif /* GAUGE_PLATFORM_LIBRARY_H */
