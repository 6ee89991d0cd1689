// element_rows.h - a gauge's element tree and mouse list written out as the
// plain values of definition table rows, and the checks that hold them
// against the rows a test expects: one reader for every definition test.
//
// Two ways in:
//   * a gauge as the host installed it (placed): its elements in the host's
//     drawing order, with what the host worked out (the directions of
//     calibration points) -- Row and expect_rows(HostGauge);
//   * a declarative gauge's definition as the module file holds it, loaded
//     and not placed, before the host writes any working field into it --
//     expect_definition(module), which also reports what no row shows (host
//     fields set, failure lists shared or missing).
// Mouse lists are read as text rows (mouse_rows) either way.
#pragma once

#include "host/core/host.h"
#include "runtime/gauge.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <set>
#include <string>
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


// ------------------------------------------------------- installed elements

struct Calibration {
    double   value;
    PixPoint point;
    double   clock_degrees;   // as the host works it out, to 0.05 degrees
};

// One expected element of an installed tree.
struct Row {
    int                      order;      // drawing order, from 1
    int                      parent;     // order of the parent, 0 for the root
    ElementKind              kind;
    int32_t                  image;
    PixPoint                 position, offset;
    uint32_t                 image_flags;
    std::vector<Failure>     failures;   // before the end record
    std::vector<int32_t>     tokens;     // source of each channel
    std::vector<bool>        callbacks;  // whether each channel has a callback
    std::vector<double>      settings;   // the kind's, in the order settings_of gives them
    std::vector<Calibration> table = {};       // Needle: its nonlinearity table
    const char*              font  = nullptr;  // StringElement
};

// Holds the installed gauge's elements against `expected`, row by row.
inline void expect_rows(const HostGauge& gauge, const std::vector<Row>& expected)
{
    ASSERT_EQ(gauge.elements.size(), expected.size()) << "elements";
    for (const Row& row : expected) {
        SCOPED_TRACE("element " + std::to_string(row.order));
        const HostElement& rec = *gauge.elements[size_t(row.order - 1)];
        const ElementHeader& e = *rec.element;
        EXPECT_EQ(rec.parent != nullptr ? rec.parent->order : 0, row.parent);
        EXPECT_EQ(e.kind, uint32_t(row.kind));
        EXPECT_EQ(e.image, row.image);
        EXPECT_EQ(xy(e.position), xy(row.position));
        EXPECT_EQ(xy(e.offset), xy(row.offset));
        EXPECT_EQ(e.image_flags, row.image_flags);
        EXPECT_EQ(failures_of(e), row.failures);
        const Settings s = settings_of(e);
        EXPECT_EQ(s.tokens, row.tokens);
        EXPECT_EQ(s.callbacks, row.callbacks);
        EXPECT_EQ(s.settings, row.settings);
        if (row.kind == ELEMENT_STRING) {
            EXPECT_STREQ(reinterpret_cast<const StringElement&>(e).font, row.font);
        }
        if (row.kind != ELEMENT_NEEDLE) continue;

        const auto& needle = reinterpret_cast<const Needle&>(e);
        ASSERT_EQ(needle.nonlinearity_count, row.table.size());
        ASSERT_EQ(needle.nonlinearity == nullptr, row.table.empty());
        for (size_t k = 0; k < row.table.size(); ++k) {
            SCOPED_TRACE("table entry " + std::to_string(k + 1));
            EXPECT_EQ(needle.nonlinearity[k].value, row.table[k].value);
            EXPECT_EQ(xy(needle.nonlinearity[k].point), xy(row.table[k].point));
            EXPECT_NEAR(needle.nonlinearity[k].degrees, row.table[k].clock_degrees, 0.05);
        }
    }
}


// -------------------------------------------------- declarative definitions

// Element rows of a declarative definition, one per element in drawing order:
//   ORDER under PARENT KIND IMAGE (position) (offset) flags FLAGS | kind's settings
// with the kind's settings
//   Needle         token T CALLBACK max M | value (point), ...
//   Icon           token T CALLBACK switch_mode S image_count C
//   StringElement  sources T1 T2 T3 CALLBACK box W x H colours F B H font "F" W charset C settings A B
// where CALLBACK is "source-value" for a callback that returns the source's
// value, "own callback" for any other and "no callback".
struct Definition {
    std::vector<std::string> elements;
    std::vector<std::string> mouse;    // mouse rows, the end of the list included
    std::vector<std::string> faults;   // what no row shows: host fields set, shared or missing failure lists
};

inline std::string format(const char* fmt, auto... args)
{
    char text[256];
    std::snprintf(text, sizeof text, fmt, args...);
    return text;
}

inline std::string point(PixPoint p) { return format("(%d, %d)", p.x, p.y); }

// What a value callback does with its element's source: the test writes a
// probe value into the source and calls the callback.
inline std::string callback_of(ElementValueFn callback, ElementHeader* element, ModuleVar& source)
{
    if (callback == nullptr) return "no callback";
    const ModuleVar kept = source;
    source.value = 1234.5;
    const double shown = callback(element);
    source = kept;
    return shown == 1234.5 ? "source-value" : "own callback";
}

inline void check_module_var(const ModuleVar& v, const std::string& where, std::vector<std::string>& faults)
{
    if (v.host_reference != 0 || v.host_type != 0 || v.value != 0.0 || v.previous_value != 0.0)
        faults.push_back(where + ": host fields of a variable are set");
}

inline void walk(ElementHeader* e, int parent, const GaugeHeader* gauge, Definition& d,
                 std::set<const FailureRecord*>& lists)
{
    const int order = int(d.elements.size()) + 1;
    const std::string where = "element " + std::to_string(order);
    static const char* const kKinds[] = {"StaticImage", "Needle", "StringElement", "Slider",
                                         "Icon", "MovingImage", "Sprite"};
    std::string row = format("%d under %d %s 0x%X %s %s flags 0x%X", order, parent,
                             e->kind < 7 ? kKinds[e->kind] : "?", static_cast<unsigned>(e->image),
                             point(e->position).c_str(), point(e->offset).c_str(), e->image_flags);

    if (e->failures == nullptr || e->failures[0].key != 0 || e->failures[0].action != 0 ||
        e->failures[0].reserved != 0)
        d.faults.push_back(where + ": failure list is not the empty list");
    else if (!lists.insert(e->failures).second)
        d.faults.push_back(where + ": failure list shared with another element");
    if (e->previous_position.x != 0 || e->previous_position.y != 0 || e->previous_element != nullptr ||
        e->special_flags != 0 || e->reserved != 0 || e->host != nullptr)
        d.faults.push_back(where + ": host fields of the element are set");
    if (e->gauge != gauge) d.faults.push_back(where + ": names another gauge");

    switch (e->kind) {
    case ELEMENT_NEEDLE: {
        auto* n = reinterpret_cast<Needle*>(e);
        check_module_var(n->source, where, d.faults);
        row += format(" | token %d %s max %d |", n->source.token,
                      callback_of(n->callback.element, e, n->source).c_str(), n->max_degrees_per_tick);
        for (uint32_t i = 0; i < n->nonlinearity_count; ++i) {
            const NonlinearityEntry& t = n->nonlinearity[i];
            row += format("%s %g %s", i == 0 ? "" : ",", t.value, point(t.point).c_str());
            if (t.degrees != 0.0) d.faults.push_back(where + ": table degrees set in the definition");
        }
        break;
    }
    case ELEMENT_ICON: {
        auto* icon = reinterpret_cast<Icon*>(e);
        check_module_var(icon->source, where, d.faults);
        row += format(" | token %d %s switch_mode %u image_count %u", icon->source.token,
                      callback_of(icon->callback.element, e, icon->source).c_str(), icon->switch_mode,
                      icon->image_count);
        break;
    }
    case ELEMENT_STRING: {
        auto* s = reinterpret_cast<StringElement*>(e);
        for (const ModuleVar& v : s->sources) check_module_var(v, where, d.faults);
        row += format(" | sources %d %d %d %s box %d x %d colours 0x%X 0x%X 0x%X", s->sources[0].token,
                      s->sources[1].token, s->sources[2].token,
                      s->callback.element == nullptr ? "no callback" : "own callback", s->box.width,
                      s->box.height, s->fore_colour, s->back_colour, s->highlight_colour);
        row += format(" font \"%s\" %d charset %u settings %d %d", s->font != nullptr ? s->font : "",
                      s->font_weight, s->font_charset, s->text_settings[0], s->text_settings[1]);
        if (s->text != nullptr || s->text_size != 0)
            d.faults.push_back(where + ": text buffer set in the definition");
        break;
    }
    case ELEMENT_STATIC_IMAGE: {
        auto* image = reinterpret_cast<StaticImage*>(e);
        if (image->installed_size.width != 0 || image->installed_size.height != 0)
            d.faults.push_back(where + ": installed size set in the definition");
        break;
    }
    default:
        break;
    }
    d.elements.push_back(row);
    if (e->children != nullptr)
        for (ElementHeader* const* c = e->children; *c != nullptr; ++c) walk(*c, order, gauge, d, lists);
}

// ------------------------------------------------------------- mouse lists

// Mouse rows, one per record up to and including the end of the list:
//   KIND (x, y, w, h) cursor C help H flags F event E FUNCTION
// KIND is parent, child, end parent or end; FUNCTION "function" or "no function".
inline void mouse_rows(const MouseRect* m, std::vector<std::string>& rows, std::vector<std::string>& faults)
{
    static const char* const kKinds[] = {"end", "parent", "child", "end parent"};
    for (size_t i = 0; i < 64; ++i, ++m) {
        rows.push_back(format("%s (%d, %d, %d, %d) cursor %d help %u flags 0x%X event %u %s",
                                 m->kind < 4 ? kKinds[m->kind] : "?", m->box.x, m->box.y, m->box.width,
                                 m->box.height, m->cursor, m->help_id, m->mouse_flags, m->event,
                                 m->function != nullptr ? "function" : "no function"));
        if (m->reserved != 0) faults.push_back("mouse record " + std::to_string(i + 1) + ": reserved set");
        if (m->kind == MOUSE_END_LIST) return;
    }
    faults.push_back("mouse list not ended within 64 records");
}

// The mouse list as text rows, for a test to compare with its expected rows;
// a record whose reserved word is set, or a list without an end, fails.
inline std::vector<std::string> mouse_rows(const MouseRect* list)
{
    std::vector<std::string> rows, faults;
    mouse_rows(list, rows, faults);
    EXPECT_EQ(faults, std::vector<std::string>{});
    return rows;
}

// The definition of the one gauge of `module`, read from the module file
// as the host loads it from the modules folder `modules_dir`.
inline Definition read_definition(const std::string& module, const std::string& modules_dir)
{
    Definition d;
    panel::Host host;
    host.modules_dir = modules_dir;
    if (const std::string error = panel::load_module(host, module); !error.empty()) {
        ADD_FAILURE() << error;
        return d;
    }
    GaugeHeader* header = host.modules.front()->linkage->gauges[0];
    std::set<const FailureRecord*> lists;
    walk(header->element_list[0], 0, header, d, lists);
    mouse_rows(header->mouse_list, d.mouse, d.faults);
    return d;
}

// Holds `module`'s definition against the expected rows, row by row.
inline void expect_definition(const std::string& module, const std::vector<std::string>& elements,
                              const std::vector<std::string>& mouse,
                              const std::string& modules_dir = PANEL_MODULES_DIR)
{
    SCOPED_TRACE(module);
    const Definition d = read_definition(module, modules_dir);
    EXPECT_EQ(d.faults, std::vector<std::string>{});
    ASSERT_EQ(d.elements.size(), elements.size()) << "elements";
    for (size_t i = 0; i < elements.size(); ++i) EXPECT_EQ(d.elements[i], elements[i]);
    ASSERT_EQ(d.mouse.size(), mouse.size()) << "mouse records";
    for (size_t i = 0; i < mouse.size(); ++i) EXPECT_EQ(d.mouse[i], mouse[i]) << "mouse record " << i + 1;
}

// The framing records of every mouse list.
inline const std::string kParentBegins = "parent (0, 0, 0, 0) cursor -1 help 0 flags 0x0 event 0 no function";
inline const std::string kParentEnds   = "end parent (0, 0, 0, 0) cursor -1 help 0 flags 0x0 event 0 no function";
inline const std::string kListEnds     = "end (0, 0, 0, 0) cursor -1 help 0 flags 0x0 event 0 no function";

}  // namespace rows
