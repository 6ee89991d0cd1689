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
using rows::Row;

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

    void expect_rows(const char* id, const std::vector<Row>& expected)
    {
        SCOPED_TRACE(id);
        const HostGauge* g = panel::find_gauge(*host, id);
        ASSERT_NE(g, nullptr);
        rows::expect_rows(*g, expected);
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
    // The host sends each area's own event: no function.
    const std::vector<std::string> expected = {
        "parent (0, 0, 0, 0) cursor -1 help 43789 flags 0x0 event 0 no function",
        "child (108, 108, 20, 40) cursor 2 help 0 flags 0x20200000 event 66319 no function",
        "child (128, 108, 20, 40) cursor 1 help 0 flags 0x20200000 event 66318 no function",
        rows::kParentEnds,
        rows::kListEnds,
    };
    const HostGauge* g = panel::find_gauge(*host, "bh");
    ASSERT_NE(g, nullptr);
    ASSERT_TRUE(g->mouse_registered);
    ASSERT_NE(g->mouse_list, nullptr);
    EXPECT_EQ(rows::mouse_rows(g->mouse_list), expected);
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
