// elements.h - the element engine: the host's working records of a gauge's
// element tree, and what each element shows.
//
// install_elements builds one HostElement per element in depth-first draw
// order, and writes the host's fields into the definitions; update_elements
// refreshes every ModuleVar, runs the value callbacks in the form of the
// gauge's header version and works out what each element shows; plot_elements
// marks the gauge as drawn for this cycle (a renderer draws from the
// records); kill_elements releases the records and clears the host's fields.
// Hidden states are taken at install, at the end of every update and when
// the tree is plotted.
//
// Module code runs inside these calls: the caller has opened the gauge's
// CallScope (services.h).
#pragma once

#include "runtime/gauge.h"

#include <cstddef>
#include <cstdint>

struct HostGauge;

namespace panel {

struct Host;
struct Module;

// "StaticImage", "Needle", ...; "unknown" for a kind the host has no record of.
const char* element_kind_name(uint32_t kind);

// Trees deeper or larger than this are cut off at install (a damaged tree
// that loops back on itself must not hang the host).
constexpr int kMaxElementDepth = 32;
constexpr int kMaxElements     = 4096;

// Builds the records of `root`'s tree for `gauge`, replacing any it had.
// Sets ElementHeader::host and ::gauge, gives each StringElement its text
// buffer, sets each StaticImage's installed size from the module's picture
// (the root's is gauge.size), and computes every calibration entry's direction as
// seen from its needle's pivot.
void install_elements(HostGauge& gauge, ElementHeader* root, const Module* module);

// The element's ModuleVars, in the order a refresh reads them; at most 3.
size_t element_vars(ElementHeader* element, ModuleVar** out);

// One refresh of the tree: variables, callbacks, what each element shows,
// and the hidden states as they stand at its end.  Allocates nothing.
void update_elements(const Host& host, HostGauge& gauge);

// The same refresh without taking the hidden states: for a tree that is
// plotted later in the same cycle with nothing reading them in between (a
// version 800 gauge's, which the host plots after the gauge's draw code
// whatever that code does), since plotting takes them again.
void refresh_elements(const Host& host, HostGauge& gauge);

// The tree is drawn this cycle: hidden states are taken as they stand now,
// and every element's position becomes its previous position.
void plot_elements(HostGauge& gauge);

// Releases the records and clears the host's fields in the definitions.
void kill_elements(HostGauge& gauge);

// The element-list services, for the gauge whose routine runs now.
void GAUGE_CALL service_element_list_query(ElementHeader* root);
void GAUGE_CALL service_element_list_install(ElementHeader* root, ResourceHandle resources);
void GAUGE_CALL service_element_list_initialize(ElementHeader* root);
void GAUGE_CALL service_element_list_update(ElementHeader* root);
void GAUGE_CALL service_element_list_generate(ElementHeader* root, uint32_t phase);
void GAUGE_CALL service_element_list_plot(ElementHeader* root);
void GAUGE_CALL service_element_list_kill(ElementHeader* root);

}  // namespace panel
