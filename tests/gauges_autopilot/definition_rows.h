// definition_rows.h - a declarative gauge's element tree and mouse list as
// the host finds them in the loaded module file, written out one row per
// element and one per mouse record, so that a test can hold them against
// the instrument's own tables row by row.
//
// The module is loaded and not placed: what is read is the definition as the
// module holds it, before the host writes any working field into it.
#pragma once

#include "loaded_module.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace definition_rows {

// Element rows, one per element in drawing order:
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

// Mouse rows, one per record up to and including the end of the list:
//   KIND (x, y, w, h) cursor C help H flags F event E FUNCTION
// KIND is parent, child, end parent or end; FUNCTION "function" or "no function".
inline void mouse_rows(const MouseRect* m, Definition& d)
{
    static const char* const kKinds[] = {"end", "parent", "child", "end parent"};
    for (size_t i = 0; i < 64; ++i, ++m) {
        d.mouse.push_back(format("%s (%d, %d, %d, %d) cursor %d help %u flags 0x%X event %u %s",
                                 m->kind < 4 ? kKinds[m->kind] : "?", m->box.x, m->box.y, m->box.width,
                                 m->box.height, m->cursor, m->help_id, m->mouse_flags, m->event,
                                 m->function != nullptr ? "function" : "no function"));
        if (m->reserved != 0) d.faults.push_back("mouse record " + std::to_string(i + 1) + ": reserved set");
        if (m->kind == MOUSE_END_LIST) return;
    }
    d.faults.push_back("mouse list not ended within 64 records");
}

// The definition of the one gauge of `module`, read from the module file
// the host loads.
inline Definition read(const std::string& module)
{
    Definition d;
    const hostrun::Loaded loaded(module);
    GaugeHeader* header = loaded.gauge();
    if (header == nullptr) {
        ADD_FAILURE() << loaded.error;
        return d;
    }
    std::set<const FailureRecord*> lists;
    walk(header->element_list[0], 0, header, d, lists);
    mouse_rows(header->mouse_list, d);
    return d;
}

// Holds `module`'s definition against the expected rows, row by row.
inline void expect_rows(const std::string& module, const std::vector<std::string>& elements,
                        const std::vector<std::string>& mouse)
{
    SCOPED_TRACE(module);
    const Definition d = read(module);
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

}  // namespace definition_rows
