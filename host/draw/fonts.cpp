// fonts.cpp - face lookup through fontconfig, with substitutes (fonts.h).
#include "host/draw/fonts.h"
#include "host/draw/render.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace panel {

namespace {

struct Substitute { const char* face; const char* family; };

constexpr Substitute kSubstitutes[] = {
    /* face named      family drawn with */
    {"Quartz",         "DSEG7 Classic"},
    {"MS Serif",       "DejaVu Serif"},
};

constexpr const char* kFallbackFamily = "DejaVu Sans";

int fc_weight(int weight) { return FcWeightFromOpenType(std::clamp(weight, 1, 1000)); }

bool same_name(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The font folders of a system whose fontconfig configuration has not been
// moved elsewhere (FONTCONFIG_FILE, FONTCONFIG_PATH, FONTCONFIG_SYSROOT),
// with their caches: looking a family up in these alone takes reading the
// caches, where the whole configuration takes parsing some thirty-five files of
// rules first, a few milliseconds at the first text of a process.
constexpr char kFontFolders[] =
    "<?xml version=\"1.0\"?>\n"
    "<fontconfig>\n"
    "  <dir>/usr/share/fonts</dir>\n"
    "  <dir>/usr/local/share/fonts</dir>\n"
    "  <dir prefix=\"xdg\">fonts</dir>\n"
    "  <dir>~/.fonts</dir>\n"
    "  <cachedir>/var/cache/fontconfig</cachedir>\n"
    "  <cachedir prefix=\"xdg\">fontconfig</cachedir>\n"
    "  <cachedir>~/.fontconfig</cachedir>\n"
    "</fontconfig>\n";

FcConfig* make_folders_config()
{
    for (const char* moved : {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"})
        if (const char* v = std::getenv(moved); v != nullptr && v[0] != '\0') return nullptr;
    FcConfig* config = FcConfigCreate();
    if (config == nullptr) return nullptr;
    if (!FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(kFontFolders), FcFalse) ||
        !FcConfigBuildFonts(config)) {
        FcConfigDestroy(config);
        return nullptr;
    }
    return config;
}

// The font folders alone, built once (null: the whole configuration is used).
FcConfig* folders_config()
{
    static FcConfig* const config = make_folders_config();
    return config;
}

// fontconfig's best match for a family at a weight in `config` (null: the
// whole configuration); null if it has none.
FcPattern* match_family(FcConfig* config, const char* family, int weight)
{
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, fc_weight(weight));
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    return match;
}

// Whether a match really is the family asked for: fontconfig always offers
// something, so its family names are compared with the request.
bool has_family(FcPattern* match, const std::string& family)
{
    FcChar8* name = nullptr;
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
        if (same_name(family, reinterpret_cast<const char*>(name))) return true;
    return false;
}

std::string string_of(FcPattern* match, const char* object)
{
    FcChar8* value = nullptr;
    if (FcPatternGetString(match, object, 0, &value) != FcResultMatch) return "";
    return reinterpret_cast<const char*>(value);
}

// Whether a match from the font folders alone is the one the whole
// configuration gives: the same fonts are matched the same way, but the
// system's rules also refuse bitmap fonts and make a light font bold when a
// bold weight is asked for and the family has none.  A match that either
// rule would touch is looked up again with the whole configuration.
bool same_as_whole(FcPattern* match, int weight)
{
    FcBool scalable = FcFalse;
    int matched_weight = 0;
    if (FcPatternGetBool(match, FC_SCALABLE, 0, &scalable) != FcResultMatch || !scalable) return false;
    if (FcPatternGetInteger(match, FC_WEIGHT, 0, &matched_weight) != FcResultMatch) return false;
    return fc_weight(weight) <= FC_WEIGHT_MEDIUM || matched_weight > FC_WEIGHT_MEDIUM;
}

// The installed match for `family` in `config`, or null (the caller
// destroys it).
FcPattern* installed_in(FcConfig* config, const std::string& family, int weight)
{
    FcPattern* match = match_family(config, family.c_str(), weight);
    if (match != nullptr && has_family(match, family)) return match;
    if (match != nullptr) FcPatternDestroy(match);
    return nullptr;
}

// The installed match for `family`, or null (the caller destroys it):
// looked for in the font folders, and again in the whole configuration when
// they have it but not as the whole configuration would give it.  A family
// the folders do not have is taken as not installed, so that a face drawn
// with its substitute costs no more than one drawn with its own font; only a
// font folder named by the system's configuration files alone is missed so.
FcPattern* installed(const std::string& family, int weight, bool whole_configuration)
{
    if (family.empty()) return nullptr;
    FcConfig* folders = whole_configuration ? nullptr : folders_config();
    if (folders == nullptr) return installed_in(nullptr, family, weight);
    FcPattern* match = installed_in(folders, family, weight);
    if (match == nullptr || same_as_whole(match, weight)) return match;
    FcPatternDestroy(match);
    return installed_in(nullptr, family, weight);
}

// The resolved pattern and what it is; pattern null for cairo's own face.
FcPattern* resolve(const std::string& face, int weight, FontChoice& choice, bool whole_configuration = false)
{
    if (FcPattern* match = installed(face, weight, whole_configuration)) {
        choice = {string_of(match, FC_FAMILY), string_of(match, FC_FILE), false, false};
        return match;
    }
    if (FcPattern* match = installed(font_substitute(face), weight, whole_configuration)) {
        choice = {string_of(match, FC_FAMILY), string_of(match, FC_FILE), true, false};
        return match;
    }
    if (FcPattern* match = installed(kFallbackFamily, weight, whole_configuration)) {
        choice = {string_of(match, FC_FAMILY), string_of(match, FC_FILE), true, true};
        return match;
    }
    if (FcPattern* match = match_family(nullptr, "sans-serif", weight)) {
        choice = {string_of(match, FC_FAMILY), string_of(match, FC_FILE), true, true};
        return match;
    }
    choice = {"", "", true, true};
    return nullptr;
}

}  // namespace

const char* font_substitute(const std::string& face)
{
    for (const Substitute& s : kSubstitutes)
        if (same_name(face, s.face)) return s.family;
    return "";
}

FontChoice resolve_font(const std::string& face, int weight, bool whole_configuration)
{
    FontChoice choice;
    if (FcPattern* match = resolve(face, weight, choice, whole_configuration)) FcPatternDestroy(match);
    return choice;
}

std::string font_file_for(const std::string& face, int weight) { return resolve_font(face, weight).file; }

FontCache::~FontCache()
{
    for (auto& [key, entry] : faces)
        if (entry.face != nullptr) cairo_font_face_destroy(entry.face);
}

const FontCache::Entry& font_face(FontCache& cache, const std::string& face, int weight)
{
    auto key = std::make_pair(face, weight);
    auto found = cache.faces.find(key);
    if (found != cache.faces.end()) return found->second;

    FontCache::Entry entry;
    FcPattern* match = resolve(face, weight, entry.choice);
    if (match != nullptr) {
        entry.face = cairo_ft_font_face_create_for_pattern(match);
        FcPatternDestroy(match);  // the face keeps its own reference
    }
    if (entry.face == nullptr || cairo_font_face_status(entry.face) != CAIRO_STATUS_SUCCESS) {
        if (entry.face != nullptr) cairo_font_face_destroy(entry.face);
        entry.face = cairo_toy_font_face_create("sans-serif", CAIRO_FONT_SLANT_NORMAL,
                                                weight >= 600 ? CAIRO_FONT_WEIGHT_BOLD
                                                              : CAIRO_FONT_WEIGHT_NORMAL);
    }
    return cache.faces.emplace(key, std::move(entry)).first->second;
}

}  // namespace panel

#if defined(__SANITIZE_ADDRESS__)
// fontconfig keeps what it parses of its configuration for the process's
// life, some of it no longer referenced, and FreeType its caches: in
// sanitizer builds the leak checker of every program that draws text is
// told so here.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\nleak:libfreetype.so\n";
}
// ...without a table of the suppressions used on standard error at exit.
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif
