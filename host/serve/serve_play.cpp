// Playing a scenario script on the live panel.
//
// The script is checked whole first, with the same checks as `panelhost
// run` plus the live panel's own limits: the gauges stay as the panel placed
// them, and nothing a page sends may write files.
#include "host/serve/serve_live.h"

#include "host/core/host.h"
#include "host/draw/commands_draw.h"

#include <filesystem>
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

}  // namespace

std::string load_player(Player& player, const std::string& name, const std::string& text,
                        const std::string& served_panel, const std::string& base_dir)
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

}  // namespace panel
