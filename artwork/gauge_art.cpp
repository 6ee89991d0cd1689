// gauge_art - draws a module's pictures and writes them as the picture blob
// that the module embeds (see runtime/pictures.h).
//
//   gauge_art MODULE OUTPUT      write MODULE's pictures to OUTPUT
//   gauge_art --list             list the modules that have artwork
//   gauge_art --png MODULE DIR   also write each picture as DIR/<id>.png
#include "artwork/art.h"
#include "runtime/pictures.h"

#include <libimagequant.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace art {

namespace {

std::vector<Module>& registry()
{
    static std::vector<Module> modules;
    return modules;
}

struct Rgb { uint8_t r, g, b; };

// Draws one picture and returns its pixels as opaque RGB: cairo's alpha is
// composed over pure black, which is the see-through colour.
std::vector<Rgb> draw_picture(const Picture& picture)
{
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    picture.draw(cr, picture.width, picture.height);
    cairo_destroy(cr);
    cairo_surface_flush(surface);

    std::vector<Rgb> pixels(static_cast<size_t>(picture.width) * picture.height);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < picture.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < picture.width; ++x) {
            uint32_t p = row[x];  // premultiplied over black: the colour as it stands
            pixels[static_cast<size_t>(y) * picture.width + x] = {
                static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)};
        }
    }
    cairo_surface_destroy(surface);
    return pixels;
}

bool is_black(Rgb c) { return c.r == 0 && c.g == 0 && c.b == 0; }

uint32_t rgb_of(Rgb c) { return (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b; }

// A picture in the 8-bit form a module stores: 256 palette entries of RGB,
// then one palette index a pixel.
struct PaletteForm {
    std::vector<uint8_t> bytes;

    explicit PaletteForm(size_t pixels) : bytes(256 * 3 + pixels, 0) {}
    uint8_t* indices() { return bytes.data() + 256 * 3; }
    bool entry_is_black(uint8_t index) const
    {
        return bytes[index * 3] == 0 && bytes[index * 3 + 1] == 0 && bytes[index * 3 + 2] == 0;
    }
    void set_entry(unsigned index, Rgb c)
    {
        bytes[index * 3 + 0] = c.r;
        bytes[index * 3 + 1] = c.g;
        bytes[index * 3 + 2] = c.b;
    }
};

// The exact palette of a picture of at most 256 colours, entries in
// ascending RGB order; false (and `form` untouched) when it has more.
bool exact_palette(const std::vector<Rgb>& pixels, PaletteForm& form)
{
    std::map<uint32_t, int> exact;
    for (Rgb c : pixels) {
        exact.emplace(rgb_of(c), 0);
        if (exact.size() > 256) return false;
    }
    int i = 0;
    for (auto& [rgb, index] : exact) {
        index = i;
        form.set_entry(unsigned(i), {uint8_t(rgb >> 16), uint8_t(rgb >> 8), uint8_t(rgb)});
        ++i;
    }
    uint8_t* indices = form.indices();
    for (size_t k = 0; k < pixels.size(); ++k) indices[k] = uint8_t(exact[rgb_of(pixels[k])]);
    return true;
}

// The quantiser's objects, each released by the library's own function.
template <auto destroy>
struct Release {
    template <typename T>
    void operator()(T* object) const { destroy(object); }
};
using QuantAttr   = std::unique_ptr<liq_attr, Release<liq_attr_destroy>>;
using QuantImage  = std::unique_ptr<liq_image, Release<liq_image_destroy>>;
using QuantResult = std::unique_ptr<liq_result, Release<liq_result_destroy>>;

// Quantises the picture to at most 255 colours, without dithering, with
// pure black among them; fills the palette and the indices and returns the
// number of entries used, or -1 after a message.
int quantise(const Picture& picture, const std::vector<Rgb>& pixels, PaletteForm& form)
{
    std::vector<uint8_t> rgba(pixels.size() * 4);
    for (size_t k = 0; k < pixels.size(); ++k) {
        rgba[k * 4 + 0] = pixels[k].r;
        rgba[k * 4 + 1] = pixels[k].g;
        rgba[k * 4 + 2] = pixels[k].b;
        rgba[k * 4 + 3] = 255;
    }
    const QuantAttr attr(liq_attr_create());
    if (attr == nullptr) {
        std::fprintf(stderr, "gauge_art: picture 0x%X: the quantiser could not start\n", unsigned(picture.id));
        return -1;
    }
    // One entry stays free for the dark colours the quantiser merges into
    // black (see restore_see_through).
    liq_set_max_colors(attr.get(), 255);
    // The image reads `rgba` in place: it is released before `rgba` goes.
    const QuantImage image(liq_image_create_rgba(attr.get(), rgba.data(), picture.width, picture.height, 0));
    if (image == nullptr) {
        std::fprintf(stderr, "gauge_art: picture 0x%X: the quantiser refused the picture\n", unsigned(picture.id));
        return -1;
    }
    liq_image_add_fixed_color(image.get(), liq_color{0, 0, 0, 255});
    liq_result* quantised = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &quantised) != LIQ_OK) {
        std::fprintf(stderr, "gauge_art: picture 0x%X: quantisation failed\n", unsigned(picture.id));
        return -1;
    }
    const QuantResult result(quantised);
    liq_set_dithering_level(result.get(), 0.0f);
    const liq_error remapped = liq_write_remapped_image(result.get(), image.get(), form.indices(), pixels.size());
    const liq_palette* pal = liq_get_palette(result.get());
    if (remapped != LIQ_OK || pal == nullptr) {
        std::fprintf(stderr, "gauge_art: picture 0x%X: remapping to the palette failed\n", unsigned(picture.id));
        return -1;
    }
    const unsigned count = std::min(pal->count, 256u);
    for (unsigned i = 0; i < count; ++i) form.set_entry(i, {pal->entries[i].r, pal->entries[i].g, pal->entries[i].b});
    return int(count);
}

// The quantiser merges dark colours into the fixed black entry, and may
// give black more than one entry.  Puts back the see-through areas exactly:
// drawn black gets one black entry, and the other colours that landed on a
// black entry share one dark entry of their own, their mean (never pure
// black), so that opaque near-black stays near-black.  `count` is the
// number of entries the quantiser used.  False after a message.
bool restore_see_through(const Picture& picture, const std::vector<Rgb>& pixels, unsigned count,
                         PaletteForm& form)
{
    int black = -1;
    for (unsigned i = 0; i < count && black < 0; ++i)
        if (form.entry_is_black(uint8_t(i))) black = int(i);
    if (black < 0 && count < 256) black = int(count);  // unused entries are already (0, 0, 0)
    if (black < 0) {
        std::fprintf(stderr, "gauge_art: picture 0x%X: no palette entry left for see-through black\n",
                     unsigned(picture.id));
        return false;
    }
    uint8_t* indices = form.indices();
    uint64_t sum[3] = {0, 0, 0};
    uint64_t merged = 0;
    for (size_t k = 0; k < pixels.size(); ++k) {
        if (is_black(pixels[k])) {
            indices[k] = uint8_t(black);
        } else if (form.entry_is_black(indices[k])) {
            sum[0] += pixels[k].r;
            sum[1] += pixels[k].g;
            sum[2] += pixels[k].b;
            ++merged;
        }
    }
    if (merged == 0) return true;
    unsigned dark = count;  // the entry kept free
    if (black == int(count)) ++dark;
    if (dark > 255) {
        std::fprintf(stderr, "gauge_art: picture 0x%X: no palette entry left for dark colours\n",
                     unsigned(picture.id));
        return false;
    }
    Rgb mean = {uint8_t((sum[0] + merged / 2) / merged), uint8_t((sum[1] + merged / 2) / merged),
                uint8_t((sum[2] + merged / 2) / merged)};
    if (is_black(mean)) mean = {1, 1, 1};
    form.set_entry(dark, mean);
    for (size_t k = 0; k < pixels.size(); ++k)
        if (!is_black(pixels[k]) && form.entry_is_black(indices[k])) indices[k] = uint8_t(dark);
    return true;
}

// 8-bit palette form.  Pictures with at most 256 colours keep them exactly;
// others are quantised.  Either way pure black stays exactly where it was
// drawn and nowhere else, so the see-through areas do not move.  Empty
// after a message.
std::vector<uint8_t> to_palette(const Picture& picture, const std::vector<Rgb>& pixels)
{
    PaletteForm form(pixels.size());
    if (exact_palette(pixels, form)) return std::move(form.bytes);
    const int count = quantise(picture, pixels, form);
    if (count < 0 || !restore_see_through(picture, pixels, unsigned(count), form)) return {};
    return std::move(form.bytes);
}

std::vector<uint8_t> to_rgb(const std::vector<Rgb>& pixels)
{
    std::vector<uint8_t> out(pixels.size() * 3);
    for (size_t k = 0; k < pixels.size(); ++k) {
        out[k * 3 + 0] = pixels[k].r;
        out[k * 3 + 1] = pixels[k].g;
        out[k * 3 + 2] = pixels[k].b;
    }
    return out;
}

void write_png(const Picture& picture, const std::vector<Rgb>& pixels, const std::string& path)
{
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < picture.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < picture.width; ++x) {
            Rgb c = pixels[static_cast<size_t>(y) * picture.width + x];
            row[x] = (uint32_t(c.r) << 16) | (uint32_t(c.g) << 8) | c.b;
        }
    }
    cairo_surface_mark_dirty(surface);
    cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
}

int write_module(const Module& module, const char* output, const char* png_dir)
{
    std::vector<std::vector<uint8_t>> blobs;
    for (const Picture& p : module.pictures) {
        if (p.width <= 0 || p.height <= 0 || (p.depth != 8 && p.depth != 24)) {
            std::fprintf(stderr, "gauge_art: %s: picture 0x%X has a bad size or depth\n",
                         module.name, unsigned(p.id));
            return 1;
        }
        std::vector<Rgb> pixels = draw_picture(p);
        blobs.push_back(p.depth == 8 ? to_palette(p, pixels) : to_rgb(pixels));
        if (blobs.back().empty()) return 1;
        if (png_dir != nullptr) {
            // The picture as the module stores it: after the palette, if any.
            if (p.depth == 8) {
                const uint8_t* palette = blobs.back().data();
                const uint8_t* indices = palette + 256 * 3;
                for (size_t k = 0; k < pixels.size(); ++k)
                    pixels[k] = {palette[indices[k] * 3], palette[indices[k] * 3 + 1], palette[indices[k] * 3 + 2]};
            }
            char name[64];
            std::snprintf(name, sizeof name, "/%s_%04X.png", module.name, unsigned(p.id));
            write_png(p, pixels, std::string(png_dir) + name);
        }
    }

    const size_t head = sizeof(PictureDirectory) + module.pictures.size() * sizeof(PictureEntry);
    size_t total = head;
    for (auto& b : blobs) total += (b.size() + 3) & ~size_t(3);
    std::vector<uint8_t> out(total, 0);
    put32(out, 0, PICTURE_MAGIC);
    put32(out, 4, PICTURE_FORMAT);
    put32(out, 8, uint32_t(module.pictures.size()));
    size_t data_at = head;
    for (size_t i = 0; i < module.pictures.size(); ++i) {
        const Picture& p = module.pictures[i];
        size_t e = sizeof(PictureDirectory) + i * sizeof(PictureEntry);
        put32(out, e + 0, uint32_t(p.id));
        put32(out, e + 4, uint32_t(p.width));
        put32(out, e + 8, uint32_t(p.height));
        put32(out, e + 12, uint32_t(p.depth));
        put32(out, e + 16, uint32_t(data_at));
        put32(out, e + 20, uint32_t(blobs[i].size()));
        std::memcpy(out.data() + data_at, blobs[i].data(), blobs[i].size());
        data_at += (blobs[i].size() + 3) & ~size_t(3);
    }
    FILE* f = std::fopen(output, "wb");
    if (f == nullptr) {
        std::fprintf(stderr, "gauge_art: cannot write %s\n", output);
        return 1;
    }
    bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    ok = (std::fclose(f) == 0) && ok;
    if (!ok) std::fprintf(stderr, "gauge_art: short write to %s\n", output);
    return ok ? 0 : 1;
}

}  // namespace

bool register_module(const Module& module)
{
    registry().push_back(module);
    return true;
}

}  // namespace art

int main(int argc, char** argv)
{
    using namespace art;
    if (argc == 2 && std::strcmp(argv[1], "--list") == 0) {
        std::vector<std::string> names;
        for (const Module& m : registry()) names.emplace_back(m.name);
        std::sort(names.begin(), names.end());
        for (auto& n : names) std::printf("%s\n", n.c_str());
        return 0;
    }
    const char* png_dir = nullptr;
    int first = 1;
    if (argc == 4 && std::strcmp(argv[1], "--png") == 0) {
        png_dir = argv[3];
        first = 2;
    } else if (argc != 3) {
        std::fprintf(stderr, "usage: gauge_art MODULE OUTPUT | --list | --png MODULE DIR\n");
        return 2;
    }
    const char* name = argv[first];
    for (const Module& m : registry()) {
        if (std::strcmp(m.name, name) == 0) {
            if (png_dir != nullptr) {
                std::string scratch = std::string(png_dir) + "/" + name + ".pictures";
                return write_module(m, scratch.c_str(), png_dir);
            }
            return write_module(m, argv[first + 1], nullptr);
        }
    }
    std::fprintf(stderr, "gauge_art: no artwork registered for module '%s'\n", name);
    return 1;
}
