// A tiny module with an entry routine: it writes one line per notification
// through the text file service, so that a test can see the notifications,
// unload included.
#include "platform/loader.h"
#include "platform/text_file.h"

namespace {

int fixture_entry(uint32_t reason)
{
    static const char* const kNames[] = {"process detach", "process attach", "thread attach", "thread detach"};
    platform_text_file()->write_line("entry", reason < 4 ? kNames[reason] : "unknown", 0);
    return 1;
}

}  // namespace

PLATFORM_MODULE_ENTRY(fixture_entry);
