// The simulator's protocol file (tools/flightgear/panel.xml) against the
// map and the recording it stands beside: a live feed has no header, so the
// panel reads its lines by the map's `columns` line, and the simulator must
// send exactly those columns in that order, each in a format its type takes.
#include "host/feed/feed_map.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_text(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Chunk {
    std::string name, type, format, node;
};

// Every <chunk> of the file, its fields as written.
std::vector<Chunk> chunks(const std::string& xml)
{
    const std::regex chunk(R"(<chunk>([\s\S]*?)</chunk>)");
    auto field = [](const std::string& body, const char* tag) {
        std::smatch m;
        const std::regex r(std::string("<") + tag + ">([^<]*)</" + tag + ">");
        return std::regex_search(body, m, r) ? m[1].str() : std::string();
    };
    std::vector<Chunk> out;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), chunk); it != std::sregex_iterator(); ++it) {
        const std::string body = (*it)[1].str();
        out.push_back({field(body, "name"), field(body, "type"), field(body, "format"), field(body, "node")});
    }
    return out;
}

TEST(ProtocolFile, SendsTheMapsColumnsInTheRecordingsOrder)
{
    const std::vector<Chunk> sent = chunks(read_text(PROJECT_DIR "/tools/flightgear/panel.xml"));
    feed::FeedMap map;
    ASSERT_EQ(feed::read_map_file(PROJECT_DIR "/panels/keflavik-c172.map", map), "");
    std::ifstream recording(PROJECT_DIR "/recordings/keflavik-c172.csv");
    std::string header;
    ASSERT_TRUE(std::getline(recording, header));
    std::vector<std::string> recorded;
    std::stringstream split(header);
    for (std::string name; std::getline(split, name, ',');) recorded.push_back(name);

    std::vector<std::string> names;
    for (const Chunk& c : sent) names.push_back(c.name);
    EXPECT_EQ(names, map.columns) << "the map's columns line is the header the live feed lacks";
    EXPECT_EQ(names, recorded) << "the live feed's lines are the recorded file's";

    const std::regex decimals(R"(%\.[0-9]f)");
    for (const Chunk& c : sent) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.node.rfind('/', 0), 0u) << "a property path: " << c.node;
        if (c.type == "int" || c.type == "bool")
            EXPECT_EQ(c.format, "%d");
        else if (c.type == "float" || c.type == "double")
            EXPECT_TRUE(std::regex_match(c.format, decimals)) << c.format;
        else
            ADD_FAILURE() << "type \"" << c.type << "\"";
    }
}

}  // namespace
