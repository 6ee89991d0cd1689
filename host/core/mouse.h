// mouse.h - mouse lists and click routing.
//
// A gauge's MouseRect list is read in order: a parent area (kind 1; box
// (0,0,0,0) is the whole gauge) holds child areas (kind 2) until its end
// (kind 3); kind 0 ends the list.  A click at a background pixel triggers
// the first child area that contains it, inside a parent that contains it,
// provided the area takes clicks (MOUSE_FLAG_CLICK): its function is called,
// or, without one, its key event is sent with value 0.  Areas whose flags
// are MOUSE_FLAG_REPEAT trigger again once per cycle while the button is
// held.
#pragma once

#include "runtime/gauge.h"

#include <cstdint>

struct HostGauge;

namespace panel {

struct Host;

// Records longer than this end a list that lacks its end record.
constexpr int kMaxMouseRects = 1024;

// The area of the gauge's registered list that a click at `point` triggers,
// or null.
const MouseRect* mouse_area_at(const HostGauge& gauge, PixPoint point);

// Triggers an area for the gauge: calls its function, or sends its event.
void trigger_mouse_area(Host& host, HostGauge& gauge, const MouseRect& area, PixPoint point);

// The held button's repeating area triggers again (start of a cycle).
void repeat_held_mouse(Host& host);

// The mouse-list services, for the gauge whose routine runs now.
void service_mouse_list_install(MouseRect* list, GaugeHeader* gauge, const PixSize* size);
void service_mouse_list_register(MouseRect* list, GaugeHeader* gauge);
void service_mouse_list_unregister(MouseRect* list, GaugeHeader* gauge);

}  // namespace panel
