// shown_name.h - how a message shows a name that came from outside (a
// script word, a gauge id, a field name, a feed's column): in double
// quotes, control characters (a NUL among them) as '?', and cut to
// kMaxShownName bytes with "..." when longer, so that the message stays
// one readable line.  Header-only, so that the feed library (which knows
// nothing else of the host) shows names the same way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace panel {

constexpr size_t kMaxShownName = 64;

// The name made safe and cut, without the quotes (where a message sets it
// off otherwise, in brackets).
inline std::string made_safe(std::string_view name)
{
    std::string shown(name);
    if (shown.size() > kMaxShownName) {
        size_t cut = kMaxShownName;
        // Not through the middle of a UTF-8 character.
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
        shown = shown.substr(0, cut) + "...";
    }
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
    return shown;
}

inline std::string shown_name(std::string_view name)
{
    std::string shown = "\"";
    shown += made_safe(name);
    shown += '"';
    return shown;
}

}  // namespace panel
