/*
 * text_file.h - text files written one line at a time.
 *
 * Each call opens the file, writes one line and closes it again; nothing
 * stays open between lines, so a line written is on disk whatever happens to
 * the process afterwards.  Tests replace the table
 * (PlatformOverrides.text_file) to see lines or to make files fail to open.
 */
#ifndef GAUGE_PLATFORM_TEXT_FILE_H
#define GAUGE_PLATFORM_TEXT_FILE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLATFORM_TEXT_FILE_VERSION 1u

typedef struct PlatformTextFile {
    uint32_t size;      /* sizeof(PlatformTextFile) */
    uint32_t version;   /* PLATFORM_TEXT_FILE_VERSION */

    /* ---- version 1 ---- */

    /* [module] Opens the text file `name` (a relative name lies in the
     * process's current directory), emptied first when `truncate` is
     * non-zero, else for appending; writes `line` followed by the platform's
     * text line end; closes the file.  The file is created when missing,
     * readable and writable as the process's umask allows.  Only a plain file
     * with no other name is written: a symbolic link, a FIFO, a device, a
     * directory or a file with a second hard link under `name` counts as a
     * file that cannot be opened, and is left as it is.  Never waits for a
     * reader.  Returns 1 when the line was written, 0 when the file could not
     * be opened or written. */
    int (*write_line)(const char* name, const char* line, int truncate);
} PlatformTextFile;

/* The built-in implementation of this platform. */
extern const PlatformTextFile platform_text_file_builtin;

/* The text file service in force: the process's override, else the built-in. */
const PlatformTextFile* platform_text_file(void);

#ifdef __cplusplus
}
#endif

#endif /* GAUGE_PLATFORM_TEXT_FILE_H */
