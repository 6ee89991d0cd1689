/*
 * declarative.h - the runtime the declarative (version 800) gauges are built
 * from: their gauge callback, the source-value callback of their needles and
 * icons, and the key-event mouse function of their clickable areas.
 *
 * Each module carries its own copy (runtime/declarative.cpp); nothing here
 * is shared between modules at run time.
 */
#ifndef GAUGE_RUNTIME_DECLARATIVE_H
#define GAUGE_RUNTIME_DECLARATIVE_H

#include "runtime/gauge.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* GaugeCallback of every declarative gauge.  [host] [panel]
 * GAUGE_SERVICE_SETUP: loads the optional library "GaugeSound" and keeps its
 * handle (empty when it cannot be loaded).  GAUGE_SERVICE_REMOVE: frees it
 * if held and forgets the handle.  Other codes: nothing. */
void declarative_gauge_callback(GaugeHeader* gauge, int32_t service_code, uint32_t extra);

/* Source-value callback of every declarative Needle and Icon.  [host] [update]
 * Returns the element's source value unchanged. */
double source_value(ElementHeader* element);

#ifdef __cplusplus
}

/* Key-event mouse function of a declarative gauge's area: sends `Event` with
 * value 0 through trigger_key_event, ignores the result, returns 0.  Each
 * area gets a function of its own, differing only in the event. */
template <uint32_t Event>
int32_t send_key_event(PixPoint* /*point*/, uint32_t /*mouse_flags*/)
{
    const HostServices* services = host_services();
    if (services != nullptr && services->trigger_key_event != nullptr)
        (void)services->trigger_key_event(Event, 0u);
    return 0;
}
#endif

#endif /* GAUGE_RUNTIME_DECLARATIVE_H */
