/*
 * routine.h - forwarding of a routine (version 610) gauge's seven routines
 * to the host's element-list and mouse-list services.
 *
 * A routine gauge writes its seven routines itself: its own work first, then
 * one of the calls below.  Each call reads the root element from the gauge
 * header afresh (the first entry of its element list; nothing after it is
 * read) and the services table from the ImportTable afresh, and does nothing
 * when the host has not filled a table or a slot.  Results are ignored.
 *
 *   query       forward_query(header)
 *   install     forward_install(header, resources, mouse_list or nullptr)
 *   initialise  forward_initialize(header)
 *   update      forward_update(header)
 *   generate    forward_generate(header, phase)
 *   draw        forward_draw(header)
 *   kill        forward_kill_tree(header) and forward_unregister_mouse(header,
 *               list), in the order the gauge needs
 *
 * All calls are [module], made from the routine of the same phase, [panel].
 *
 * A gauge whose own work all comes before the forwarding (a step before
 * element_list_initialize, a step before element_list_update, nothing in
 * the other routines) takes its seven routines and its header from
 * routine::Routines below instead of writing them out.  A gauge that also
 * works around the forwarding of install, draw or kill writes those three
 * itself, calling the Routines' own for the forwarding part, and names them
 * in its header with routine::header_with.
 */
#ifndef GAUGE_RUNTIME_ROUTINE_H
#define GAUGE_RUNTIME_ROUTINE_H

#include "runtime/gauge.h"

#ifdef __cplusplus

namespace routine {

/* The gauge's root element: the first entry of its element list, or null. */
inline ElementHeader* root_element(const GaugeHeader& header)
{
    return header.element_list != nullptr ? header.element_list[0] : nullptr;
}

/* query: element_list_query(root). */
inline void forward_query(const GaugeHeader& header)
{
    const HostServices* services = host_services();
    if (services != nullptr && services->element_list_query != nullptr)
        services->element_list_query(root_element(header));
}

/* install: element_list_install(root, resources); then, when the gauge has a
 * mouse list, mouse_list_install with the installed size of the root picture
 * and mouse_list_register. */
inline void forward_install(GaugeHeader& header, ResourceHandle resources, MouseRect* mouse_list)
{
    const HostServices* services = host_services();
    if (services == nullptr) return;
    ElementHeader* element = root_element(header);
    if (services->element_list_install != nullptr)
        services->element_list_install(element, resources);
    if (mouse_list == nullptr) return;
    PixSize size = {0, 0};
    if (element != nullptr && element->kind == ELEMENT_STATIC_IMAGE)
        size = reinterpret_cast<StaticImage*>(element)->installed_size;
    if (services->mouse_list_install != nullptr)
        services->mouse_list_install(mouse_list, &header, &size);
    if (services->mouse_list_register != nullptr)
        services->mouse_list_register(mouse_list, &header);
}

/* initialise: element_list_initialize(root). */
inline void forward_initialize(const GaugeHeader& header)
{
    const HostServices* services = host_services();
    if (services != nullptr && services->element_list_initialize != nullptr)
        services->element_list_initialize(root_element(header));
}

/* update: element_list_update(root), after the gauge's own per-cycle work. */
inline void forward_update(const GaugeHeader& header)
{
    const HostServices* services = host_services();
    if (services != nullptr && services->element_list_update != nullptr)
        services->element_list_update(root_element(header));
}

/* generate: element_list_generate(root, phase). */
inline void forward_generate(const GaugeHeader& header, uint32_t phase)
{
    const HostServices* services = host_services();
    if (services != nullptr && services->element_list_generate != nullptr)
        services->element_list_generate(root_element(header), phase);
}

/* draw: element_list_plot(root). */
inline void forward_draw(const GaugeHeader& header)
{
    const HostServices* services = host_services();
    if (services != nullptr && services->element_list_plot != nullptr)
        services->element_list_plot(root_element(header));
}

/* kill, tree half: element_list_kill(root). */
inline void forward_kill_tree(const GaugeHeader& header)
{
    const HostServices* services = host_services();
    if (services != nullptr && services->element_list_kill != nullptr)
        services->element_list_kill(root_element(header));
}

/* kill, mouse half: mouse_list_unregister(list, header). */
inline void forward_unregister_mouse(GaugeHeader& header, MouseRect* mouse_list)
{
    const HostServices* services = host_services();
    if (services != nullptr && services->mouse_list_unregister != nullptr && mouse_list != nullptr)
        services->mouse_list_unregister(mouse_list, &header);
}

/* A stand-alone ModuleVar refreshed with lookup_var; its value stays as it
 * was when the host offers no service. */
inline void lookup(ModuleVar& var)
{
    const HostServices* services = host_services();
    if (services != nullptr && services->lookup_var != nullptr) services->lookup_var(&var);
}

/* A stand-alone ModuleVar bound once with initialize_var. */
inline void initialize(ModuleVar& var)
{
    const HostServices* services = host_services();
    if (services != nullptr && services->initialize_var != nullptr) services->initialize_var(&var);
}

/* Sends a key event; the result is ignored. */
inline void send_event(uint32_t event, uint32_t value)
{
    const HostServices* services = host_services();
    if (services != nullptr && services->trigger_key_event != nullptr)
        (void)services->trigger_key_event(event, value);
}

/* The two orders in which a kill routine may end its gauge. */
enum class KillOrder {
    tree_first,        /* element_list_kill, then mouse_list_unregister */
    mouse_list_first,  /* mouse_list_unregister, then element_list_kill */
};

/* The seven routines of the gauge whose header is `Header`, with the mouse
 * list `MouseList` (nullptr: none), ending in `Kill` order.  `Initialize`
 * and `Update` are the gauge's own steps (nullptr: none); each runs before
 * its routine forwards, so that the callbacks run by element_list_update
 * see what the update step prepared in the same cycle.  [host] [panel]
 *
 *   extern GaugeHeader gauge_header;
 *   using Routines = routine::Routines<gauge_header, mouse_list,
 *                                      routine::KillOrder::tree_first, nullptr, own_update>;
 *   GaugeHeader gauge_header = Routines::header("GAUGE NAME", element_list, 100);  */
template <GaugeHeader& Header, MouseRect* MouseList, KillOrder Kill, GaugeRoutine Initialize = nullptr,
          GaugeRoutine Update = nullptr>
struct Routines {
    static void query() { forward_query(Header); }
    static void install(ResourceHandle resources) { forward_install(Header, resources, MouseList); }
    static void initialize()
    {
        if constexpr (Initialize != nullptr) Initialize();
        forward_initialize(Header);
    }
    static void update()
    {
        if constexpr (Update != nullptr) Update();
        forward_update(Header);
    }
    static void generate(uint32_t phase) { forward_generate(Header, phase); }
    static void draw() { forward_draw(Header); }
    static void kill()
    {
        if constexpr (Kill == KillOrder::tree_first) {
            forward_kill_tree(Header);
            forward_unregister_mouse(Header, MouseList);
        } else {
            forward_unregister_mouse(Header, MouseList);
            forward_kill_tree(Header);
        }
    }

    /* The version 610 header naming these routines: gauge name, element list
     * (its first entry the root), default width in millimetres; default
     * height, mouse list, gauge callback and the host's fields 0. */
    static constexpr GaugeHeader header(const char* gauge_name, ElementHeader* const* element_list,
                                        uint32_t default_width)
    {
        return GaugeHeader{GAUGE_HEADER_VERSION_ROUTINE, gauge_name, element_list,
                           query, install, initialize, update, generate, draw, kill,
                           /* reserved */ 0, default_width, /* default height */ 0,
                           /* host */ nullptr, /* mouse list */ nullptr, /* callback */ nullptr};
    }
};

/* The version 610 header of Forward's routines (a routine::Routines), with
 * the gauge's own install, draw and kill in their places; these call
 * Forward's for the forwarding part, so that the order of the host services
 * stays the runtime's:
 *   constinit GaugeHeader gauge_header = routine::header_with<Forward>(
 *       "GAUGE NAME", element_list, 100, own_install, own_draw, own_kill);  */
template <typename Forward>
constexpr GaugeHeader header_with(const char* gauge_name, ElementHeader* const* element_list,
                                  uint32_t default_width, InstallRoutine install, GaugeRoutine draw,
                                  GaugeRoutine kill)
{
    GaugeHeader header = Forward::header(gauge_name, element_list, default_width);
    header.install = install;
    header.draw    = draw;
    header.kill    = kill;
    return header;
}

}  // namespace routine

#endif /* __cplusplus */

#endif /* GAUGE_RUNTIME_ROUTINE_H */
