/*
 * host_services.h - the table of services the host gives every module.
 *
 * The host writes the address of its HostServices table into the module's
 * ImportTable (entry GAUGE_IMPORT_HOST_SERVICES) before it calls any routine.
 * Gauge code reads that address afresh at every call (host_services(), in
 * gauge.h beside the ImportTable).
 *
 * Layout rule: `size` and `version` lead the table; slots are only ever
 * appended, grouped under the version that added them.  A module that needs
 * a later slot checks `version` (or `size`) first.  Results of services are
 * ignored by every gauge: a failing service shows only as a neutral value.
 */
#ifndef GAUGE_RUNTIME_HOST_SERVICES_H
#define GAUGE_RUNTIME_HOST_SERVICES_H

#include "runtime/elements.h"
#include "runtime/mouse.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define HOST_SERVICES_VERSION 1u

typedef struct HostServices {
    uint32_t size;     /* sizeof(HostServices) as the host was built */
    uint32_t version;  /* HOST_SERVICES_VERSION of the host */

    /* ---- version 1 ---- */

    /* [module] Before reading a stand-alone ModuleVar: on return its value is
     * the variable's current value (also for one never initialised). */
    void    (*lookup_var)(ModuleVar* var);
    /* [module] [install|initialise] Once per stand-alone ModuleVar. */
    void    (*initialize_var)(ModuleVar* var);
    /* [module] Sends a key event to the simulation; the result is unused. */
    int32_t (*trigger_key_event)(uint32_t event, uint32_t value);

    /* [module] [query] */
    void    (*element_list_query)(ElementHeader* root);
    /* [module] [install] First in install: loads the pictures; the root
     * StaticImage then knows its installed size. */
    void    (*element_list_install)(ElementHeader* root, ResourceHandle resources);
    /* [module] [initialise] */
    void    (*element_list_initialize)(ElementHeader* root);
    /* [module] [update] After the gauge's own per-cycle work: refreshes every
     * element's ModuleVars and runs its value callbacks. */
    void    (*element_list_update)(ElementHeader* root);
    /* [module] [generate] */
    void    (*element_list_generate)(ElementHeader* root, uint32_t phase);
    /* [module] [draw] Plots the tree. */
    void    (*element_list_plot)(ElementHeader* root);
    /* [module] [kill] */
    void    (*element_list_kill)(ElementHeader* root);

    /* [module] [install] After element_list_install, with the installed size
     * of the root picture. */
    void    (*mouse_list_install)(MouseRect* list, struct GaugeHeader* gauge, const PixSize* size);
    /* [module] [install] Right after mouse_list_install: clicks now arrive. */
    void    (*mouse_list_register)(MouseRect* list, struct GaugeHeader* gauge);
    /* [module] [kill] Before or after element_list_kill: no further clicks. */
    void    (*mouse_list_unregister)(MouseRect* list, struct GaugeHeader* gauge);
} HostServices;

#ifdef __cplusplus
}
#endif

#endif /* GAUGE_RUNTIME_HOST_SERVICES_H */
