// A program that links the host core but runs no script still has every part
// of the host that registers itself: the loader stand-in that delivers thread
// notifications to modules, and the systems fields of the JSON state.  (This
// test is its own program on purpose: it refers to nothing but the state.)
#include "host/host.h"
#include "host/json_dump.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

TEST(LinkedParts, LoaderStandInAndSystemsFieldsWithoutScripts)
{
    EXPECT_NE(panel_platform_overrides.loader, nullptr);
    panel::Host host;
    const nlohmann::json state = nlohmann::json::parse(panel::dump_state(host));
    EXPECT_TRUE(state.contains("systems_block")) << state.dump();
    EXPECT_TRUE(state.contains("gps")) << state.dump();
}
