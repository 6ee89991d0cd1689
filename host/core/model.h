// model.h - the panel host's records: loaded modules, placed gauges, the
// host's working record of each element, variables and key events.
//
// The host core (loader, phases, element engine, mouse routing, scripts)
// writes these; the renderer, the JSON dump and the live server read them.
// Plain records; the functions that work on them live beside them in
// host/core/.
// Fields are only ever added, never renamed: scripts and tools read them
// through the JSON dump.
#pragma once

#include "runtime/gauge.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The runtime header declares these opaque; the host gives them bodies.
struct HostResources;

namespace panel {

// One bitmap resource of a module, decoded to 0xAARRGGBB.  Pure black
// (0, 0, 0) pixels are see-through and stored with alpha 0.
struct Picture {
    int32_t               id     = 0;
    int                   width  = 0;
    int                   height = 0;
    int                   depth  = 0;   // 8 or 24, as stored in the module
    std::vector<uint32_t> argb;         // width * height, rows top to bottom
};

// A module file the host has loaded.
struct Module {
    std::string          name;          // module name, e.g. "corvan_temp1"
    std::string          path;          // file it was loaded from
    void*                handle  = nullptr;   // platform library handle
    const ModuleLinkage* linkage = nullptr;
    ImportTableRecord*   imports = nullptr;
    std::vector<Picture> pictures;      // sorted by id
};

// Finds a picture of a module by resource number; null when missing.
const Picture* find_picture(const Module& module, int32_t id);

}  // namespace panel

// The handle the host passes to a gauge's install routine: the module whose
// pictures element_list_install loads.
struct HostResources {
    panel::Module* module = nullptr;
};

// An element's variable bound to its value in the host's store: the cycle
// reads it there without looking the token up.
struct BoundVar {
    ModuleVar*    var   = nullptr;
    int32_t       token = 0;         // the variable's token when bound; 0: no variable, not refreshed
    const double* value = nullptr;   // null: not in the store, reads 0
};

// The host's working record of one element (ElementHeader::host).
struct HostElement {
    ElementHeader* element  = nullptr;
    HostElement*   parent   = nullptr;
    int            order    = 0;       // depth-first draw order, from 1
    int            depth    = 0;       // 0 for the root
    bool           hidden   = false;   // own or an ancestor's hidden bit, as last seen

    // Its variables in the order a refresh reads them, bound when the gauge
    // is first updated and again whenever a token has been added to the
    // host's store or taken from it since (Host::vars_layout, and the
    // store's size, tell) or a variable's token is no longer the one it was
    // bound with.
    uint32_t bound_count = 0;
    BoundVar bound[3];

    // What the element shows, worked out at the last update.
    double   value    = 0.0;   // needle, icon: the callback's result (or source value)
    double   degrees  = 0.0;   // needle: direction shown now, clockwise from 12 o'clock
    double   target   = 0.0;   // needle: direction the value asks for
    int      picture  = 0;     // icon: picture number, 0..image_count-1
    int32_t  shown    = 0;     // icon: resource number of that picture
    double   x        = 0.0;   // slider, moving image, sprite: x value (held within bounds)
    double   y        = 0.0;   // slider, moving image, sprite: y value
    double   rotation = 0.0;   // sprite: rotation value times its scale
    bool     needle_started = false;  // needle: degrees holds a shown direction

    std::array<char, 64> text{};  // StringElement text buffer (StringElement::text)
};

// The host's working record of one placed gauge (GaugeHeader::host).
struct HostGauge {
    std::string    id;                 // placement id, default the module name
    panel::Module* module    = nullptr;
    GaugeHeader*   header    = nullptr;
    HostResources  resources;          // handle passed to install
    PixSize        size      = {0, 0}; // installed size of the root picture
    bool           declarative = false;  // set up as a version 800 gauge: the host runs its tree
    bool           installed = false;
    bool           plotted   = false;  // whether its last draw drew the tree
    bool           plotted_this_cycle = false;
    // Its elements' records in depth-first draw order, in one array that the
    // cycle walks, and the same records by pointer; both are made when the
    // tree is installed and stay where they are until it is killed.
    std::vector<HostElement>  element_records;
    std::vector<HostElement*> elements;
    // When its elements' variables were bound (HostElement::bound).
    uint64_t       bound_layout = 0;   // the Host::vars_layout they were bound at; 0: not bound
    size_t         bound_size   = 0;   // the store's size then
    MouseRect*     mouse_list = nullptr;
    bool           mouse_registered = false;
    // Panel placement: where the panel shows the gauge and at what size
    // (0 = its own size).  Clicks on the panel map back to background pixels.
    PixPoint       panel_position = {0, 0};
    PixSize        panel_size     = {0, 0};
};

namespace panel {

// One key event as the host received it.
struct KeyEvent {
    uint64_t    cycle = 0;   // cycles run when it arrived
    std::string gauge;       // placement id of the gauge that sent it
    uint32_t    id    = 0;
    uint32_t    value = 0;
};

}  // namespace panel
