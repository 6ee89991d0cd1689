// Playing a scenario script on the live panel.
//
// The script is checked whole first, with the same checks as `panelhost
// run` plus the live panel's own limits: the gauges stay as the panel placed
// them, and nothing a page sends may write files.
#include "host/serve/serve_live.h"

#include "host/core/host.h"
#include "host/draw/commands_draw.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace panel {

namespace {

bool same_file(const std::string& a, const std::string& b)
{
    std::error_code ec1, ec2;
    const auto pa = std::filesystem::weakly_canonical(a, ec1);
    const auto pb = std::filesystem::weakly_canonical(b, ec2);
    if (ec1 || ec2) return a == b;
    return pa == pb;
}

// A `var` line checked as POST /api/var checks its request.
std::string check_live_var(const ScriptLine& line, const std::vector<LiveVar>& vars)
{
    int64_t token = 0;
    double value = 0;
    if (!parse_integer(line.words[1], INT32_MIN, INT32_MAX, token) || !parse_value(line.words[2], value))
        return "malformed var line";
    const auto v = std::find_if(vars.begin(), vars.end(), [&](const LiveVar& x) { return x.token == token; });
    if (v == vars.end()) return "unknown token " + std::to_string(token) + ": no placed gauge reads it";
    if (!std::isfinite(value)) return "value " + line.words[2] + " for token " + std::to_string(token) + " must be finite";
    if (value < v->min || value > v->max)
        return "value " + script_value(value) + " for token " + std::to_string(token) + " (" + v->role +
               ") is outside " + script_value(v->min) + " to " + script_value(v->max);
    return "";
}

}  // namespace

std::string load_player(Player& player, const std::string& name, const std::string& text,
                        const std::string& served_panel, const std::string& base_dir,
                        const std::vector<LiveVar>* vars)
{
    Player loaded;
    loaded.name = name;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    auto where = [&]() { return name + ":" + std::to_string(number) + ": "; };
    while (std::getline(in, raw)) {
        ++number;
        ScriptLine line;
        line.file = name;
        line.line = number;
        if (std::string bad = split_script_line(raw, line.words); !bad.empty()) return where() + bad;
        if (line.words.empty()) continue;
        const std::string& command = line.words[0];
        const ScriptCommand* known = find_script_command(host_command_tables(), command);
        if (known == nullptr) return where() + "unknown command " + shown_name(command);
        // A `panel` line is checked against the panel being served below;
        // the file it names need not be readable from here.
        if (known->check != nullptr && command != "panel")
            if (std::string bad = known->check(line); !bad.empty()) return where() + bad;
        if (command == "var" && vars != nullptr)
            if (std::string bad = check_live_var(line, *vars); !bad.empty()) return where() + bad;
        if (command == "var" || command == "click" || command == "cycle") {
            loaded.lines.push_back(std::move(line));
        } else if (command == "panel") {
            std::filesystem::path named(line.words.size() == 2 ? line.words[1] : "");
            if (named.is_relative()) named = std::filesystem::path(base_dir) / named;
            if (line.words.size() != 2 || !same_file(named.string(), served_panel))
                return where() + "the live panel shows " + served_panel +
                       "; a script for another panel is not played here";
        } else if (command == "dump" || command == "png") {
            // Output for headless runs; the page shows the panel itself.
        } else {
            return where() + shown_name(command) + " is not played on the live panel (it would change "
                   "the placed gauges or the host's files)";
        }
    }
    loaded.active = true;
    player = std::move(loaded);
    return "";
}

std::string load_demo(LivePanel& live, const std::string& text)
{
    return load_player(live.player, live.options.demo_file, text, live.panel_path, live.options.project_dir,
                       &live.vars);
}

std::string start_demo(LivePanel& live)
{
    std::ifstream in(live.options.demo_file, std::ios::binary);
    if (!in) return live.options.demo_file + ": cannot read the demo flight";
    std::ostringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    const bool loops = live.options.demo;
    const auto loaded = call_on_panel<std::string>(live, [body, loops](LivePanel& l) {
        // Checked first against the panel as it is, then played on gauges
        // placed afresh.
        Player check;
        if (std::string bad = load_player(check, l.options.demo_file, body, l.panel_path, l.options.project_dir, &l.vars);
            !bad.empty())
            return bad;
        if (std::string refused = replace_panel(l); !refused.empty()) return refused;
        l.demo_loops = loops;
        return load_demo(l, body);
    });
    if (!loaded) return "the panel did not answer in time";
    return *loaded;
}

}  // namespace panel
