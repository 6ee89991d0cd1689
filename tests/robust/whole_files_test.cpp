// What the host writes is whole or not written at all: a write that fails
// half-way (here, a file size limit reached, as on a full disk) is
// reported and leaves the earlier file of that name as it was, with no
// temporary file left beside it.
#include "tests/common/scratch_folder.h"
#include "tests/host/host_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

struct WriteCase {
    const char*              name;
    std::string              script;   // run as s.scn when not empty
    std::vector<std::string> args;     // else the host's arguments
    const char*              target;   // the file written
    int                      status;
};

// The earlier file: smaller than the limit, so only the new, larger one fails.
const std::string kEarlier = "the good file of an earlier run\n";

TEST(WholeFiles, AFailedWriteKeepsTheEarlierFile)
{
    const std::vector<WriteCase> cases = {
        {"state dump", "place corvan_temp1 \"corvan_temp1\"\ndump state.json\n", {}, "state.json", 1},
        {"gauge picture", "place corvan_temp1 \"corvan_temp1\"\ncycle 2\npng gauge.png corvan_temp1\n", {}, "gauge.png", 1},
        {"panel picture", "", {"render", "p.panel", "-o", "panel.png", "--modules", PANEL_MODULES_DIR}, "panel.png", 1},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScratchFolder dir("panel-whole");
        dir.write(c.target, kEarlier);
        dir.write("p.panel", "panel 200 200\ngauge corvan_temp1 \"corvan_temp1\" at 0 0\n");
        std::vector<std::string> args = c.args;
        if (!c.script.empty()) {
            dir.write("s.scn", c.script);
            args = {"run", "s.scn", "--modules", PANEL_MODULES_DIR};
        }
        // Files this process tree writes stop at 1 KiB; the signal that
        // limit raises is ignored, so the write fails with EFBIG instead.
        std::vector<std::string> command = {"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"",
                                            PANELHOST_PATH};
        command.insert(command.end(), args.begin(), args.end());
        const test::Run r = test::run(command, dir.path());
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
        EXPECT_EQ(test::read_file(dir.path() + "/" + c.target), kEarlier);
        for (const auto& e : std::filesystem::directory_iterator(dir.path()))
            EXPECT_NE(e.path().filename().string()[0], '.') << "left behind: " << e.path();
    }
}

}  // namespace
