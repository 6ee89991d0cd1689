// The definitions of the systems server and the standby attitude indicator
// as the host installs them from the built module files: the gauge headers,
// every element's kind, picture, position, offset, parent, failure records,
// image flags, sources, callbacks and the settings of its kind, every mouse
// record, and the pictures' numbers and sizes.  What the callbacks compute
// is checked in the other tests.
#include "tests/common/element_rows.h"
#include "tests/systems/host_fixture.h"

#include <string>
#include <utility>
#include <vector>

namespace {

using systest::HostTest;

using rows::Failure;
using rows::Settings;
using rows::failures_of;
using rows::settings_of;
using rows::xy;

struct Row {
    int                  order;      // drawing order, from 1
    int                  parent;     // order of the parent, 0 for the root
    ElementKind          kind;
    int32_t              image;
    PixPoint             position, offset;
    uint32_t             image_flags;
    std::vector<Failure> failures;   // before the end record
    std::vector<int32_t> tokens;     // source of each channel
    std::vector<bool>    callbacks;  // whether each channel has a callback
    // The settings of the kind, in this order:
    //   Icon    switch mode, image count
    //   Slider  x scale, y scale
    //   Sprite  x, y and rotation scales, texture scale x, y, texture point x, y
    std::vector<double>  settings;
};

class Definitions : public HostTest {
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        if (HasFatalFailure()) return;
        load("hubserv");
        place_server();
        place_horizon();
    }

    void expect_rows(const char* id, const std::vector<Row>& rows)
    {
        const HostGauge* g = panel::find_gauge(*host, id);
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->elements.size(), rows.size());
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(id) + " element " + std::to_string(row.order));
            const HostElement& rec = *g->elements[size_t(row.order - 1)];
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
        }
    }
};

TEST_F(Definitions, GaugeHeaders)
{
    struct Case { const char* id; const char* name; uint32_t width; };
    for (const Case& c : {Case{"hub", systest::kServer, 100}, Case{"bh", systest::kHorizon, 158}}) {
        SCOPED_TRACE(c.id);
        const HostGauge* g = panel::find_gauge(*host, c.id);
        ASSERT_NE(g, nullptr);
        const GaugeHeader& h = *g->header;
        EXPECT_EQ(h.header_version, 610u);
        EXPECT_STREQ(h.gauge_name, c.name);
        EXPECT_EQ(h.default_width, c.width);
        EXPECT_EQ(h.default_height, 0u);
        EXPECT_EQ(h.reserved, 0u);
        for (bool present : {h.query != nullptr, h.install != nullptr, h.initialize != nullptr,
                             h.update != nullptr, h.generate != nullptr, h.draw != nullptr, h.kill != nullptr})
            EXPECT_TRUE(present);
        EXPECT_EQ(h.mouse_list, nullptr);   // the install routine installs the list
        EXPECT_EQ(h.callback, nullptr);
    }
    EXPECT_FALSE(panel::find_gauge(*host, "hub")->mouse_registered);
}

TEST_F(Definitions, ServerTree)
{
    expect_rows("hub", {
        /* order parent kind              image   position offset  flags failures   tokens callbacks settings */
        {1, 0, ELEMENT_STATIC_IMAGE, 0x1000, {0, 0}, {0, 0}, 0x1, {},         {},    {},      {}},
        {2, 1, ELEMENT_ICON,         0x1100, {0, 0}, {0, 0}, 0x1, {{20, 2}},  {759}, {true},  {0, 2}},
    });
}

TEST_F(Definitions, StandbyAttitudeTree)
{
    const std::vector<Failure> a = {{20, 0}, {8, 1}};
    const std::vector<Failure> b = {{20, 2}};
    const std::vector<double> ring = {0, 0, -1.0, 1.0, 1.0, 0, 79};
    const std::vector<double> ball = {0, 1.111111, -1.0, 1.0, 1.0, 0, 79};
    const std::vector<double> symbol = {1.0, -0.07};
    const std::vector<bool> none3 = {false, false, false};
    const std::vector<bool> ball_callbacks = {false, true, false};
    expect_rows("bh", {
        /* order parent kind  image  position  offset  flags  failures  tokens  callbacks  settings */
        {1,  0, ELEMENT_STATIC_IMAGE, 0x1000, {0, 0},   {0, 0},   0x1,  {},  {},          {},             {}},
        {2,  1, ELEMENT_ICON,         0x2000, {0, 0},   {0, 0},   0x3,  b,   {10},        {true},         {0, 1}},
        {3,  2, ELEMENT_SPRITE,       0x1010, {0, 0},   {79, 79}, 0x83, a,   {0, 0, 80},  none3,          ring},
        {4,  3, ELEMENT_SPRITE,       0x1020, {0, 0},   {79, 79}, 0x83, a,   {0, 78, 80}, ball_callbacks, ball},
        {5,  4, ELEMENT_SLIDER,       0x1001, {0, 77},  {0, 0},   0x83, a,   {0, 612},    {false, false}, symbol},
        {6,  5, ELEMENT_STATIC_IMAGE, 0x2005, {75, 26}, {0, 0},   0x83, a,   {},          {},             {}},
        {7,  2, ELEMENT_SPRITE,       0x1110, {0, 0},   {79, 79}, 0x87, a,   {0, 0, 80},  none3,          ring},
        {8,  7, ELEMENT_SPRITE,       0x1120, {0, 0},   {79, 79}, 0x87, a,   {0, 78, 80}, ball_callbacks, ball},
        {9,  8, ELEMENT_SLIDER,       0x1001, {0, 77},  {0, 0},   0x87, a,   {0, 612},    {false, false}, symbol},
        {10, 9, ELEMENT_STATIC_IMAGE, 0x2005, {75, 26}, {0, 0},   0x87, a,   {},          {},             {}},
    });
}

TEST_F(Definitions, StandbyAttitudeMouseList)
{
    struct MouseRow { uint32_t kind; PixBox box; int32_t cursor; uint32_t help_id, mouse_flags, event; };
    const MouseRow rows[] = {
        /* kind            box                  cursor help   flags       event */
        {MOUSE_PARENT,     {0, 0, 0, 0},        -1,    43789, 0,          0},
        {MOUSE_CHILD,      {108, 108, 20, 40},  2,     0,     0x20200000, 66319},
        {MOUSE_CHILD,      {128, 108, 20, 40},  1,     0,     0x20200000, 66318},
        {MOUSE_END_PARENT, {0, 0, 0, 0},        -1,    0,     0,          0},
        {MOUSE_END_LIST,   {0, 0, 0, 0},        -1,    0,     0,          0},
    };
    const HostGauge* g = panel::find_gauge(*host, "bh");
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->mouse_registered);
    ASSERT_NE(g->mouse_list, nullptr);
    for (size_t k = 0; k < std::size(rows); ++k) {
        SCOPED_TRACE("record " + std::to_string(k + 1));
        const MouseRect& r = g->mouse_list[k];
        const MouseRow& want = rows[k];
        EXPECT_EQ(r.kind, want.kind);
        EXPECT_EQ(std::vector<int32_t>({r.box.x, r.box.y, r.box.width, r.box.height}),
                  std::vector<int32_t>({want.box.x, want.box.y, want.box.width, want.box.height}));
        EXPECT_EQ(r.cursor, want.cursor);
        EXPECT_EQ(r.help_id, want.help_id);
        EXPECT_EQ(r.mouse_flags, want.mouse_flags);
        EXPECT_EQ(r.event, want.event);
        EXPECT_EQ(r.function, nullptr);   // the host sends the record's own event
        EXPECT_EQ(r.reserved, 0u);
    }
}

TEST_F(Definitions, PictureNumbersAndSizes)
{
    struct Pic { const char* module; int32_t id; int width, height; };
    const Pic pictures[] = {
        /* module          id      w    h */
        {"hubserv",        0x1000, 1,   1},
        {"hubserv",        0x1100, 1,   1},
        {"hubserv",        0x1103, 1,   1},     // the icon's second picture (image + 3)
        {"backuphorizon",  0x1000, 158, 158},
        {"backuphorizon",  0x2000, 1,   1},
        {"backuphorizon",  0x1001, 158, 16},
        {"backuphorizon",  0x2005, 10,  16},
        {"backuphorizon",  0x1010, 158, 158}, {"backuphorizon", 0x1013, 158, 158},
        {"backuphorizon",  0x1020, 158, 158}, {"backuphorizon", 0x1023, 158, 158},
        {"backuphorizon",  0x1110, 158, 158}, {"backuphorizon", 0x1113, 158, 158},
        {"backuphorizon",  0x1120, 158, 158}, {"backuphorizon", 0x1123, 158, 158},
    };
    for (const Pic& p : pictures) {
        SCOPED_TRACE(std::string(p.module) + " " + std::to_string(p.id));
        const panel::Module* m = panel::find_module(*host, p.module);
        ASSERT_NE(m, nullptr);
        const panel::Picture* picture = panel::find_picture(*m, p.id);
        ASSERT_NE(picture, nullptr);
        EXPECT_EQ(std::make_pair(picture->width, picture->height), std::make_pair(p.width, p.height));
    }
    // The installed size of each root picture is the gauge's size.
    for (auto [id, side] : {std::pair{"hub", 1}, std::pair{"bh", 158}}) {
        const HostGauge* g = panel::find_gauge(*host, id);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(std::make_pair(int(g->size.width), int(g->size.height)), std::make_pair(side, side)) << id;
    }
}

}  // namespace
