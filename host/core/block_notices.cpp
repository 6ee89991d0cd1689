// The host's notices table: lines kept until the loader or the placing of a
// gauge takes them.
#include "host/core/block_notices.h"

#include "host/core/host.h"
#include "systems/block.h"

#include <atomic>
#include <set>

namespace panel {

namespace {

// Held for a few instructions by whoever tells or takes a notice.  A plain
// flag rather than a mutex: the Windows build's thread model has none, and
// notices are rare and short.
class NoticeLock {
public:
    explicit NoticeLock(std::atomic_flag& flag) : flag_(flag)
    {
        while (flag_.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~NoticeLock() { flag_.clear(std::memory_order_release); }
    NoticeLock(const NoticeLock&) = delete;
    NoticeLock& operator=(const NoticeLock&) = delete;

private:
    std::atomic_flag& flag_;
};

// Never destroyed: a module still loaded when the process ends may open or
// release a block from its destructor, after the program's own objects.
struct Waiting {
    std::atomic_flag         busy = ATOMIC_FLAG_INIT;
    std::vector<std::string> lines;
    std::set<std::string>    said;   // every line handed on so far
};

Waiting& waiting()
{
    static Waiting* w = new Waiting;
    return *w;
}

constexpr size_t kMaxWaiting = 64;   // more before anyone takes them say nothing new

// Control characters as '?', so that a line stays one line.
std::string one_line(const char* text)
{
    std::string out(text != nullptr ? text : "");
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return out;
}

void host_notice(uint32_t kind, const char* subject, const char* detail)
{
    const std::string name = subject != nullptr ? subject : "";
    std::string line;
    if (kind == PLATFORM_NOTICE_SHM_REFUSED)
        line = "shared block " + shown_name(name) + " not used: " + one_line(detail);
    else if (kind == PLATFORM_NOTICE_SHM_SHARED && name == systems::kSystemsBlockName)
        line = "shared block " + shown_name(name) + " is held by process " + one_line(detail) +
               " as well: another panel host under the same PANEL_SHM_PREFIX shares it (give each its own)";
    else
        return;
    NoticeLock guard(waiting().busy);
    if (waiting().said.count(line) != 0 || waiting().lines.size() >= kMaxWaiting) return;
    waiting().said.insert(line);
    waiting().lines.push_back(std::move(line));
}

}  // namespace

const PlatformNotices kBlockNotices = {sizeof(PlatformNotices), PLATFORM_NOTICES_VERSION, host_notice};

std::vector<std::string> take_block_notices()
{
    NoticeLock guard(waiting().busy);
    std::vector<std::string> out;
    out.swap(waiting().lines);
    return out;
}

}  // namespace panel
