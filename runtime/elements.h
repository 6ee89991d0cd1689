/*
 * elements.h - the element model: the records a gauge's element tree is
 * made of, and the values the host feeds into them.
 *
 * Pixel geometry, module variables (ModuleVar), calibration tables, failure
 * lists, image flags, the seven element kinds and their value callbacks.
 * Every record is a plain C aggregate.  Element definitions are module data
 * that live as long as the module; they are not read-only: the host writes
 * its working fields into them.
 *
 * Contract tags on callbacks are those of gauge.h.
 */
#ifndef GAUGE_RUNTIME_ELEMENTS_H
#define GAUGE_RUNTIME_ELEMENTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------- pixels */

typedef struct PixPoint { int32_t x, y; } PixPoint;
typedef struct PixSize  { int32_t width, height; } PixSize;
typedef struct PixBox   { int32_t x, y, width, height; } PixBox;

struct GaugeHeader;        /* gauge.h */
struct HostElement;        /* host's working record of one element, opaque */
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

#ifdef __cplusplus
}
#endif

#endif /* GAUGE_RUNTIME_ELEMENTS_H */
