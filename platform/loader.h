/*
 * loader.h - the notifications a module receives from the platform's
 * library loader: its own load and unload (process attach and detach), and
 * the start and end of every thread of the process while it is loaded
 * (thread attach and detach).
 *
 * A module that wants them names one entry routine with
 * PLATFORM_MODULE_ENTRY(routine) in one of its source files.
 *
 * On Windows the system loader calls the library's entry point (DllMain)
 * with all four, and PLATFORM_MODULE_ENTRY defines that entry point; the
 * thread notifications are those of the threads that really start and end
 * in the process (loader_win.cpp).
 *
 * On POSIX systems the loader itself sends no notifications:
 *   - process attach and detach come from the library's constructor and
 *     destructor, which PLATFORM_MODULE_ENTRY defines: the constructor runs
 *     the entry with PLATFORM_PROCESS_ATTACH while the library is being
 *     loaded, the destructor with PLATFORM_PROCESS_DETACH while it is being
 *     unloaded (also at the normal end of the process);
 *   - thread attach and detach come only from a stand-in for the loader that
 *     the process provides (PlatformOverrides.loader): the constructor
 *     registers the entry with it, the destructor withdraws it, and the
 *     stand-in calls the entry on each thread that it starts and ends.  The
 *     built-in table has no such thread source and accepts the registration
 *     without ever calling back, so threads the process starts by other means
 *     leave no notification.
 */
#ifndef GAUGE_PLATFORM_LOADER_H
#define GAUGE_PLATFORM_LOADER_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLATFORM_LOADER_VERSION 1u

/* Why a module's entry routine is called. */
enum PlatformEntryReason {
    PLATFORM_PROCESS_DETACH = 0,   /* the module is being unloaded */
    PLATFORM_PROCESS_ATTACH = 1,   /* the module is being loaded */
    PLATFORM_THREAD_ATTACH  = 2,   /* a thread starts; called on that thread */
    PLATFORM_THREAD_DETACH  = 3    /* a thread ends; called on that thread */
};

/* A module's entry routine.  [loader] one notification at a time.  Returns
 * 1 (success); a loader ignores the result of thread notifications. */
typedef int (*PlatformEntryFn)(uint32_t reason);

typedef struct PlatformLoader {
    uint32_t size;      /* sizeof(PlatformLoader) */
    uint32_t version;   /* PLATFORM_LOADER_VERSION */

    /* ---- version 1 ---- */

    /* [module] [load] From a module's library constructor: deliver thread
     * notifications to `entry` from now on.  Returns 1 when this loader
     * delivers them, 0 when it has none to deliver. */
    int  (*register_entry)(PlatformEntryFn entry);

    /* [module] [unload] From the library's destructor: no notification
     * reaches `entry` after this returns. */
    void (*unregister_entry)(PlatformEntryFn entry);
} PlatformLoader;

/* The built-in implementation of this platform (no thread notifications). */
extern const PlatformLoader platform_loader_builtin;

/* The loader in force: the process's stand-in, else the built-in. */
const PlatformLoader* platform_loader(void);

/* [module] Load and unload halves of a module's entry binding, run by the
 * library constructor and destructor that PLATFORM_MODULE_ENTRY defines:
 * process attach then registration; withdrawal then process detach. */
void platform_module_loaded(PlatformEntryFn entry);
void platform_module_unloading(PlatformEntryFn entry);

/* [module] [loader] Windows: one notification from the system loader, as the
 * entry point that PLATFORM_MODULE_ENTRY defines received it, handed to
 * `entry`.  Returns the entry point's result: 0 refuses a process attach. */
int platform_module_notified(PlatformEntryFn entry, uint32_t reason);

#ifdef __cplusplus
}
#endif

/* Names `entry` as the module's entry routine.  Use once per module, at
 * namespace scope, followed by a semicolon. */
#ifdef _WIN32
/* The library's entry point, as the system loader calls it: module handle,
 * reason (the numbers of PlatformEntryReason), reserved word. */
#define PLATFORM_MODULE_ENTRY(entry)                                                   \
    extern "C" int __stdcall DllMain(void* /*module*/, unsigned long reason, void* /*reserved*/) \
    {                                                                                  \
        return platform_module_notified(entry, static_cast<uint32_t>(reason));         \
    }                                                                                  \
    static_assert(true, "PLATFORM_MODULE_ENTRY")
#else
#define PLATFORM_MODULE_ENTRY(entry)                                                   \
    __attribute__((constructor)) static void platform_module_constructor_(void)      \
    {                                                                                  \
        platform_module_loaded(entry);                                                 \
    }                                                                                  \
    __attribute__((destructor)) static void platform_module_destructor_(void)        \
    {                                                                                  \
        platform_module_unloading(entry);                                              \
    }                                                                                  \
    static_assert(true, "PLATFORM_MODULE_ENTRY")
#endif

#endif /* GAUGE_PLATFORM_LOADER_H */
