// The vertical speed indicator's five-digit readout: the text it shows for
// the host's value of token 120 through the panel host, and, loading the
// built module directly, that it never writes past the buffer it is given.
#include "tests/gauges_engine/engine_cases.h"

#include <dlfcn.h>

#include <cfloat>
#include <cstring>

namespace {

using hostrun::json;

// The reason goes into the failure trace together with the value, so each row has to make sense
// when read alone.
struct ReadoutCase {
    double      value;   // of token 120
    const char* text;    // the readout
    const char* why;
};

// The width counts characters, not digits: -500 becomes a sign and four digits, while 1500 gains
// one zero. 16777217 is 2 to the 24th plus 1, which single precision cannot hold, so it becomes
// 16777216. Infinity is padded with spaces to the same width of five, not with zeros.
const ReadoutCase kReadouts[] = {
    /* value                     text                                         why */
    {1500,                       "01500",                                     "padded to five digits"},
    {0,                          "00000",                                     "zero"},
    {-500,                       "-0500",                                     "the sign is one of the five"},
    {123456,                     "123456",                                    "five is a minimum, nothing is cut"},
    {1234.4,                     "01234",                                     "rounded down to the nearest whole number"},
    {1234.6,                     "01235",                                     "rounded up to the nearest whole number"},
    {16777217,                   "16777216",                                  "narrowed to single precision first"},
    {FLT_MAX,                    "340282346638528859811704183484516925440",   "the longest positive text"},
    {-FLT_MAX,                   "-340282346638528859811704183484516925440",  "the longest text: 40 characters"},
    {3.4028235e38,               "340282346638528859811704183484516925440",   "just past FLT_MAX rounds to it"},
    {1e300,                      "  inf",                                     "beyond single precision: infinity"},
    {-1e300,                     " -inf",                                     "beyond single precision, negative"},
};

TEST(VsReadout, ShowsTheNarrowedValueAsFiveDigits)
{
    std::vector<engine_cases::Step> steps;
    // Token 65 stays at 4321, a value that no row expects, so a readout fed from that token would
    // show 04321 and fail every row.
    for (const ReadoutCase& c : kReadouts) steps.push_back({{{65, 4321.0}, {120, c.value}}});
    const std::vector<json> states = engine_cases::run_steps("corvan_vs", "vs", steps);
    // States are matched to rows by index below, so a differing count has to stop the test before
    // the loop.
    ASSERT_EQ(states.size(), std::size(kReadouts));
    for (size_t i = 0; i < states.size(); ++i) {
        const ReadoutCase& c = kReadouts[i];
        SCOPED_TRACE(engine_cases::number(c.value) + ": " + c.why);
        // The kind is checked before the text, so a changed element order is reported as such and
        // not as a wrong number.
        const json readout = hostrun::element(states[i], "vs", 3);
        ASSERT_EQ(readout.value("kind", ""), "StringElement");
        EXPECT_EQ(readout.value("text", "?"), c.text);
    }
}

// The readout element of the built module, reached through its exported
// Linkage: dial, its only child the pointer, its only child the readout.
struct LoadedVs {
    void*          library = nullptr;
    // Points into the loaded module's own data, so it is valid only while the library stays open.
    StringElement* readout = nullptr;

    LoadedVs()
    {
        // RTLD_NOW resolves every symbol here, so a missing one fails the load and not a later
        // callback call.
        library = dlopen(PANEL_MODULES_DIR "/corvan_vs.gau", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return;
        const auto* linkage = static_cast<const ModuleLinkage*>(dlsym(library, "Linkage"));
        // Any missing link in the walk returns early and leaves readout null, which the test
        // asserts on. The walk neither calls module_init nor fills an import table.
        if (linkage == nullptr || linkage->gauges == nullptr || linkage->gauges[0] == nullptr) return;
        ElementHeader* dial = linkage->gauges[0]->element_list[0];
        if (dial == nullptr || dial->children == nullptr) return;
        ElementHeader* pointer = dial->children[0];
        if (pointer == nullptr || pointer->children == nullptr) return;
        ElementHeader* text = pointer->children[0];
        // The kind has to be tested before the cast, since the header alone does not tell which
        // element type it begins.
        if (text != nullptr && text->kind == ELEMENT_STRING) readout = reinterpret_cast<StringElement*>(text);
    }
    ~LoadedVs()
    {
        if (library != nullptr) dlclose(library);
    }
    // Copying is barred because two copies would each close the same handle.
    LoadedVs(const LoadedVs&) = delete;
    LoadedVs& operator=(const LoadedVs&) = delete;
};

// The readout writes at most `text_size` bytes, terminator included, and
// leaves every byte after them alone; an empty or missing buffer gets
// nothing.
TEST(VsReadout, NeverWritesPastTheBuffer)
{
    LoadedVs vs;
    ASSERT_NE(vs.readout, nullptr) << dlerror();
    ASSERT_NE(vs.readout->callback.element, nullptr);

    struct BoundCase { double value; uint32_t size; const char* text; };
    // 123456 needs six characters and a terminator, so 7 bytes fit exactly and 6 lose the last
    // digit. -500 is first formatted as -0500, then cut to two characters and a terminator.
    const BoundCase cases[] = {
        /* value     size  text */
        {123456,     16,   "123456"},
        {123456,      7,   "123456"},
        {123456,      6,   "12345"},
        {-500,        3,   "-0"},
        {1500,        1,   ""},
        {FLT_MAX,    16,   "340282346638528"},
    };
    for (const BoundCase& c : cases) {
        SCOPED_TRACE(engine_cases::number(c.value) + " into " + std::to_string(c.size) + " bytes");
        // The largest size tried is 16, so at least eight filler bytes lie beyond the limit in
        // each case.
        char buffer[24];
        std::memset(buffer, '#', sizeof buffer);
        vs.readout->text = buffer;
        vs.readout->text_size = c.size;
        // The input is written straight into the element's source, with no host lookup involved.
        vs.readout->sources[0].value = c.value;
        EXPECT_EQ(vs.readout->callback.element(&vs.readout->header), 0.0);
        EXPECT_STREQ(buffer, c.text);
        // Checking starts at the stated size, not at the end of the text; bytes between the
        // terminator and the size are left unchecked.
        for (size_t i = c.size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << "byte " << i << " written";
    }

    // There is no terminator here, so the comparison below passes the length explicitly.
    char untouched[4] = {'#', '#', '#', '#'};
    vs.readout->text = untouched;
    vs.readout->text_size = 0;
    vs.readout->callback.element(&vs.readout->header);
    EXPECT_EQ(std::string(untouched, 4), "####");

    vs.readout->text = nullptr;
    // The size claims room for 64 bytes, so only the null pointer can tell the callback not to
    // write.
    vs.readout->text_size = 64;
    EXPECT_EQ(vs.readout->callback.element(&vs.readout->header), 0.0);
}

}  // namespace
