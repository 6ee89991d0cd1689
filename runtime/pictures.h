/*
 * pictures.h - how a module carries its bitmap resources.
 *
 * A module's pictures live inside its own file, in an allocated ELF note
 * (name PICTURE_NOTE_NAME, type PICTURE_NOTE_TYPE), so that the host finds
 * them in the loaded module through its program headers without any further
 * export.  The note's descriptor is a PictureDirectory followed by `count`
 * PictureEntry records and then the pixel data.  All numbers little-endian.
 *
 * Pixel data, rows top to bottom, no row padding:
 *   depth 24: width * height * 3 bytes, R G B;
 *   depth 8:  a palette of 256 * 3 bytes (R G B), then width * height indices.
 * Pure black (0, 0, 0) is see-through when the host draws the picture.
 */
#ifndef GAUGE_RUNTIME_PICTURES_H
#define GAUGE_RUNTIME_PICTURES_H

#include <stdint.h>

#define PICTURE_NOTE_NAME   "GAUGEPIX"
#define PICTURE_NOTE_TYPE   0x50495831u   /* "1XIP" */
#define PICTURE_MAGIC       0x58495047u   /* "GPIX" */
#define PICTURE_FORMAT      1u

typedef struct PictureDirectory {
    uint32_t magic;     /* PICTURE_MAGIC */
    uint32_t format;    /* PICTURE_FORMAT */
    uint32_t count;     /* PictureEntry records that follow */
    uint32_t reserved;  /* 0 */
} PictureDirectory;

typedef struct PictureEntry {
    int32_t  id;        /* resource number */
    uint32_t width;     /* pixels */
    uint32_t height;    /* pixels */
    uint32_t depth;     /* 8 (palette) or 24 */
    uint32_t offset;    /* of the data, from the start of the PictureDirectory */
    uint32_t size;      /* bytes of data */
} PictureEntry;

#endif /* GAUGE_RUNTIME_PICTURES_H */
