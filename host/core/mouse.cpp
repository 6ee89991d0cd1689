// Mouse lists: install, register, hit-testing and the held button.
#include "host/core/mouse.h"

#include "host/core/events.h"
#include "host/core/host.h"
#include "host/core/services.h"

#include <string>

namespace panel {

namespace {

// Routes clicks on a gauge's background to the areas of its registered mouse list. A click finds
// the gauge, looks up the area under the point and triggers it at once; if a hold was asked for,
// gauge, point and area go into host.held, from which later cycles trigger the area again. The
// services change mouse_list and mouse_registered, and an area can be hit only while that flag is
// set: install clears it, register sets it.
bool contains(const PixBox& box, PixPoint p, PixSize whole)
{
    PixBox b = box;
    // All four fields must be zero: a box with just a zero width stays empty and holds no point.
    // Child areas get the same treatment as parents.
    if (b.x == 0 && b.y == 0 && b.width == 0 && b.height == 0) b = {0, 0, whole.width, whole.height};
    // Widened to 64 bits so that corner plus width cannot wrap. Far edges are excluded: x 10 with
    // width 5 covers 10 to 14.
    const int64_t x = p.x, y = p.y;
    return x >= b.x && y >= b.y && x < int64_t(b.x) + b.width && y < int64_t(b.y) + b.height;
}

// The placed gauge a mouse-list service names: the one running now when its
// header matches, else any placed gauge with that header.
HostGauge* gauge_of_header(GaugeHeader* header)
{
    const CallContext& call = current_call();
    if (call.host == nullptr || header == nullptr) return nullptr;
    // Several placed gauges may share a header, so the running one is tried before the search in
    // list order.
    if (call.gauge != nullptr && call.gauge->header == header) return call.gauge;
    for (auto& placed : call.host->gauges)
        if (placed->header == header) return placed.get();
    return nullptr;
}

bool is_repeating(const MouseRect& area)
{
    return (area.mouse_flags & MOUSE_FLAG_REPEAT) == MOUSE_FLAG_REPEAT;
}

}  // namespace

const MouseRect* mouse_area_at(const HostGauge& gauge, PixPoint point)
{
    if (!gauge.mouse_registered || gauge.mouse_list == nullptr) return nullptr;
    bool inside_parent = false;
    for (int i = 0; i < kMaxMouseRects; ++i) {
        const MouseRect& r = gauge.mouse_list[i];
        switch (r.kind) {
        case MOUSE_END_LIST:
            return nullptr;
        case MOUSE_PARENT:
            inside_parent = contains(r.box, point, gauge.size);
            break;
        case MOUSE_END_PARENT:
            inside_parent = false;
            break;
        case MOUSE_CHILD:
            // The first child holding the point decides, even if it takes no clicks: the result is
            // then null and later children are not tried.
            if (inside_parent && contains(r.box, point, gauge.size))
                return (r.mouse_flags & MOUSE_FLAG_CLICK) != 0 ? &r : nullptr;
            break;
        default:
            break;
        }
    }
    return nullptr;
}

void trigger_mouse_area(Host& host, HostGauge& gauge, const MouseRect& area, PixPoint point)
{
    // Services called from the area's function find this host and gauge through current_call()
    // until the scope ends.
    CallScope scope(host, &gauge);
    if (area.function != nullptr) {
        PixPoint p = point;
        (void)area.function(&p, area.mouse_flags);
    } else if (area.event != 0) {
        record_key_event(host, &gauge, area.event, 0);
    }
}

void repeat_held_mouse(Host& host)
{
    HeldMouse& held = host.held;
    if (held.gauge == nullptr) return;
    if (held.cycles_left == 0) {
        held = HeldMouse{};
        return;
    }
    // The count drops even when nothing is triggered, so a hold ends on time over a plain area or
    // none.
    --held.cycles_left;
    if (held.area != nullptr && is_repeating(*held.area) && held.gauge->mouse_registered)
        trigger_mouse_area(host, *held.gauge, *held.area, held.point);
    if (held.cycles_left == 0) held = HeldMouse{};
}

std::string click_gauge(Host& host, const std::string& id, int32_t x, int32_t y, uint64_t hold)
{
    HostGauge* gauge = find_gauge(host, id);
    if (gauge == nullptr) return "no gauge placed as " + shown_name(id);
    host.held = HeldMouse{};
    const PixPoint point = {x, y};
    const MouseRect* area = mouse_area_at(*gauge, point);
    if (area != nullptr) trigger_mouse_area(host, *gauge, *area, point);
    // Set after the click's own trigger, so hold 2 on a repeating area that stays registered gives
    // three triggers in all.
    if (hold > 0) host.held = HeldMouse{gauge, point, area, hold};
    return "";
}

void GAUGE_CALL service_mouse_list_install(MouseRect* list, GaugeHeader* header, const PixSize* /*size*/)
{
    HostGauge* gauge = gauge_of_header(header);
    if (gauge == nullptr) return;
    gauge->mouse_list = list;
    gauge->mouse_registered = false;
}

void GAUGE_CALL service_mouse_list_register(MouseRect* list, GaugeHeader* header)
{
    HostGauge* gauge = gauge_of_header(header);
    if (gauge == nullptr || list == nullptr) return;
    gauge->mouse_list = list;
    gauge->mouse_registered = true;
}

void GAUGE_CALL service_mouse_list_unregister(MouseRect* list, GaugeHeader* header)
{
    HostGauge* gauge = gauge_of_header(header);
    // A null list matches whatever is set; a list other than the current one changes nothing.
    if (gauge == nullptr || (list != nullptr && gauge->mouse_list != list)) return;
    gauge->mouse_registered = false;
    gauge->mouse_list = nullptr;
    Host& host = *current_call().host;
    if (host.held.gauge == gauge) host.held = HeldMouse{};   // the button no longer reaches it
}

}  // namespace panel
