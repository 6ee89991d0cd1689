// gps_process.h - the GPS stand-in's process and its line channel: the
// platform's part of gps_child (gps_child_posix.cpp, gps_child_win.cpp).
// One process at a time, process-wide; called on the panel thread only.
#pragma once

#include <string>
#include <vector>

namespace panel::gps_process {

// How long the host waits for one answer line, or for the stand-in to go.
inline constexpr int kAnswerMs = 10000;

// The stand-in program the build made.
std::string built_program();
// Starts PROGRAM with ARGS (the words after its name), its standard input
// and output the channel; "" when it started, else why not.
std::string start(const std::string& program, const std::vector<std::string>& args);
// Whether it still runs; false once it has ended on its own.
bool running();
// The next line without its line end, or "" after kAnswerMs or when the
// stand-in closed its output.
std::string read_line();
// Sends LINE and reads the answer line ("" when either fails).
std::string ask(const std::string& line);
// Asks the stand-in to quit and waits for it; ends it when it does not go
// within kAnswerMs.
void finish();

}  // namespace panel::gps_process
