// describe.h - what a module's gauges read, show and send, for a panel
// builder: the records behind `panelhost describe` and docs/gauges.md.
//
// A module is described by loading it into a host of its own and placing
// each of its gauges there, as a panel would: the element tree, the mouse
// list and the pictures are read back from what the host installed.  The
// variables a routine gauge's own code reads are those it looks up through
// the host's services during set-up and one update cycle; the events an area
// sends are those it sends when triggered once, with every variable the
// gauge reads set to kProbeValue (100: within every scale, so that a knob
// that stops at a limit still steps).
#pragma once

#include "runtime/elements.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace panel {

constexpr double kProbeValue = 100.0;

struct DescribedVariable {
    int32_t     token = 0;
    std::string channel;      // where it is read: "source", "x", "y", "rotation", "sources[0]", "code"
    std::string role;         // what the token stands for; "" when the host does not know it
};

struct DescribedElement {
    int         order  = 0;   // depth-first draw order, from 1
    int         parent = 0;   // order of the parent, 0 for the root
    std::string kind;         // "StaticImage", "Needle", ...
    int32_t     picture = -1; // resource number, -1 for none (a text element)
    PixPoint    position = {0, 0};
    std::vector<DescribedVariable> variables;
};

struct DescribedEvent {
    uint32_t    number = 0;
    std::string name;         // "" when the host does not know it
};

struct DescribedArea {
    std::string kind;         // "parent" or "child"
    PixBox      box = {0, 0, 0, 0};   // background pixels; 0,0,0,0 on a parent: the whole gauge
    int32_t     cursor  = -1;
    uint32_t    help_id = 0;
    bool        repeat  = false;      // repeats while the button is held
    bool        function = false;     // a mouse function of the gauge's own, not the record's event
    std::vector<DescribedEvent> events;
};

struct DescribedPicture {
    int32_t id = 0;
    int     width = 0, height = 0, depth = 0;
};

struct DescribedGauge {
    std::string name;
    uint32_t    version = 0;
    PixSize     size = {0, 0};        // the background's pixels
    std::vector<DescribedPicture>  pictures;
    std::vector<DescribedElement>  elements;
    std::vector<DescribedVariable> code_variables;   // read by the gauge's own code
    std::vector<DescribedArea>     areas;
};

struct DescribedModule {
    std::string name;
    std::vector<DescribedGauge> gauges;
};

// Describes MODULE from MODULES_DIR.  Returns "" or a one-line reason (the
// module cannot be loaded, or a gauge cannot be placed).
std::string describe_module(const std::string& modules_dir, const std::string& module, DescribedModule& out);

// The module names of every .gau file in MODULES_DIR, sorted.
std::vector<std::string> modules_in(const std::string& modules_dir);

// Text forms: JSON (an array of modules), and Markdown, one section per
// gauge, as docs/gauges.md holds them.
// The title and introduction of docs/gauges.md, before the modules.
void write_description_title(std::ostream& out);
void write_description_json(const std::vector<DescribedModule>& modules, std::ostream& out);
void write_description_markdown(const DescribedModule& m, std::ostream& out);

}  // namespace panel
