/*
 * gauge.h - the records a gauge module and the panel host share.
 *
 * One header for a gauge author: the module's exported records (linkage,
 * import table, gauge header), the element model (element kinds, module
 * variables, calibration tables, failure lists, mouse rectangles) and the
 * declarative runtime that the corvan_* gauges are built from.
 *
 * Everything here is a plain C aggregate so that a module built by any
 * compiler can be driven by the host.  The host services table lives in
 * host_services.h and is included below.
 *
 * Contract tags used on callbacks:
 *   [host]    called by the host        [module]  called by gauge code
 *   [query] [install] [initialise] [update] [generate] [draw] [kill]
 *             the phase in which the call happens
 *   [panel]   on the host's panel thread, one call at a time
 *
 * Element definitions are module data that live as long as the module.  They
 * are not read-only: the host writes its working fields into them.
 */
#ifndef GAUGE_RUNTIME_GAUGE_H
#define GAUGE_RUNTIME_GAUGE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- basics */

#define GAUGE_MODULE_ID               0x13u  /* marks a gauge module */
#define GAUGE_MODULE_VERSION_DECL     0x800u /* module version of declarative modules */
#define GAUGE_HEADER_VERSION_DECL     800u   /* element tree and mouse list run by the host */
#define GAUGE_HEADER_VERSION_ROUTINE  610u   /* seven routines of the gauge's own */
#define GAUGE_IMPORT_HOST_SERVICES    0xFu   /* ImportTable id of the HostServices table */

typedef struct PixPoint { int32_t x, y; } PixPoint;
typedef struct PixSize  { int32_t width, height; } PixSize;
typedef struct PixBox   { int32_t x, y, width, height; } PixBox;

struct ElementHeader;
struct GaugeHeader;
struct HostElement;        /* host's working record of one element, opaque */
struct HostGauge;          /* host's working record of one placed gauge, opaque */
typedef struct HostResources* ResourceHandle; /* host's handle of a module's pictures */

/* ------------------------------------------------------- module variables */

/* One simulation variable as a gauge sees it. */
typedef struct ModuleVar {
    int32_t  token;           /* host variable number; 0: no variable, value stays 0 */
    uint32_t host_reference;  /* host's; 0 in definitions */
    uint32_t host_type;       /* host's; 0 in definitions */
    double   value;           /* written by the host at each refresh */
    double   previous_value;  /* value before the last refresh; host's */
} ModuleVar;

/* ------------------------------------------------------ calibration table */

typedef struct NonlinearityEntry {
    PixPoint point;    /* background pixel the needle points at for this value */
    double   value;    /* variable value; entries in rising value */
    double   degrees;  /* direction of point, clockwise from 12 o'clock; host's, 0 in definitions */
} NonlinearityEntry;

/* ---------------------------------------------------------- failure lists */

typedef struct FailureRecord {
    int32_t  key;       /* host failure number; 0 ends the list */
    int32_t  action;    /* host action number */
    uint32_t reserved;  /* 0 */
} FailureRecord;

/* ------------------------------------------------------------ image flags */

#define IMAGE_FLAG_HIDDEN 0x02000000u /* neither the element nor its subtree is drawn */

/* --------------------------------------------------------------- elements */

enum ElementKind {
    ELEMENT_STATIC_IMAGE  = 0,
    ELEMENT_NEEDLE        = 1,
    ELEMENT_STRING        = 2,
    ELEMENT_SLIDER        = 3,
    ELEMENT_ICON          = 4,
    ELEMENT_MOVING_IMAGE  = 5,
    ELEMENT_SPRITE        = 6
};

/* Settings every element has.  The four working fields after `gauge` and
 * `host` are the host's; definitions leave them zero. */
typedef struct ElementHeader {
    uint32_t                     kind;        /* enum ElementKind */
    int32_t                      image;       /* resource number; -1 for a StringElement */
    PixPoint                     position;    /* background pixels (see each kind) */
    PixPoint                     offset;      /* needle pivot in its picture; sprite rotation centre */
    struct ElementHeader* const* children;    /* null-terminated list, or null for none */
    const FailureRecord*         failures;    /* list ended by key 0 */
    uint32_t                     image_flags; /* ImageFlags word */
    struct GaugeHeader*          gauge;       /* gauge the element belongs to; set by the host at install */
    PixPoint                     previous_position; /* host's */
    struct ElementHeader*        previous_element;  /* host's */
    uint32_t                     special_flags;     /* host's */
    uint32_t                     reserved;          /* host's */
    struct HostElement*          host;        /* host's working record; null outside install..kill */
} ElementHeader;

/* Value callbacks.  [host] [update] [panel]
 * Declarative gauges (version 800) receive the element and return the value
 * to show.  Routine gauges (version 610) receive the element's ModuleVar of
 * that channel, may write its value back, and return the value to show. */
typedef double (*ElementValueFn)(ElementHeader* element);
typedef double (*VarValueFn)(ModuleVar* var);
typedef union ValueCallback {
    ElementValueFn element;   /* version 800 form */
    VarValueFn     var;       /* version 610 form */
} ValueCallback;

/* Text callbacks.  [host] [update] [panel]
 * Version 800: receives the element, writes its text buffer, returns 0.0.
 * Version 610: receives the first source's value, writes the element's text
 * buffer, returns the value it received. */
typedef double (*StringValueFn)(double first_source);
typedef union StringCallback {
    ElementValueFn element;   /* version 800 form */
    StringValueFn  value;     /* version 610 form */
} StringCallback;

typedef struct StaticImage {
    ElementHeader header;
    PixSize       installed_size;   /* size of the picture as installed; host's */
} StaticImage;

typedef struct Needle {
    ElementHeader      header;
    ModuleVar          source;
    ValueCallback      callback;             /* null: show the source value */
    NonlinearityEntry* nonlinearity;         /* calibration table, or null */
    uint32_t           nonlinearity_count;   /* entries in the table */
    int32_t            max_degrees_per_tick; /* 0: no limit */
    PixPoint           reference_point;      /* carried to the host, read by no gauge */
} Needle;

#define STRING_FONT_MAX 31   /* characters of a face name */

typedef struct StringElement {
    ElementHeader  header;
    ModuleVar      sources[3];      /* unused ones have token 0 */
    StringCallback callback;
    PixSize        box;             /* width, height in pixels */
    uint32_t       fore_colour;     /* 0x00BBGGRR */
    uint32_t       back_colour;     /* 0x00BBGGRR */
    uint32_t       highlight_colour;/* 0x00BBGGRR */
    const char*    font;            /* face name, at most STRING_FONT_MAX characters */
    int32_t        font_weight;
    uint32_t       font_charset;
    int32_t        text_settings[2];
    char*          text;            /* text buffer provided by the host at install */
    uint32_t       text_size;       /* its size in bytes, terminating zero included */
} StringElement;

typedef struct Slider {
    ElementHeader header;
    ModuleVar     x_source;
    ValueCallback x_callback;
    double        x_scale;
    ModuleVar     y_source;
    ValueCallback y_callback;
    double        y_scale;
} Slider;

typedef struct Icon {
    ElementHeader header;
    ModuleVar     source;
    ValueCallback callback;
    uint32_t      switch_mode;  /* 3 in declarative gauges, 0 in routine ones */
    uint32_t      image_count;  /* pictures, numbered from 0 */
} Icon;

typedef struct MovingImage {
    ElementHeader header;       /* image: the strip; image + 3 its window */
    ModuleVar     x_source;
    ValueCallback x_callback;
    double        x_min, x_max;
    ModuleVar     y_source;
    ValueCallback y_callback;
    double        y_min, y_max;
} MovingImage;

typedef struct Sprite {
    ElementHeader header;       /* image: the texture; image + 3 its window */
    ModuleVar     x_source;
    ValueCallback x_callback;
    double        x_scale;
    ModuleVar     y_source;
    ValueCallback y_callback;
    double        y_scale;
    ModuleVar     rotation_source;
    ValueCallback rotation_callback;
    double        rotation_scale;
    float         texture_scale[2];
    int32_t       texture_point[2];  /* carried to the host, read by no gauge */
} Sprite;

/* ---------------------------------------------------------- mouse areas */

enum MouseRectKind {
    MOUSE_END_LIST   = 0,
    MOUSE_PARENT     = 1,
    MOUSE_CHILD      = 2,
    MOUSE_END_PARENT = 3
};

#define MOUSE_CURSOR_NONE     (-1)
#define MOUSE_CURSOR_UP       1     /* raising areas */
#define MOUSE_CURSOR_DOWN     2     /* lowering areas */
#define MOUSE_CURSOR_PUSH     5     /* buttons and switches */

#define MOUSE_FLAG_CLICK      0x20000000u  /* a click */
#define MOUSE_FLAG_REPEAT     0x20200000u  /* a click that repeats while held */

/* Mouse function.  [host] [panel] Called when its area is triggered; the
 * point is in background pixels.  Returns 0. */
typedef int32_t (*MouseFn)(PixPoint* point, uint32_t mouse_flags);

typedef struct MouseRect {
    uint32_t kind;        /* enum MouseRectKind */
    PixBox   box;         /* background pixels; (0,0,0,0) on a parent: whole gauge */
    int32_t  cursor;      /* MOUSE_CURSOR_* */
    uint32_t help_id;     /* host help text, 0 for none */
    uint32_t mouse_flags; /* MOUSE_FLAG_* that trigger the area */
    uint32_t event;       /* key event sent when triggered and no function; 0 none */
    MouseFn  function;    /* called when triggered, or null */
    uint32_t reserved;    /* 0 */
} MouseRect;

/* ----------------------------------------------------------- gauge header */

/* Routines of a version 610 gauge, each [host] [panel] in its phase. */
typedef void (*GaugeRoutine)(void);
typedef void (*InstallRoutine)(ResourceHandle resources);   /* [install] */
typedef void (*GenerateRoutine)(uint32_t phase);            /* [generate] */

/* Gauge callback of a version 800 gauge.  [host] [panel]
 * Service code 4 once at set-up, 12 once at removal, others at other phases. */
typedef void (*GaugeCallback)(struct GaugeHeader* gauge, int32_t service_code, uint32_t extra);

#define GAUGE_SERVICE_SETUP   4
#define GAUGE_SERVICE_REMOVE 12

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
    ImportEntry entries[2];   /* { {15, services}, {0, null} } */
} ImportTableRecord;

/* ----------------------------------------------- declarative runtime */

/* GaugeCallback of every declarative gauge.  [host] [panel]
 * Code 4: loads the optional library "GaugeSound" and keeps its handle
 * (empty when it cannot be loaded).  Code 12: frees it if held and forgets
 * the handle.  Other codes: nothing. */
void declarative_gauge_callback(GaugeHeader* gauge, int32_t service_code, uint32_t extra);

/* Source-value callback of every declarative Needle and Icon.  [host] [update]
 * Returns the element's source value unchanged. */
double source_value(ElementHeader* element);

/* Module init and deinit of every module: nothing to do. */
void gauge_module_init(void);
void gauge_module_deinit(void);

/* The two symbols every module exports, and nothing else. */
extern const ModuleLinkage Linkage;
extern ImportTableRecord   ImportTable;

#ifdef __cplusplus
}
#endif

#include "host_services.h"

#ifdef __cplusplus
/* The Linkage record of a module holding the gauges of `gauges` (one gauge,
 * then null): id 19, the runtime's empty init and deinit, flags and status 0.
 * `module_version` is GAUGE_MODULE_VERSION_DECL for declarative modules and
 * 0 for routine ones.  A module defines its export with it:
 *   GAUGE_EXPORT const ModuleLinkage Linkage = module_linkage(gauges, 0);   */
constexpr ModuleLinkage module_linkage(GaugeHeader* const* gauges, uint32_t module_version)
{
    return {GAUGE_MODULE_ID, gauge_module_init, gauge_module_deinit, 0u, 0u, module_version, gauges};
}

/* Marks one of the two records a module exports. */
#define GAUGE_EXPORT extern "C" __attribute__((visibility("default")))

/* Key-event mouse function of a declarative gauge's area: sends `Event` with
 * value 0 through trigger_key_event, ignores the result, returns 0.  Each
 * area gets a function of its own, differing only in the event. */
template <uint32_t Event>
int32_t send_key_event(PixPoint* /*point*/, uint32_t /*mouse_flags*/)
{
    const HostServices* services = host_services();
    if (services != nullptr && services->trigger_key_event != nullptr)
        (void)services->trigger_key_event(Event, 0u);
    return 0;
}
#endif

#endif /* GAUGE_RUNTIME_GAUGE_H */
