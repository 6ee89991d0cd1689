// panel_file.cpp - reading panel files and placing their gauges (panel_file.h).
#include "host/draw/panel_file.h"

#include "host/core/files.h"
#include "host/core/host.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

namespace panel {

namespace {

// Turns the text of a panel file into a PanelFile and puts its gauges on a host. Each line is
// split into words, the first word picks a parser for the rest, and reading stops at the first bad
// line. Functions that parse or read return an empty string for success and a message otherwise.
// The panel line must come before gauge and label lines, because their positions are checked
// against its width and height. Once gauges are placed, a point on the panel can be traced back to
// the gauge under it and to a pixel of that gauge's background.
const char kPanelUsage[] = "panel W H [background #RRGGBB]";
const char kGaugeUsage[] = "gauge MODULE \"GAUGE NAME\" at X Y [size W H] [as ID]";
const char kLabelUsage[] = "label \"TEXT\" at X Y [size N] [colour #RRGGBB]";
constexpr int kMaxLabelSize = 200;    // pixels
constexpr size_t kMaxLabelText = 200; // bytes

// The quoted flag lets a parser tell a keyword from the same text in quotes: a gauge line takes at
// as its keyword, but not "at".
struct Word {
    std::string text;
    bool        quoted = false;
};

// Splits a line into words; a quoted word may hold blanks.  A word that
// begins with # ends the line, unless it is the colour after "background"
// or "colour".
std::string split_words(const std::string& line, std::vector<Word>& words)
{
    // The caller passes the same vector for each line, so words of the line before must go first.
    words.clear();
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '"') {
            // There is no escape character: the next quote ends the word, so a quoted word can't
            // hold a quote itself. It may be empty, and the parsers refuse that where it matters.
            const size_t end = line.find('"', i + 1);
            if (end == std::string::npos) return "unterminated quoted word";
            words.push_back({line.substr(i + 1, end - i - 1), true});
            i = end + 1;
            // Text such as "ALT"at is refused here rather than read as two words.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
                return "a quoted word must be followed by a blank";
            continue;
        }
        // A quote inside an unquoted word is an ordinary character, since only the first character
        // of a word is tested for one.
        size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        std::string word = line.substr(i, end - i);
        // In "background #102030" the word before lets the colour through; in "at 5 5 # note" the
        // word before is 5, so the rest of the line is dropped. A quoted "colour" doesn't count,
        // so a label with that text can still be followed by a comment.
        if (word[0] == '#' && !(!words.empty() && !words.back().quoted &&
                                (words.back().text == "background" || words.back().text == "colour")))
            break;
        words.push_back({word, false});
        i = end;
    }
    return "";
}

// Reads a decimal number with an optional sign; low and high are both allowed values. On failure
// value keeps what it held.
bool parse_int(const std::string& word, int low, int high, int& value)
{
    // Seven characters give at most 9999999, so the sum below can't overflow a long, even one of
    // 32 bits.
    if (word.empty() || word.size() > 7) return false;
    size_t i = word[0] == '-' || word[0] == '+' ? 1 : 0;
    // A sign with no digits after it is not a number.
    if (i == word.size()) return false;
    long v = 0;
    for (; i < word.size(); ++i) {
        if (word[i] < '0' || word[i] > '9') return false;
        v = v * 10 + (word[i] - '0');
    }
    if (word[0] == '-') v = -v;
    if (v < low || v > high) return false;
    value = static_cast<int>(v);
    return true;
}

// Takes exactly # and six hex digits of either case, the first pair ending up in the highest byte:
// #30D0FF gives 0x30D0FF. On failure rgb is left alone.
bool parse_colour(const std::string& word, uint32_t& rgb)
{
    if (word.size() != 7 || word[0] != '#') return false;
    uint32_t v = 0;
    for (size_t i = 1; i < 7; ++i) {
        const char c = word[i];
        uint32_t d = 0;
        if (c >= '0' && c <= '9') d = static_cast<uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') d = static_cast<uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = static_cast<uint32_t>(c - 'A' + 10);
        else return false;
        v = v * 16 + d;
    }
    rgb = v;
    return true;
}

std::string quoted(const std::string& s) { return shown_name(s); }

// The range in the message is the one callers pass to parse_int, 1 to kMaxPanelPixels; the two
// must change together.
std::string side_problem(const char* what, const std::string& word)
{
    return std::string(what) + " " + quoted(word) + " is not a whole number from 1 to " +
           std::to_string(kMaxPanelPixels);
}

std::string parse_panel_line(const std::vector<Word>& w, PanelView& view)
{
    // Three words is the bare form, five adds background and its colour. Four means that one of
    // the pair is absent.
    if (w.size() != 3 && w.size() != 5) return std::string("usage: ") + kPanelUsage;
    if (!parse_int(w[1].text, 1, kMaxPanelPixels, view.width)) return side_problem("panel width", w[1].text);
    if (!parse_int(w[2].text, 1, kMaxPanelPixels, view.height)) return side_problem("panel height", w[2].text);
    if (w.size() == 5) {
        if (w[3].text != "background") return "expected \"background\", found " + quoted(w[3].text) +
                                               " (usage: " + kPanelUsage + ")";
        if (!parse_colour(w[4].text, view.background))
            return "background " + quoted(w[4].text) + " is not a colour #RRGGBB";
    }
    return "";
}

// Reads the fixed words by position, then the optional parts in the order size, as. Written the
// other way round, size is left over and reported as unexpected. Only the gauge's top left corner
// has to lie on the panel; its extent isn't checked here.
std::string parse_gauge_line(const std::vector<Word>& w, const PanelView& view, PanelGauge& entry)
{
    const std::string usage = std::string(" (usage: ") + kGaugeUsage + ")";
    if (w.size() < 6) return std::string("usage: ") + kGaugeUsage;
    entry.module = w[1].text;
    // The name may hold no slash and may not begin with a dot, so it can't spell a path or a name
    // such as "..".
    if (entry.module.empty() || entry.module.find('/') != std::string::npos || entry.module[0] == '.')
        return "module name " + quoted(entry.module) + " is not a plain name";
    entry.gauge_name = w[2].text;
    if (entry.gauge_name.empty()) return "empty gauge name";
    if (w[3].quoted || w[3].text != "at") return "expected \"at\", found " + quoted(w[3].text) + usage;
    if (!parse_int(w[4].text, 0, view.width - 1, entry.position.x))
        return "x " + quoted(w[4].text) + " is not a column of the panel (0 to " + std::to_string(view.width - 1) + ")";
    if (!parse_int(w[5].text, 0, view.height - 1, entry.position.y))
        return "y " + quoted(w[5].text) + " is not a row of the panel (0 to " + std::to_string(view.height - 1) + ")";
    size_t i = 6;
    if (i < w.size() && !w[i].quoted && w[i].text == "size") {
        // With size at index 6 the width and height are words 7 and 8, so at least 9 words are
        // needed.
        if (i + 2 >= w.size()) return "size needs a width and a height" + usage;
        if (!parse_int(w[i + 1].text, 1, kMaxPanelPixels, entry.size.width)) return side_problem("width", w[i + 1].text);
        if (!parse_int(w[i + 2].text, 1, kMaxPanelPixels, entry.size.height)) return side_problem("height", w[i + 2].text);
        i += 3;
    }
    // Without "as" the module name serves as the id, so a second gauge of the same module needs an
    // id of its own.
    entry.id = entry.module;
    if (i < w.size() && !w[i].quoted && w[i].text == "as") {
        if (i + 1 >= w.size() || w[i + 1].text.empty()) return "as needs an id" + usage;
        entry.id = w[i + 1].text;
        i += 2;
    }
    if (i < w.size()) return "unexpected " + quoted(w[i].text) + usage;
    return "";
}

// Works like parse_gauge_line, with the optional parts in the order size, colour. The label is
// built apart and added to the view only when the whole line is good.
std::string parse_label_line(const std::vector<Word>& w, PanelView& view)
{
    const std::string usage = std::string(" (usage: ") + kLabelUsage + ")";
    if (w.size() < 5) return std::string("usage: ") + kLabelUsage;
    PanelView::Label label;
    label.text = w[1].text;
    if (label.text.empty()) return "empty label text" + usage;
    if (label.text.size() > kMaxLabelText)
        return "label text of " + std::to_string(label.text.size()) + " bytes (at most " +
               std::to_string(kMaxLabelText) + ")";
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative and so as
    // control characters where char is signed. A tab within the quotes is refused.
    for (char c : label.text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "label text holds a control character";
    if (w[2].quoted || w[2].text != "at") return "expected \"at\", found " + quoted(w[2].text) + usage;
    if (!parse_int(w[3].text, 0, view.width - 1, label.x))
        return "x " + quoted(w[3].text) + " is not a column of the panel (0 to " + std::to_string(view.width - 1) + ")";
    if (!parse_int(w[4].text, 0, view.height - 1, label.y))
        return "y " + quoted(w[4].text) + " is not a row of the panel (0 to " + std::to_string(view.height - 1) + ")";
    size_t i = 5;
    if (i < w.size() && !w[i].quoted && w[i].text == "size") {
        if (i + 1 >= w.size()) return "size needs a number of pixels" + usage;
        if (!parse_int(w[i + 1].text, 4, kMaxLabelSize, label.size))
            return "label size " + quoted(w[i + 1].text) + " is not a whole number from 4 to " +
                   std::to_string(kMaxLabelSize);
        i += 2;
    }
    if (i < w.size() && !w[i].quoted && w[i].text == "colour") {
        if (i + 1 >= w.size()) return "colour needs #RRGGBB" + usage;
        if (!parse_colour(w[i + 1].text, label.colour)) return "colour " + quoted(w[i + 1].text) + " is not #RRGGBB";
        i += 2;
    }
    if (i < w.size()) return "unexpected " + quoted(w[i].text) + usage;
    view.labels.push_back(std::move(label));
    return "";
}

}  // namespace

// Clears out before reading. After a failure out still holds what was read up to the bad line, so
// callers should go by the returned message.
std::string parse_panel(const std::string& text, const std::string& path, PanelFile& out)
{
    out = PanelFile{};
    out.path = path;
    std::map<std::string, int> ids;   // placement id -> line
    // Zero means no panel line yet, which works because lines are numbered from 1.
    int panel_line = 0;
    std::istringstream lines(text);
    std::string line;
    std::vector<Word> words;
    for (int number = 1; std::getline(lines, line); ++number) {
        // Takes number by reference, so a message names the line being read, in the form path:12:
        // message.
        auto fail = [&](const std::string& message) { return path + ":" + std::to_string(number) + ": " + message; };
        if (std::string bad = split_words(line, words); !bad.empty()) return fail(bad);
        // Blank lines and lines holding only a comment have no words, so words[0] is safe to use
        // below.
        if (words.empty()) continue;
        // A quoted first word becomes an empty keyword and ends up as an unknown line. The
        // conditional yields a temporary string, which the reference keeps alive to the end of the
        // loop body.
        const std::string& keyword = words[0].quoted ? std::string() : words[0].text;
        if (keyword == "panel") {
            if (panel_line != 0)
                return fail("a second panel line (the first is line " + std::to_string(panel_line) + ")");
            if (std::string bad = parse_panel_line(words, out.view); !bad.empty()) return fail(bad);
            panel_line = number;
        } else if (keyword == "gauge") {
            if (panel_line == 0) return fail(std::string("a gauge line before the panel line (") + kPanelUsage + ")");
            PanelGauge entry;
            entry.line = number;
            if (std::string bad = parse_gauge_line(words, out.view, entry); !bad.empty()) return fail(bad);
            // emplace leaves an existing entry as it is, so at->second is the line that used the
            // id first.
            auto [at, fresh] = ids.emplace(entry.id, number);
            if (!fresh)
                return fail("gauge id " + quoted(entry.id) + " is already used at line " + std::to_string(at->second) +
                            " (give one of them \"as ID\")");
            out.gauges.push_back(std::move(entry));
        } else if (keyword == "label") {
            if (panel_line == 0) return fail(std::string("a label line before the panel line (") + kPanelUsage + ")");
            if (std::string bad = parse_label_line(words, out.view); !bad.empty()) return fail(bad);
        } else {
            return fail("unknown line " + quoted(words[0].text) + " (a line is \"" + kPanelUsage + "\", \"" +
                        kGaugeUsage + "\" or \"" + kLabelUsage + "\")");
        }
    }
    if (panel_line == 0) return path + ": no panel line (" + kPanelUsage + ")";
    return "";
}

// When the file can't be read, out is not touched; otherwise parse_panel resets and fills it.
std::string read_panel_file(const std::string& path, PanelFile& out)
{
    std::string text;
    if (const std::string bad = read_whole_file(path, text); !bad.empty()) return path + ": cannot read: " + bad;
    return parse_panel(text, path, out);
}

// A gauge that fails to place costs a warning, not the panel: the rest are still tried. Returns
// how many were found on the host and given their position.
int place_panel(Host& host, const PanelFile& panel, std::vector<std::string>& warnings)
{
    int placed = 0;
    for (const PanelGauge& entry : panel.gauges) {
        std::vector<std::string> picture_warnings;
        const std::string failure = place_gauge(host, entry.module, entry.gauge_name, entry.id, &picture_warnings);
        // Passed on before the failure test, so picture warnings are kept for a gauge that failed
        // too.
        for (std::string& w : picture_warnings) warnings.push_back(std::move(w));
        if (!failure.empty()) {
            warnings.push_back("panel: " + entry.module + " not available: " + failure);
            continue;
        }
        // The id leads back to the gauge just placed; parse_panel has made sure that ids within
        // one file differ.
        HostGauge* gauge = find_gauge(host, entry.id);
        if (gauge == nullptr) continue;
        gauge->panel_position = entry.position;
        gauge->panel_size = entry.size;
        ++placed;
    }
    return placed;
}

// Searches from the end of the list, so where gauges overlap the later one gets the point.
// Background is written only when a gauge is hit; null means that none was.
HostGauge* gauge_at_panel_point(Host& host, PixPoint point, PixPoint& background)
{
    for (auto it = host.gauges.rbegin(); it != host.gauges.rend(); ++it) {
        HostGauge& gauge = **it;
        if (gauge.size.width <= 0 || gauge.size.height <= 0) continue;
        // A panel size that isn't above zero means the gauge is shown at its own size, each side
        // being decided separately.
        const int64_t w = gauge.panel_size.width > 0 ? gauge.panel_size.width : gauge.size.width;
        const int64_t h = gauge.panel_size.height > 0 ? gauge.panel_size.height : gauge.size.height;
        // Worked in 64 bits so that neither the difference nor the product below can overflow.
        const int64_t dx = int64_t(point.x) - gauge.panel_position.x;
        const int64_t dy = int64_t(point.y) - gauge.panel_position.y;
        // The right and bottom edges are outside, so gauges side by side never share a pixel. It
        // also keeps the result in range: a gauge 100 wide shown 200 wide has dx up to 199, and
        // 199 * 100 / 200 gives 99, its last column.
        if (dx < 0 || dy < 0 || dx >= w || dy >= h) continue;
        // The background pixel under the panel pixel's top-left corner.
        background.x = static_cast<int32_t>((dx * gauge.size.width) / w);
        background.y = static_cast<int32_t>((dy * gauge.size.height) / h);
        return &gauge;
    }
    return nullptr;
}

}  // namespace panel
