// element_rows.h - an installed element read back as the plain values of a
// definition table row, for tests that compare a module's element tree with
// the table it was written from.
#pragma once

#include "runtime/gauge.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>
#include <vector>

namespace rows {

struct Failure {
    int32_t key, action;
    bool operator==(const Failure&) const = default;
};
inline void PrintTo(const Failure& f, std::ostream* os) { *os << "(" << f.key << ", " << f.action << ")"; }

// The channels of an element and the settings of its kind:
//   Needle        max degrees per tick, reference point x, y
//   Icon          switch mode, image count
//   Slider        x scale, y scale
//   MovingImage   x min, x max, y min, y max
//   Sprite        x, y and rotation scales, texture scale x, y, texture point x, y
//   StringElement box width, height, fore, back and highlight colours,
//                 font weight, character set, the two text settings
struct Settings {
    std::vector<int32_t> tokens;     // source of each channel
    std::vector<bool>    callbacks;  // whether each channel has a callback (routine form)
    std::vector<double>  settings;
};

inline Settings settings_of(const ElementHeader& e)
{
    switch (e.kind) {
    case ELEMENT_NEEDLE: {
        const auto& n = reinterpret_cast<const Needle&>(e);
        return {{n.source.token}, {n.callback.var != nullptr},
                {double(n.max_degrees_per_tick), double(n.reference_point.x), double(n.reference_point.y)}};
    }
    case ELEMENT_ICON: {
        const auto& i = reinterpret_cast<const Icon&>(e);
        return {{i.source.token}, {i.callback.var != nullptr}, {double(i.switch_mode), double(i.image_count)}};
    }
    case ELEMENT_SLIDER: {
        const auto& s = reinterpret_cast<const Slider&>(e);
        return {{s.x_source.token, s.y_source.token},
                {s.x_callback.var != nullptr, s.y_callback.var != nullptr},
                {s.x_scale, s.y_scale}};
    }
    case ELEMENT_MOVING_IMAGE: {
        const auto& m = reinterpret_cast<const MovingImage&>(e);
        return {{m.x_source.token, m.y_source.token},
                {m.x_callback.var != nullptr, m.y_callback.var != nullptr},
                {m.x_min, m.x_max, m.y_min, m.y_max}};
    }
    case ELEMENT_SPRITE: {
        const auto& s = reinterpret_cast<const Sprite&>(e);
        return {{s.x_source.token, s.y_source.token, s.rotation_source.token},
                {s.x_callback.var != nullptr, s.y_callback.var != nullptr, s.rotation_callback.var != nullptr},
                {s.x_scale, s.y_scale, s.rotation_scale, s.texture_scale[0], s.texture_scale[1],
                 double(s.texture_point[0]), double(s.texture_point[1])}};
    }
    case ELEMENT_STRING: {
        const auto& s = reinterpret_cast<const StringElement&>(e);
        return {{s.sources[0].token, s.sources[1].token, s.sources[2].token},
                {s.callback.value != nullptr},
                {double(s.box.width), double(s.box.height), double(s.fore_colour), double(s.back_colour),
                 double(s.highlight_colour), double(s.font_weight), double(s.font_charset),
                 double(s.text_settings[0]), double(s.text_settings[1])}};
    }
    default:
        return {};
    }
}

// The element's failure records before the end record; each reserved word 0.
inline std::vector<Failure> failures_of(const ElementHeader& e)
{
    std::vector<Failure> list;
    for (const FailureRecord* f = e.failures; f != nullptr && f->key != 0 && list.size() < 16; ++f) {
        EXPECT_EQ(f->reserved, 0u);
        list.push_back({f->key, f->action});
    }
    return list;
}

inline std::pair<int32_t, int32_t> xy(PixPoint p) { return {p.x, p.y}; }

}  // namespace rows
