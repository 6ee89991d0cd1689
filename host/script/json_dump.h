// json_dump.h - the host's state as JSON (the `dump` command).
//
//   {"cycle": N, "vars": {"TOKEN": value, ...},
//    "events": [{"cycle", "gauge", "id", "value"}, ...],
//    "gauges": [{"id", "module", "name", "version", "installed", "plotted",
//                "size": [w, h], "elements": [...]}, ...]}
//
// Elements are listed in depth-first draw order, each with "order" (from
// 1), "kind", "image", "image_flags", "hidden", and by kind: Needle
// "value", "degrees", "target"; Icon "value", "picture", "shown";
// StringElement "text"; Slider and MovingImage "x", "y"; Sprite "x", "y",
// "rotation".  Non-finite numbers are the strings "nan", "inf", "-inf".
//
// Field names are a public interface: fields are only ever added.  Other
// features add theirs through a DumpExtension, listed in
// host/script/dump_extensions.cpp.
#pragma once

#include "host/core/host.h"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace panel {

using Json = nlohmann::ordered_json;

// A double as JSON: a number, or "nan", "inf", "-inf".
Json json_number(double value);

// Called after the core fields of each object are filled in; any slot may
// be null.
struct DumpExtension {
    void (*state)(const Host& host, Json& state);
    void (*gauge)(const Host& host, const HostGauge& gauge, Json& object);
    void (*element)(const Host& host, const HostGauge& gauge, const HostElement& element, Json& object);
};

// Every extension of the state, in the order their fields are added
// (host/script/dump_extensions.cpp).
const std::vector<DumpExtension>& dump_extensions();

Json element_json(const Host& host, const HostGauge& gauge, const HostElement& element);
Json gauge_json(const Host& host, const HostGauge& gauge);
Json state_json(const Host& host);

// The state as text, indented, invalid UTF-8 in texts replaced.
std::string dump_state(const Host& host);

}  // namespace panel
