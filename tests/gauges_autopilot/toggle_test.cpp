// The marker and GPS toggle switches through the panel host: one design,
// two builds, each checked from the same table of what differs.
#include "host_run.h"

#include <ostream>
#include <string>
#include <vector>

namespace {

using hostrun::json;

struct SwitchCase {
    const char* module;
    int32_t     width, height;   // background and lever pictures
    int32_t     ground, lever;   // images: the ground; lever down (lever + 1 up)
    int32_t     token;           // lever up while 1
    int32_t     other_token;     // the other switch's token, which this lever ignores
    int32_t     x, y, w, h;      // mouse box
    uint32_t    event;           // key event sent, value 0
};

const SwitchCase kSwitches[] = {
    /* module                   size     ground  lever   token other  box              event */
    {"corvan_marker_toggle",    26, 43,  0x1600, 0x1400, 881,  848,   0, 1, 24, 41,    66477},
    {"corvan_gps_toggle",       19, 41,  0x1500, 0x1300, 848,  881,   0, 1, 17, 39,    66375},
};

// Names the case in test listings.
void PrintTo(const SwitchCase& s, std::ostream* os) { *os << s.module; }

class Toggle : public ::testing::TestWithParam<SwitchCase> {
protected:
    const SwitchCase& s = GetParam();
    std::string place() const
    {
        return std::string("place ") + s.module + " \"" + s.module + "\" as sw\n";
    }
    std::string click_centre() const
    {
        return "click sw " + std::to_string(s.x + s.w / 2) + " " + std::to_string(s.y + s.h / 2) + "\n";
    }
    void expect_lever(const json& state, bool up, const std::string& when) const
    {
        json lever = hostrun::element(state, "sw", 2);
        EXPECT_EQ(lever.value("picture", -1), up ? 1 : 0) << when;
        EXPECT_EQ(lever.value("shown", -1), s.lever + (up ? 1 : 0)) << when;
    }
};

TEST_P(Toggle, TreeIsTheGroundWithTheLeverOverIt)
{
    json state = hostrun::run_state(place() + "cycle\ndump\n");
    json g = hostrun::gauge(state, "sw");
    EXPECT_EQ(g.value("name", ""), s.module);
    EXPECT_EQ(g.value("version", 0), 800);
    EXPECT_EQ(g["size"], json::array({s.width, s.height}));
    ASSERT_EQ(g["elements"].size(), 2u);
    json ground = hostrun::element(state, "sw", 1);
    EXPECT_EQ(ground.value("kind", ""), "StaticImage");
    EXPECT_EQ(ground.value("image", 0), s.ground);
    EXPECT_EQ(ground.value("image_flags", 0u), 0x83u);
    json lever = hostrun::element(state, "sw", 2);
    EXPECT_EQ(lever.value("kind", ""), "Icon");
    EXPECT_EQ(lever.value("image", 0), s.lever);
    EXPECT_EQ(lever.value("image_flags", 0u), 0x83u);
    expect_lever(state, false, "switch off");
}

// The box starts one pixel below the top edge and leaves a margin on the
// right and at the bottom: the top row and the margins send nothing.
TEST_P(Toggle, BoxSendsOnlyInsideItsEdges)
{
    std::vector<hostrun::ClickCase> cases =
        hostrun::box_edges("switch", s.x, s.y, s.w, s.h, s.event, s.width, s.height);
    cases.push_back({"top row, left corner", 0, 0, false, 0});
    cases.push_back({"right margin, bottom corner", s.width - 1, s.height - 1, false, 0});
    hostrun::check_clicks(s.module, "sw", cases);
}

// The lever shows the host's token only: it moves when the host's value
// changes, not with the click, and ignores the other switch's token.
TEST_P(Toggle, LeverFollowsOnlyItsToken)
{
    const std::string tok = std::to_string(s.token), other = std::to_string(s.other_token);
    struct Step {
        const char* what;
        std::string steps;
        bool        up;
    };
    const Step steps[] = {
        {"other switch's token set", "var " + other + " 1\n", false},
        {"own token set", "var " + tok + " 1\n", true},
        {"other switch's token cleared", "var " + other + " 0\n", true},
        {"own token cleared", "var " + tok + " 0\n", false},
        {"clicked: the host turns it on", click_centre(), true},
        {"clicked again: the host turns it off", click_centre(), false},
        {"clicked, but the host reports it off", click_centre() + "var " + tok + " 0\n", false},
    };
    std::string script = place();
    for (size_t i = 0; i < std::size(steps); ++i)
        script += steps[i].steps + "cycle\ndump " + hostrun::scratch("step" + std::to_string(i)) + "\n";
    json final_state = hostrun::run_state(script + "dump\n");
    for (size_t i = 0; i < std::size(steps); ++i)
        expect_lever(hostrun::read_state(hostrun::scratch("step" + std::to_string(i))), steps[i].up,
                     steps[i].what);

    // Three clicks, three identical events, whatever the lever showed.
    std::vector<hostrun::Event> sent = hostrun::events(final_state);
    ASSERT_EQ(sent.size(), 3u);
    for (const hostrun::Event& e : sent) {
        EXPECT_EQ(e.id, s.event);
        EXPECT_EQ(e.value, 0);
        EXPECT_EQ(e.gauge, "sw");
    }
}

INSTANTIATE_TEST_SUITE_P(Switches, Toggle, ::testing::ValuesIn(kSwitches),
                         [](const ::testing::TestParamInfo<SwitchCase>& param) {
                             return std::string(param.param.module);
                         });

}  // namespace
