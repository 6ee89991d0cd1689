/*
 * mouse.h - the mouse records: a gauge's list of clickable areas and the
 * mouse functions they call.
 *
 * A list is read in order: one parent area over the whole gauge holding the
 * child areas, then its end record and the end of the list.  A gauge
 * without clickable areas has the three framing records alone.
 */
#ifndef GAUGE_RUNTIME_MOUSE_H
#define GAUGE_RUNTIME_MOUSE_H

#include "runtime/elements.h"   /* PixPoint, PixBox */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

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

#ifdef __cplusplus
}
#endif

#endif /* GAUGE_RUNTIME_MOUSE_H */
