// fonts.h - the faces the renderer draws string elements with.
//
// A string element names its face ("Quartz", "MS Serif", ...).  The face is
// looked up by that name through fontconfig; when it is not installed a
// substitute stands in for it:
//
//   "Quartz"    a seven-segment face (DSEG7 Classic, from fonts-dseg)
//   "MS Serif"  a serif face (DejaVu Serif)
//   any other   DejaVu Sans, then whatever fontconfig offers for sans-serif,
//               then cairo's built-in face, so that a face always exists.
//
// Lookups are cached; after the first frame drawing text allocates nothing
// here.  tools/setup.sh installs the faces.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace panel {

// What a face name resolved to.
struct FontChoice {
    std::string family;        // family drawn with, e.g. "DSEG7 Classic"
    std::string file;          // its font file ("" for cairo's built-in face)
    bool        substituted = false;  // the named face is not installed
    bool        fallback    = false;  // neither the face nor its table substitute was found
};

// Starts reading the system's font configuration on a thread of its own,
// for a program that will soon draw text and has other work to do first
// (`panelhost render` places its panel meanwhile).  The first lookup waits
// for it; without this call the first lookup reads it.  Once only: later
// calls do nothing.
void start_reading_font_configuration();

// The substitute a face name has in the table above, or "" when none.
const char* font_substitute(const std::string& face);

// Resolves a face name at a weight (100..900, 400 regular, 700 bold).
FontChoice resolve_font(const std::string& face, int weight);

// Cached cairo faces by (name, weight).  Owns its faces.
struct FontCache {
    FontCache() = default;
    ~FontCache();
    FontCache(const FontCache&) = delete;
    FontCache& operator=(const FontCache&) = delete;

    struct Entry {
        cairo_font_face_t* face = nullptr;
        FontChoice         choice;
    };
    std::map<std::pair<std::string, int>, Entry> faces;
};

// The face for a name and weight, resolved once per cache.  Never null.
const FontCache::Entry& font_face(FontCache& cache, const std::string& face, int weight);

}  // namespace panel
