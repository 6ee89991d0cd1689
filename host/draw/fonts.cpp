// fonts.cpp - face lookup through fontconfig, with substitutes (fonts.h).
#include "host/draw/fonts.h"
#include "host/draw/render.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace panel {

namespace {

struct Substitute { const char* face; const char* family; };

constexpr Substitute kSubstitutes[] = {
    /* face named      family drawn with */
    {"Quartz",         "DSEG7 Classic"},
    {"MS Serif",       "DejaVu Serif"},
};

constexpr const char* kFallbackFamily = "DejaVu Sans";

// The thread reading the font configuration ahead, joined by the first
// lookup (or at exit, if no text was drawn).
struct ConfigurationReader {
    std::mutex  mutex;
    std::thread thread;
    bool        started = false;
    ~ConfigurationReader()
    {
        if (thread.joinable()) thread.join();
    }
};

ConfigurationReader& configuration_reader()
{
    static ConfigurationReader reader;
    return reader;
}

void wait_for_configuration()
{
    ConfigurationReader& reader = configuration_reader();
    std::lock_guard<std::mutex> lock(reader.mutex);
    if (reader.thread.joinable()) reader.thread.join();
}

bool same_name(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// fontconfig's best match for a family at a weight; null if it has none.
FcPattern* match_family(const char* family, int weight)
{
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return nullptr;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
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

// Whether any installed font has a family of that name: fontconfig lists
// the fonts whose family is the name with case and blanks ignored, so an
// empty list means no font can be the family asked for.  Far cheaper than
// a match, which first applies the configuration's rules to the request
// and then scores every font.
bool listed(const std::string& family)
{
    FcPattern* pattern = FcPatternCreate();
    if (pattern == nullptr) return true;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = objects != nullptr ? FcFontList(nullptr, pattern, objects) : nullptr;
    const bool any = fonts == nullptr || fonts->nfont > 0;
    if (fonts != nullptr) FcFontSetDestroy(fonts);
    if (objects != nullptr) FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return any;
}

// The installed match for `family`, or null (the caller destroys it).
FcPattern* installed(const std::string& family, int weight)
{
    if (family.empty() || !listed(family)) return nullptr;
    FcPattern* match = match_family(family.c_str(), weight);
    if (match != nullptr && has_family(match, family)) return match;
    if (match != nullptr) FcPatternDestroy(match);
    return nullptr;
}

// The resolved pattern and what it is; pattern null for cairo's own face.
FcPattern* resolve(const std::string& face, int weight, FontChoice& choice)
{
    wait_for_configuration();
    if (FcPattern* match = installed(face, weight)) {
        choice = {string_of(match, FC_FAMILY), string_of(match, FC_FILE), false, false};
        return match;
    }
    if (FcPattern* match = installed(font_substitute(face), weight)) {
        choice = {string_of(match, FC_FAMILY), string_of(match, FC_FILE), true, false};
        return match;
    }
    if (FcPattern* match = installed(kFallbackFamily, weight)) {
        choice = {string_of(match, FC_FAMILY), string_of(match, FC_FILE), true, true};
        return match;
    }
    if (FcPattern* match = match_family("sans-serif", weight)) {
        choice = {string_of(match, FC_FAMILY), string_of(match, FC_FILE), true, true};
        return match;
    }
    choice = {"", "", true, true};
    return nullptr;
}

}  // namespace

void start_reading_font_configuration()
{
    ConfigurationReader& reader = configuration_reader();
    std::lock_guard<std::mutex> lock(reader.mutex);
    if (reader.started) return;
    reader.started = true;
    try {
        reader.thread = std::thread([] { (void)FcInit(); });
    } catch (const std::system_error&) {
        // No thread: the first lookup reads the configuration itself.
    }
}

const char* font_substitute(const std::string& face)
{
    for (const Substitute& s : kSubstitutes)
        if (same_name(face, s.face)) return s.family;
    return "";
}

FontChoice resolve_font(const std::string& face, int weight)
{
    FontChoice choice;
    if (FcPattern* match = resolve(face, weight, choice)) FcPatternDestroy(match);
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
