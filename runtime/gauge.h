/*
 * gauge.h - the records a gauge module and the panel host share.
 *
 * The module contract: the values that mark a module (module id, header
 * versions, the import entry of the host's services, the gauge callback's
 * service codes), the gauge header with its routines and callback, and the
 * two records every module exports (Linkage, ImportTable).  The rest of a
 * gauge author's vocabulary has a header of its own, and this one includes
 * them all:
 *   elements.h       the element model: kinds, module variables, calibration
 *                    tables, failure lists, image flags, value callbacks
 *   mouse.h          mouse areas and mouse functions
 *   host_services.h  the host's service table
 *   declarative.h    the runtime the corvan_* gauges are built from
 *
 * Everything here is a plain C aggregate so that a module built by any
 * compiler can be driven by the host.
 *
 * Contract tags used on callbacks:
 *   [host]    called by the host        [module]  called by gauge code
 *   [query] [install] [initialise] [update] [generate] [draw] [kill]
 *             the phase in which the call happens
 *   [panel]   on the host's panel thread, one call at a time
 */
#ifndef GAUGE_RUNTIME_GAUGE_H
#define GAUGE_RUNTIME_GAUGE_H

#include "runtime/elements.h"
#include "runtime/host_services.h"
#include "runtime/mouse.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------ contract values */

#define GAUGE_MODULE_ID               0x13u  /* 19: marks a gauge module */
#define GAUGE_MODULE_VERSION_DECL     0x800u /* module version of declarative modules */
#define GAUGE_HEADER_VERSION_DECL     800u   /* element tree and mouse list run by the host */
#define GAUGE_HEADER_VERSION_ROUTINE  610u   /* seven routines of the gauge's own */
#define GAUGE_IMPORT_HOST_SERVICES    0xFu   /* 15: ImportTable id of the HostServices table */

struct HostGauge;          /* host's working record of one placed gauge, opaque */

/* ----------------------------------------------------------- gauge header */

/* Routines of a version 610 gauge, each [host] [panel] in its phase. */
typedef void (*GaugeRoutine)(void);
typedef void (*InstallRoutine)(ResourceHandle resources);   /* [install] */
typedef void (*GenerateRoutine)(uint32_t phase);            /* [generate] */

/* Gauge callback of a version 800 gauge.  [host] [panel]
 * Hears GAUGE_SERVICE_SETUP once at set-up, GAUGE_SERVICE_REMOVE once at
 * removal, and the phase codes below on every cycle. */
typedef void (*GaugeCallback)(struct GaugeHeader* gauge, int32_t service_code, uint32_t extra);

/* Service codes of the gauge callback. */
#define GAUGE_SERVICE_SETUP     4   /* once, when the gauge is set up */
#define GAUGE_SERVICE_UPDATE    5   /* each cycle, before the tree is refreshed */
#define GAUGE_SERVICE_GENERATE  6   /* each cycle, generate phase; extra: the phase number */
#define GAUGE_SERVICE_DRAW      7   /* each cycle, before the tree is plotted */
#define GAUGE_SERVICE_REMOVE   12   /* once, when the gauge is removed */

typedef struct GaugeHeader {
    uint32_t                header_version;    /* 800 or 610 */
    const char*             gauge_name;        /* key in the panel configuration */
    ElementHeader* const*   element_list;      /* first entry: the root StaticImage; only it is read */
    GaugeRoutine            query;             /* 610 only; null in 800 */
    InstallRoutine          install;
    GaugeRoutine            initialize;
    GaugeRoutine            update;
    GenerateRoutine         generate;
    GaugeRoutine            draw;
    GaugeRoutine            kill;
    uint32_t                reserved;          /* 0 */
    uint32_t                default_width;     /* millimetres */
    uint32_t                default_height;    /* millimetres; 0 */
    struct HostGauge*       host;              /* host-owned; 0 in definitions */
    MouseRect*              mouse_list;        /* 800 only; null in 610 */
    GaugeCallback           callback;          /* 800 only; null in 610 */
} GaugeHeader;

/* ------------------------------------------------------- module exports */

typedef struct ModuleLinkage {
    uint32_t            module_id;       /* GAUGE_MODULE_ID */
    void              (*module_init)(void);   /* [host] after ImportTable is filled */
    void              (*module_deinit)(void); /* [host] before unloading */
    uint32_t            module_flags;    /* 0 */
    uint32_t            module_status;   /* 0 */
    uint32_t            module_version;  /* 0x800 declarative, 0 routine */
    GaugeHeader* const* gauges;          /* exactly one gauge, then null */
} ModuleLinkage;

typedef struct ImportEntry {
    uint32_t id;         /* GAUGE_IMPORT_HOST_SERVICES, or 0 at the end */
    const void* reference;  /* filled by the host before any routine runs */
} ImportEntry;

typedef struct ImportTableRecord {
    ImportEntry entries[2];   /* { {GAUGE_IMPORT_HOST_SERVICES, services}, {0, null} } */
} ImportTableRecord;

/* The two symbols every module exports, and nothing else. */
extern const ModuleLinkage Linkage;
extern ImportTableRecord   ImportTable;

/* [module] The host's services as the ImportTable holds them now; null
 * before the host filled the table. */
static inline const HostServices* host_services(void)
{
    return (const HostServices*)ImportTable.entries[0].reference;
}

/* Module init and deinit of every module: nothing to do. */
void gauge_module_init(void);
void gauge_module_deinit(void);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* The Linkage record of a module holding the gauges of `gauges` (one gauge,
 * then null): GAUGE_MODULE_ID, the runtime's empty init and deinit, flags
 * and status 0.  `module_version` is GAUGE_MODULE_VERSION_DECL for
 * declarative modules and 0 for routine ones.  A module defines its export
 * with it:
 *   GAUGE_EXPORT const ModuleLinkage Linkage = module_linkage(gauges, 0);   */
constexpr ModuleLinkage module_linkage(GaugeHeader* const* gauges, uint32_t module_version)
{
    return {GAUGE_MODULE_ID, gauge_module_init, gauge_module_deinit, 0u, 0u, module_version, gauges};
}

/* Marks one of the two records a module exports. */
#define GAUGE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

/* Included last: it builds on the records above. */
#include "runtime/declarative.h"

#endif /* GAUGE_RUNTIME_GAUGE_H */
