// tables.h - the shapes of gauge tables, as plain records.
//
// A gauge's definition is a set of tables in its own source file; the rows
// that recur from gauge to gauge (the header of a declarative gauge, the
// framing records of a mouse list, the pair of raise/lower click spots, the
// end of a failure list, a calibration table copied into the host's working
// form, a dial with its needles, a panel of icons, the element rows of a
// routine gauge) are written once here so that no gauge copies them.
// Everything is constexpr and every record built with it is
// constant-initialised (constinit): using a helper costs nothing at run
// time and leaves the gauge's data as plain module data.
#pragma once

#include "runtime/gauge.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tables {

// ------------------------------------------------------------ failure lists

// The end record of a failure list.  An empty list is this record alone:
//   const FailureRecord dial_failures[] = {tables::kFailureListEnd};
// Every element of a declarative gauge holds a list of its own.
constexpr FailureRecord kFailureListEnd = {0, 0, 0};

// ------------------------------------------------------------- mouse lists

// The framing records of every mouse list: one parent area over the whole
// gauge without a cursor, its end, and the end of the list.  A gauge without
// clickable areas has these three alone; child areas go between the first
// and the second.
constexpr MouseRect kMouseParentBegin = {MOUSE_PARENT,     {0, 0, 0, 0}, MOUSE_CURSOR_NONE, 0, 0, 0, nullptr, 0};
constexpr MouseRect kMouseParentEnd   = {MOUSE_END_PARENT, {0, 0, 0, 0}, MOUSE_CURSOR_NONE, 0, 0, 0, nullptr, 0};
constexpr MouseRect kMouseListEnd     = {MOUSE_END_LIST,   {0, 0, 0, 0}, MOUSE_CURSOR_NONE, 0, 0, 0, nullptr, 0};

// A child area that calls `function` when one of `mouse_flags` triggers it;
// no help text and no key event of its own.
constexpr MouseRect mouse_area(PixBox box, int32_t cursor, uint32_t mouse_flags, MouseFn function)
{
    return MouseRect{MOUSE_CHILD, box, cursor, 0, mouse_flags, 0, function, 0};
}

// A whole mouse list: the framing records around `areas`, in their order.
// Without areas the gauge is not clickable.
//   constinit auto mouse_list = tables::mouse_list(tables::kLowerSpot, tables::kUpperSpot);
template <std::same_as<MouseRect>... Areas>
constexpr std::array<MouseRect, sizeof...(Areas) + 3> mouse_list(const Areas&... areas)
{
    return {kMouseParentBegin, areas..., kMouseParentEnd, kMouseListEnd};
}

// Key events of the raise/lower click spots.
constexpr uint32_t kEventSpotDecrease = 65895;  // 0x10167
constexpr uint32_t kEventSpotIncrease = 65894;  // 0x10166

// The pair of invisible click spots on the right of the dial that the engine
// rpm gauges and the vertical speed indicator carry: the lower one lowers,
// the upper one raises, both repeating while the button is held.  In this
// order in the mouse list (lower spot first).
constexpr MouseRect kLowerSpot = mouse_area({120, 80, 15, 20}, MOUSE_CURSOR_DOWN, MOUSE_FLAG_REPEAT,
                                            send_key_event<kEventSpotDecrease>);
constexpr MouseRect kUpperSpot = mouse_area({119, 43, 18, 22}, MOUSE_CURSOR_UP, MOUSE_FLAG_REPEAT,
                                            send_key_event<kEventSpotIncrease>);

// ------------------------------------------------------ calibration tables

// One calibration point of a needle as a gauge's data header writes it: the
// variable value and the background pixel the needle points at.  The module
// and its artwork read the same rows.
struct CalibrationPoint {
    double   value;
    PixPoint point;
};

// The host's working form of a calibration table (its `degrees` fields are
// the host's), built from a gauge's constant rows:
//   std::array<NonlinearityEntry, 3> main_table = tables::nonlinearity(kMainTable);
template <size_t N>
constexpr std::array<NonlinearityEntry, N> nonlinearity(const CalibrationPoint (&rows)[N])
{
    std::array<NonlinearityEntry, N> entries{};
    for (size_t i = 0; i < N; ++i) entries[i] = NonlinearityEntry{rows[i].point, rows[i].value, 0.0};
    return entries;
}

// ----------------------------------------------------------- element trees

// Every declarative tree is a chain: the background picture at (0, 0) as
// its root, then elements each of which is the only child of the one
// before.  Every element has offset (0, 0) unless its row gives one, an
// empty failure list of its own, and the source-value callback where it
// shows a variable.  A tree is module data the host writes into; its
// definition names its own address so that each element can name the next
// one, and the gauge's element list names its root (root_element()).

// The background, element 1: its picture at (0, 0), offset (0, 0).
struct BackgroundRow {
    int32_t  image;
    uint32_t image_flags;  // ImageFlags word
};

// One needle as a gauge's element table lists it.
struct NeedleRow {
    int32_t                           image;
    PixPoint                          position;              // pivot on the background
    PixPoint                          offset;                // pivot in the needle picture
    int32_t                           token;                 // source variable
    std::span<const CalibrationPoint> table;                 // calibration, in rising value
    int32_t                           max_degrees_per_tick;  // 0: no limit
    uint32_t                          image_flags;           // ImageFlags word
};

// One icon as a gauge's element table lists it.  Picture k of the icon is
// resource `image` + k.
struct IconRow {
    int32_t  image;        // picture 0
    PixPoint position;     // top-left corner, background pixels
    int32_t  token;        // source variable
    uint32_t image_count;  // pictures, numbered from 0
    uint32_t image_flags;  // ImageFlags word
};

namespace detail {

constexpr ElementHeader element(ElementKind kind, int32_t image, PixPoint position, PixPoint offset,
                                ElementHeader* const* children, const FailureRecord* failures,
                                uint32_t image_flags, GaugeHeader* gauge)
{
    // The settings in the order the record holds them; the host's working
    // fields after `gauge` stay zero.
    return ElementHeader{kind, image, position, offset, children, failures, image_flags, gauge};
}

constexpr StaticImage background(const BackgroundRow& row, ElementHeader* const* children,
                                 const FailureRecord* failures, GaugeHeader* gauge)
{
    return StaticImage{.header = element(ELEMENT_STATIC_IMAGE, row.image, {0, 0}, {0, 0}, children, failures,
                                         row.image_flags, gauge)};
}

constexpr Needle needle(const NeedleRow& row, ElementHeader* const* children, const FailureRecord* failures,
                        NonlinearityEntry* table, GaugeHeader* gauge)
{
    return Needle{.header               = element(ELEMENT_NEEDLE, row.image, row.position, row.offset, children,
                                                  failures, row.image_flags, gauge),
                  .source               = {.token = row.token},
                  .callback             = {.element = source_value},
                  .nonlinearity         = table,
                  .nonlinearity_count   = static_cast<uint32_t>(row.table.size()),
                  .max_degrees_per_tick = row.max_degrees_per_tick};
}

constexpr Icon icon(const IconRow& row, ElementHeader* const* children, const FailureRecord* failures,
                    GaugeHeader* gauge)
{
    return Icon{.header      = element(ELEMENT_ICON, row.image, row.position, {0, 0}, children, failures,
                                       row.image_flags, gauge),
                .source      = {.token = row.token},
                .callback    = {.element = source_value},
                .switch_mode = 3,
                .image_count = row.image_count};
}

}  // namespace detail

// A dial: the background, then one needle per row, each the only child of
// the element before.  `Entries` are the sizes of the needles' calibration
// tables, in row order; the tables' working copies (whose directions the
// host fills in) live in the dial.
template <size_t... Entries>
struct NeedleDial {
    static constexpr size_t kNeedles = sizeof...(Entries);

    StaticImage       background;
    Needle            needles[kNeedles];
    ElementHeader*    children[kNeedles][2];      // of the background, then of needle k - 1: needle k
    FailureRecord     failures[kNeedles + 1][1];  // empty list of the background, then of each needle
    NonlinearityEntry tables[(Entries + ...)];    // needle k's table after those of the needles before

    constexpr ElementHeader* root_element() { return &background.header; }
};

// Builds the dial `self` of gauge `gauge` from its rows.  The last needle's
// children are `last_children` (none by default).  A row whose table is not
// of the size the dial's type gives does not compile.
template <size_t... Entries>
constexpr NeedleDial<Entries...> needle_dial(const BackgroundRow& background,
                                             const std::array<NeedleRow, sizeof...(Entries)>& needles,
                                             NeedleDial<Entries...>* self, GaugeHeader* gauge,
                                             ElementHeader* const* last_children = nullptr)
{
    constexpr size_t kN = sizeof...(Entries);
    constexpr size_t kSizes[] = {Entries...};
    NeedleDial<Entries...> dial{};
    dial.background = detail::background(background, self->children[0], self->failures[0], gauge);
    size_t first = 0;
    for (size_t k = 0; k < kN; ++k) {
        const NeedleRow& row = needles[k];
        if (row.table.size() != kSizes[k]) throw "the needle's table is not of the size the dial gives";
        for (size_t i = 0; i < kSizes[k]; ++i)
            dial.tables[first + i] = NonlinearityEntry{row.table[i].point, row.table[i].value, 0.0};
        dial.children[k][0] = &self->needles[k].header;
        dial.needles[k] = detail::needle(row, k + 1 < kN ? self->children[k + 1] : last_children,
                                         self->failures[k + 1], &self->tables[first], gauge);
        first += kSizes[k];
    }
    return dial;
}

// A panel of icons: the background, then one icon per row, each the only
// child of the element before, the last without children.
template <size_t N>
struct IconPanel {
    StaticImage    background;
    Icon           icons[N];
    ElementHeader* children[N][2];      // of the background, then of icon k - 1: icon k
    FailureRecord  failures[N + 1][1];  // empty list of the background, then of each icon

    constexpr ElementHeader* root_element() { return &background.header; }
};

// Builds the panel `self` of gauge `gauge` from its rows, in drawing order.
template <size_t N>
constexpr IconPanel<N> icon_panel(const BackgroundRow& background, const std::array<IconRow, N>& icons,
                                  IconPanel<N>* self, GaugeHeader* gauge)
{
    IconPanel<N> panel{};
    panel.background = detail::background(background, self->children[0], self->failures[0], gauge);
    for (size_t k = 0; k < N; ++k) {
        panel.children[k][0] = &self->icons[k].header;
        panel.icons[k] = detail::icon(icons[k], k + 1 < N ? self->children[k + 1] : nullptr,
                                      self->failures[k + 1], gauge);
    }
    return panel;
}

// ------------------------------------------------- routine gauges' elements

// A routine (version 610) gauge's tree is no chain and its elements carry
// their own value callbacks (the version 610 forms), failure lists shared
// among elements, and settings of their own.  Its source lists one row per
// element, in tables by kind, each under a header naming its columns; a row
// gives everything of its element but its place in the tree, and
// routine_element() builds the element from the row, its children (a
// null-terminated list, or nullptr) and its gauge:
//   constinit Needle marker = tables::routine_element(kPointers[2], nullptr, &gauge_header);
// Every field a row does not give stays zero.

// A picture: the root of a tree, or a fixed picture in it.
struct ImageRow {
    int32_t              image;
    PixPoint             position;     // top-left corner, background pixels
    const FailureRecord* failures;
    uint32_t             image_flags;  // ImageFlags word
};

// A needle; without a table the host turns it by its value from the
// picture's direction.
struct VarNeedleRow {
    int32_t                      image;
    PixPoint                     position;              // pivot on the background
    PixPoint                     offset;                // pivot in the needle picture
    int32_t                      token;                 // source variable; 0: none
    VarValueFn                   callback;              // null: the source value
    std::span<NonlinearityEntry> table;                 // the working calibration table, or empty
    int32_t                      max_degrees_per_tick;  // 0: no limit
    PixPoint                     reference_point;
    const FailureRecord*         failures;
    uint32_t                     image_flags;
};

// An icon; picture k is resource `image` + 3k.  Switch mode 0.
struct VarIconRow {
    int32_t              image;        // picture 0
    PixPoint             position;     // top-left corner
    int32_t              token;        // source variable; 0: none
    VarValueFn           callback;
    uint32_t             image_count;
    const FailureRecord* failures;
    uint32_t             image_flags;
};

// How a text window looks; several windows share one.
struct TextStyle {
    PixSize     box;               // width, height in pixels
    uint32_t    fore_colour;       // 0x00BBGGRR
    uint32_t    back_colour;
    uint32_t    highlight_colour;
    const char* font;              // face name
    int32_t     font_weight;
    uint32_t    font_charset;
    int32_t     text_settings[2];
};

// A text window on one source; the others have no variable.
struct VarStringRow {
    PixPoint             position;     // top-left corner of the box
    int32_t              token;        // first source
    StringValueFn        callback;
    const TextStyle*     style;
    const FailureRecord* failures;
    uint32_t             image_flags;
};

// One channel of a slider or sprite, and one of a moving image.
struct ScaledChannel {
    int32_t    token;     // 0: none
    VarValueFn callback;  // null: the source value
    double     scale;
};
struct BoundedChannel {
    int32_t    token;     // 0: none
    VarValueFn callback;
    double     min, max;
};

struct VarSliderRow {
    int32_t              image;
    PixPoint             position;
    ScaledChannel        x, y;
    const FailureRecord* failures;
    uint32_t             image_flags;
};

// A strip seen through its window (image + 3).
struct VarMovingImageRow {
    int32_t              image;
    PixPoint             position;
    BoundedChannel       x, y;
    const FailureRecord* failures;
    uint32_t             image_flags;
};

// A texture seen through its window (image + 3), turned about `offset`.
struct VarSpriteRow {
    int32_t              image;
    PixPoint             position;     // top-left corner of the window
    PixPoint             offset;       // rotation centre
    ScaledChannel        x, y, rotation;
    float                texture_scale[2];
    int32_t              texture_point[2];
    const FailureRecord* failures;
    uint32_t             image_flags;
};

constexpr StaticImage routine_element(const ImageRow& row, ElementHeader* const* children, GaugeHeader* gauge)
{
    return StaticImage{.header = detail::element(ELEMENT_STATIC_IMAGE, row.image, row.position, {0, 0}, children,
                                                 row.failures, row.image_flags, gauge)};
}

constexpr Needle routine_element(const VarNeedleRow& row, ElementHeader* const* children, GaugeHeader* gauge)
{
    return Needle{.header               = detail::element(ELEMENT_NEEDLE, row.image, row.position, row.offset,
                                                          children, row.failures, row.image_flags, gauge),
                  .source               = {.token = row.token},
                  .callback             = {.var = row.callback},
                  .nonlinearity         = row.table.empty() ? nullptr : row.table.data(),
                  .nonlinearity_count   = static_cast<uint32_t>(row.table.size()),
                  .max_degrees_per_tick = row.max_degrees_per_tick,
                  .reference_point      = row.reference_point};
}

constexpr Icon routine_element(const VarIconRow& row, ElementHeader* const* children, GaugeHeader* gauge)
{
    return Icon{.header      = detail::element(ELEMENT_ICON, row.image, row.position, {0, 0}, children,
                                               row.failures, row.image_flags, gauge),
                .source      = {.token = row.token},
                .callback    = {.var = row.callback},
                .switch_mode = 0,
                .image_count = row.image_count};
}

constexpr StringElement routine_element(const VarStringRow& row, ElementHeader* const* children,
                                        GaugeHeader* gauge)
{
    const TextStyle& style = *row.style;
    return StringElement{.header           = detail::element(ELEMENT_STRING, -1, row.position, {0, 0}, children,
                                                             row.failures, row.image_flags, gauge),
                         .sources          = {{.token = row.token}, {.token = 0}, {.token = 0}},
                         .callback         = {.value = row.callback},
                         .box              = style.box,
                         .fore_colour      = style.fore_colour,
                         .back_colour      = style.back_colour,
                         .highlight_colour = style.highlight_colour,
                         .font             = style.font,
                         .font_weight      = style.font_weight,
                         .font_charset     = style.font_charset,
                         .text_settings    = {style.text_settings[0], style.text_settings[1]}};
}

constexpr Slider routine_element(const VarSliderRow& row, ElementHeader* const* children, GaugeHeader* gauge)
{
    return Slider{.header     = detail::element(ELEMENT_SLIDER, row.image, row.position, {0, 0}, children,
                                                row.failures, row.image_flags, gauge),
                  .x_source   = {.token = row.x.token},
                  .x_callback = {.var = row.x.callback},
                  .x_scale    = row.x.scale,
                  .y_source   = {.token = row.y.token},
                  .y_callback = {.var = row.y.callback},
                  .y_scale    = row.y.scale};
}

constexpr MovingImage routine_element(const VarMovingImageRow& row, ElementHeader* const* children,
                                      GaugeHeader* gauge)
{
    return MovingImage{.header     = detail::element(ELEMENT_MOVING_IMAGE, row.image, row.position, {0, 0},
                                                     children, row.failures, row.image_flags, gauge),
                       .x_source   = {.token = row.x.token},
                       .x_callback = {.var = row.x.callback},
                       .x_min      = row.x.min,
                       .x_max      = row.x.max,
                       .y_source   = {.token = row.y.token},
                       .y_callback = {.var = row.y.callback},
                       .y_min      = row.y.min,
                       .y_max      = row.y.max};
}

constexpr Sprite routine_element(const VarSpriteRow& row, ElementHeader* const* children, GaugeHeader* gauge)
{
    return Sprite{.header            = detail::element(ELEMENT_SPRITE, row.image, row.position, row.offset,
                                                       children, row.failures, row.image_flags, gauge),
                  .x_source          = {.token = row.x.token},
                  .x_callback        = {.var = row.x.callback},
                  .x_scale           = row.x.scale,
                  .y_source          = {.token = row.y.token},
                  .y_callback        = {.var = row.y.callback},
                  .y_scale           = row.y.scale,
                  .rotation_source   = {.token = row.rotation.token},
                  .rotation_callback = {.var = row.rotation.callback},
                  .rotation_scale    = row.rotation.scale,
                  .texture_scale     = {row.texture_scale[0], row.texture_scale[1]},
                  .texture_point     = {row.texture_point[0], row.texture_point[1]}};
}

// ------------------------------------------------------- routine mouse lists

// The parent area of a gauge whose whole face carries help text `help_id`.
constexpr MouseRect mouse_parent_with_help(uint32_t help_id)
{
    return MouseRect{MOUSE_PARENT, {0, 0, 0, 0}, MOUSE_CURSOR_NONE, help_id, 0, 0, nullptr, 0};
}

// A child area that has the host send key event `event` when one
// of `mouse_flags` triggers it, without a function of the gauge's.
constexpr MouseRect event_area(PixBox box, int32_t cursor, uint32_t mouse_flags, uint32_t event)
{
    return MouseRect{MOUSE_CHILD, box, cursor, 0, mouse_flags, event, nullptr, 0};
}

// ------------------------------------------------------------ whole gauges

// A declarative gauge as the host knows it: its GaugeHeader (version 800,
// no routines, the element list, the mouse list and the runtime's gauge
// callback; everything else 0), the element list naming the root of its
// tree, the module's gauge list (this gauge, then null) that the module's
// Linkage names, and the tree itself, whose elements name the header as
// their gauge.
template <class Tree>
struct DeclarativeGauge {
    GaugeHeader    header;
    ElementHeader* element_list[2];
    GaugeHeader*   gauges[2];
    Tree           tree;
};

// A gauge whose tree is a dial with needles, and one whose tree is a panel
// of icons.
template <size_t... Entries>
using DialGauge = DeclarativeGauge<NeedleDial<Entries...>>;
template <size_t N>
using PanelGauge = DeclarativeGauge<IconPanel<N>>;

namespace detail {

template <class Tree>
constexpr void declare(DeclarativeGauge<Tree>& gauge, DeclarativeGauge<Tree>* self, const char* gauge_name,
                       uint32_t default_width, MouseRect* mouse_list)
{
    gauge.header = GaugeHeader{.header_version = GAUGE_HEADER_VERSION_DECL,
                               .gauge_name     = gauge_name,
                               .element_list   = self->element_list,
                               .default_width  = default_width,
                               .mouse_list     = mouse_list,
                               .callback       = declarative_gauge_callback};
    // The root's address, not root_element(): the gauge being initialised is not
    // yet alive, and a constant initialiser may not call its members.
    gauge.element_list[0] = &self->tree.background.header;
    gauge.gauges[0] = &self->header;
}

}  // namespace detail

// Builds the gauge `self`, a dial with needles, from its rows; the last
// needle's children are `last_children` (none by default):
//   constinit tables::DialGauge<3, 2> gauge =
//       tables::dial_gauge(&gauge, "corvan_temp1", 100, kDial, kNeedles, mouse_list.data());
//   GAUGE_EXPORT const ModuleLinkage Linkage = module_linkage(gauge.gauges, GAUGE_MODULE_VERSION_DECL);
template <size_t... Entries>
constexpr DialGauge<Entries...> dial_gauge(DialGauge<Entries...>* self, const char* gauge_name,
                                           uint32_t default_width, const BackgroundRow& background,
                                           const std::array<NeedleRow, sizeof...(Entries)>& needles,
                                           MouseRect* mouse_list, ElementHeader* const* last_children = nullptr)
{
    DialGauge<Entries...> gauge{};
    detail::declare(gauge, self, gauge_name, default_width, mouse_list);
    gauge.tree = needle_dial(background, needles, &self->tree, &self->header, last_children);
    return gauge;
}

// Builds the gauge `self`, a panel of icons, from its rows, in the same way.
template <size_t N>
constexpr PanelGauge<N> panel_gauge(PanelGauge<N>* self, const char* gauge_name, uint32_t default_width,
                                    const BackgroundRow& background, const std::array<IconRow, N>& icons,
                                    MouseRect* mouse_list)
{
    PanelGauge<N> gauge{};
    detail::declare(gauge, self, gauge_name, default_width, mouse_list);
    gauge.tree = icon_panel(background, icons, &self->tree, &self->header);
    return gauge;
}

}  // namespace tables
