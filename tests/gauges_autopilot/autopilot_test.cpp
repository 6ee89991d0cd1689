// The autopilot mode panel through the panel host: its tree, its click
// boxes at their edges, and its labels following the host's mode tokens.
#include "host_run.h"

#include <string>
#include <vector>

namespace {

using hostrun::json;

// The panel as the pilot meets it, independent of the module's own table.
struct ButtonCase {
    const char* label;
    int32_t     x, y, w, h;   // mouse box
    uint32_t    event;        // key event sent, value 0
    int32_t     token;        // mode token that lights the label
    int         order;        // drawing order of its icon
    int32_t     image;        // unlit label; image + 1 lit
};

const ButtonCase kButtons[] = {
    /* label    box                   event   token  order  image */
    {"AP",      7,  17, 29, 15,       65580,  103,   2,     0x2900},
    {"HDG",     7,  45, 29, 15,       65798,  106,   3,     0x3000},
    {"NAV",     8,  73, 28, 15,       65729,  105,   4,     0x3100},
    {"ALT",     7, 101, 28, 15,       65799,  108,   9,     0x3200},
    {"APPR",   49,  17, 29, 16,       65724,  112,   5,     0x2500},
    {"B/C",    49,  45, 29, 15,       65728,  113,   6,     0x2600},
    {"YD",     49,  73, 29, 14,       65793,  114,   7,     0x2700},
    {"SPD",    49, 101, 29, 15,       65891,  115,   8,     0x2800},
};

constexpr int32_t kWidth = 85, kHeight = 134;
const std::string kPlace = "place corvan_autopilot \"corvan_autopilot\" as ap\n";

std::string click_centre(const ButtonCase& b)
{
    return "click ap " + std::to_string(b.x + b.w / 2) + " " + std::to_string(b.y + b.h / 2) + "\n";
}

// Checks that exactly the labels in `lit` show their lit picture, the others
// their unlit one, each icon showing its token's value.
void expect_lit(const json& state, const std::vector<std::string>& lit, const std::string& when)
{
    for (const ButtonCase& b : kButtons) {
        const bool on = std::find(lit.begin(), lit.end(), b.label) != lit.end();
        json icon = hostrun::element(state, "ap", b.order);
        SCOPED_TRACE(when + ": " + b.label);
        EXPECT_EQ(icon.value("picture", -1), on ? 1 : 0);
        EXPECT_EQ(icon.value("shown", -1), b.image + (on ? 1 : 0));
    }
}

TEST(AutopilotPanel, TreeIsTheBezelThenAChainOfEightIcons)
{
    json state = hostrun::run_state(kPlace + "cycle\ndump\n");
    json g = hostrun::gauge(state, "ap");
    EXPECT_EQ(g.value("name", ""), "corvan_autopilot");
    EXPECT_EQ(g.value("version", 0), 800);
    EXPECT_EQ(g["size"], json::array({kWidth, kHeight}));
    ASSERT_EQ(g["elements"].size(), 9u);

    json bezel = hostrun::element(state, "ap", 1);
    EXPECT_EQ(bezel.value("kind", ""), "StaticImage");
    EXPECT_EQ(bezel.value("image", 0), 0x2000);
    EXPECT_EQ(bezel.value("image_flags", 0u), 0x83u);
    for (const ButtonCase& b : kButtons) {
        SCOPED_TRACE(b.label);
        json icon = hostrun::element(state, "ap", b.order);
        EXPECT_EQ(icon.value("kind", ""), "Icon");
        EXPECT_EQ(icon.value("image", 0), b.image);
        EXPECT_EQ(icon.value("image_flags", 0u), 0x4083u);
        EXPECT_FALSE(icon.value("hidden", true));
    }
    expect_lit(state, {}, "all modes off");
}

TEST(AutopilotPanel, EveryBoxSendsOnlyInsideItsEdges)
{
    std::vector<hostrun::ClickCase> cases;
    for (const ButtonCase& b : kButtons)
        for (const hostrun::ClickCase& c :
             hostrun::box_edges(b.label, b.x, b.y, b.w, b.h, b.event, kWidth, kHeight))
            cases.push_back(c);
    // The bezel around and between the two columns.
    for (const hostrun::ClickCase& c : std::vector<hostrun::ClickCase>{
             {"between the columns", 42, 60, false, 0},
             {"bezel above the first row", 20, 5, false, 0},
             {"bezel below the last row", 60, 125, false, 0},
             {"between the rows", 20, 38, false, 0},
             {"left margin", 3, 60, false, 0},
         })
        cases.push_back(c);
    hostrun::check_clicks("corvan_autopilot", "ap", cases);
}

// Each button in turn: a click sends its event and, once the host's
// autopilot has switched the mode, lights its label (and only its label) in
// the next cycle; a click on the lit button sends the same event again and
// the label goes out when the host reports the mode off.
TEST(AutopilotPanel, ClickLightsTheLabelInTheNextCycleAndAgainSendsTheSameEvent)
{
    std::string script = kPlace + "cycle\n";
    int step = 0;
    auto dump = [&](const std::string& name) {
        return "dump " + hostrun::scratch(name + std::to_string(step)) + "\n";
    };
    for (const ButtonCase& b : kButtons) {
        script += click_centre(b) + dump("clicked") + "cycle\n" + dump("lit") + click_centre(b) +
                  "cycle\n" + dump("out");
        ++step;
    }
    json final_state = hostrun::run_state(script + "dump\n");
    step = 0;
    for (const ButtonCase& b : kButtons) {
        SCOPED_TRACE(b.label);
        const std::string n = std::to_string(step);
        expect_lit(hostrun::read_state(hostrun::scratch("clicked" + n)), {}, "before the next cycle");
        expect_lit(hostrun::read_state(hostrun::scratch("lit" + n)), {b.label}, "after one click");
        expect_lit(hostrun::read_state(hostrun::scratch("out" + n)), {}, "after the second click");
        ++step;
    }
    std::vector<hostrun::Event> sent = hostrun::events(final_state);
    ASSERT_EQ(sent.size(), 2 * std::size(kButtons));
    for (size_t i = 0; i < sent.size(); ++i) {
        SCOPED_TRACE(kButtons[i / 2].label);
        EXPECT_EQ(sent[i].id, kButtons[i / 2].event);
        EXPECT_EQ(sent[i].value, 0);
        EXPECT_EQ(sent[i].gauge, "ap");
    }
}

// The labels show the host's tokens and nothing else: one token at a time
// lights one label; all together light all; the value passes unchanged.
TEST(AutopilotPanel, LabelsFollowOnlyTheirOwnTokens)
{
    std::string script = kPlace;
    for (const ButtonCase& b : kButtons)
        script += "var " + std::to_string(b.token) + " 1\ncycle\ndump " +
                  hostrun::scratch(std::string("token") + std::to_string(b.token)) + "\nvar " +
                  std::to_string(b.token) + " 0\n";
    // Tokens next to the panel's own light nothing.
    script += "var 104 1\nvar 107 1\nvar 109 1\nvar 110 1\nvar 111 1\nvar 116 1\ncycle\ndump " +
              hostrun::scratch("neighbours") + "\n";
    for (const ButtonCase& b : kButtons) script += "var " + std::to_string(b.token) + " 1\n";
    script += "var 106 0.75\ncycle\ndump\n";
    json all = hostrun::run_state(script);

    for (const ButtonCase& b : kButtons) {
        json state = hostrun::read_state(hostrun::scratch(std::string("token") + std::to_string(b.token)));
        expect_lit(state, {b.label}, "token " + std::to_string(b.token) + " set");
        EXPECT_EQ(hostrun::element(state, "ap", b.order).value("value", -1.0), 1.0);
    }
    expect_lit(hostrun::read_state(hostrun::scratch("neighbours")), {}, "neighbouring tokens set");
    expect_lit(all, {"AP", "NAV", "ALT", "APPR", "B/C", "YD", "SPD"}, "all set, heading at 0.75");
    EXPECT_EQ(hostrun::element(all, "ap", 3).value("value", -1.0), 0.75);
    EXPECT_TRUE(hostrun::events(all).empty());
}

// A request the host does not carry out leaves the label as the host
// reports it: unlit.
TEST(AutopilotPanel, ClickTheHostIgnoresLeavesTheLabelUnlit)
{
    const ButtonCase& hdg = kButtons[1];
    struct Case {
        const char* what;
        std::string steps;   // after placing, before the checking cycle
        size_t      events;  // HDG events sent
    };
    const Case cases[] = {
        {"heading refused: the host reports it off", click_centre(hdg) + "var 106 0\n", 1},
        {"two clicks within one cycle", click_centre(hdg) + click_centre(hdg), 2},
        {"a click on the bezel beside the button", "click ap 40 52\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json state = hostrun::run_state(kPlace + c.steps + "cycle\ndump\n");
        expect_lit(state, {}, c.what);
        std::vector<hostrun::Event> sent = hostrun::events(state);
        EXPECT_EQ(sent.size(), c.events);
        for (const hostrun::Event& e : sent) EXPECT_EQ(e.id, hdg.event);
    }
}

}  // namespace
