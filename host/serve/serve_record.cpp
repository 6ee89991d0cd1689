// Recording the live panel as a scenario script.
//
// Lines are written in the order things happened on the panel thread.  A
// press is written as a `click` line when it happens; its `hold N` (the
// cycles the button stayed down) is added when the button comes up, so that
// `panelhost run` keeps the button down over the same cycles.
#include "host/serve/serve_live.h"

#include <charconv>
#include <cmath>

namespace panel {

namespace {

// Writes the cycles run since the last line as one `cycle N` line.
void catch_up(Recorder& rec, const Host& host)
{
    if (host.cycle > rec.last_cycle) {
        rec.lines.push_back("cycle " + std::to_string(host.cycle - rec.last_cycle));
        rec.last_cycle = host.cycle;
    }
}

std::string quoted_if_needed(const std::string& word)
{
    for (char c : word)
        if (c == ' ' || c == '\t' || c == '#') return "\"" + word + "\"";
    return word;
}

}  // namespace

std::string script_value(double value)
{
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    if (value == 0.0) return std::signbit(value) ? "-0" : "0";
    char buffer[64];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (ec != std::errc()) return "0";   // 64 characters hold any double
    return std::string(buffer, end);
}

void record_start(Recorder& rec, const Host& host, const std::string& panel_file)
{
    rec = Recorder{};
    rec.on = true;
    rec.last_cycle = host.cycle;
    rec.lines.push_back("# Recorded on the live panel.  Replay: panelhost run FILE");
    rec.lines.push_back("panel " + quoted_if_needed(panel_file));
    for (const auto& [token, value] : host.vars)
        rec.lines.push_back("var " + std::to_string(token) + " " + script_value(value));
}

void record_var(Recorder& rec, const Host& host, int32_t token, double value)
{
    if (!rec.on) return;
    catch_up(rec, host);
    const std::string line = "var " + std::to_string(token) + " " + script_value(value);
    // A slider sends many values between two cycles; only the last counts.
    const std::string prefix = "var " + std::to_string(token) + " ";
    if (!rec.lines.empty() && rec.lines.back().rfind(prefix, 0) == 0) {
        rec.lines.back() = line;
        return;
    }
    rec.lines.push_back(line);
}

void record_press(Recorder& rec, const Host& host, const std::string& gauge, int32_t x, int32_t y)
{
    if (!rec.on) return;
    catch_up(rec, host);
    rec.lines.push_back("click " + quoted_if_needed(gauge) + " " + std::to_string(x) + " " + std::to_string(y));
    rec.open_click = static_cast<long>(rec.lines.size()) - 1;
}

void record_release(Recorder& rec, uint64_t held_cycles)
{
    if (!rec.on || rec.open_click < 0) return;
    if (held_cycles > 0) rec.lines[static_cast<size_t>(rec.open_click)] += " hold " + std::to_string(held_cycles);
    rec.open_click = -1;
}

void record_click(Recorder& rec, const Host& host, const std::string& gauge, int32_t x, int32_t y,
                  uint64_t hold)
{
    if (!rec.on) return;
    record_press(rec, host, gauge, x, y);
    record_release(rec, hold);
}

std::string record_text(Recorder& rec, const Host& host)
{
    if (rec.on) catch_up(rec, host);
    std::string text;
    for (const std::string& line : rec.lines) text += line + "\n";
    return text;
}

std::string record_stop(Recorder& rec, const Host& host)
{
    if (!rec.on) return record_text(rec, host);
    // A press still open (the caller did not let it up first) stays a plain click.
    rec.open_click = -1;
    std::string text = record_text(rec, host);
    rec.on = false;
    return text;
}

}  // namespace panel
