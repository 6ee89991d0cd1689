// art.h - how a module's pictures are described to the artwork tool.
//
// Each module's artwork is a list of pictures, each drawn with cairo onto an
// ARGB surface of the picture's size and then stored at its colour depth.
// A gauge's art file registers its list at start-up with ART_MODULE; the
// tool `gauge_art MODULE OUTPUT` writes the module's picture blob.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

namespace art {

struct Picture {
    int32_t id;          // resource number
    int     width;       // pixels
    int     height;      // pixels
    int     depth;       // 8 (palette) or 24
    void  (*draw)(cairo_t* cr, int width, int height);
};

struct Module {
    const char*          name;      // module name, e.g. "corvan_temp1"
    std::vector<Picture> pictures;
};

// Registers a module's pictures; returns true so that it can initialise a
// namespace-scope constant.
bool register_module(const Module& module);

}  // namespace art

#define ART_CONCAT2(a, b) a##b
#define ART_CONCAT(a, b) ART_CONCAT2(a, b)
#define ART_MODULE(...) \
    static const bool ART_CONCAT(art_registered_, __LINE__) = ::art::register_module(__VA_ARGS__)
