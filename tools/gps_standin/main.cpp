// gps_standin - plays the outside GPS program for the systems server.
//
//   gps_standin [--steering V]
//
// Creates (or, when they exist already, opens) the GPS program's two named
// blocks, the GpsComBlock "HALDOR31_COM_IPC_11" (118 bytes) and the
// GpsPgrBlock "HALDOR31_PGR_IPC_11" (6831 bytes), through the same named
// shared memory as the gauge modules (so PANEL_SHM_PREFIX applies), sets the
// GpsComBlock's steering_flag to V (default 0) and answers "ready".
//
// Then it takes commands on its standard input, one a line, and answers each
// with one line on its standard output:
//   steering V   sets steering_flag to V              -> "ok"
//   status       reads both words the server uses     -> "steering_flag V power_off_flag P"
//   quit         releases the blocks and exits 0      -> (no answer)
// Anything else answers "error: ..." and changes nothing.  At the end of its
// input (its controller has gone) it releases the blocks and exits 0.  When
// the blocks cannot be had it writes "error: ..." and exits 1.
#include "systems/block.h"

#include "platform/shm.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

namespace {

using namespace systems;

// A decimal 32-bit integer, whole text; false when malformed.
bool parse_i32(const char* text, int32_t& out)
{
    if (text == nullptr || *text == '\0') return false;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < INT32_MIN || v > INT32_MAX) return false;
    out = static_cast<int32_t>(v);
    return true;
}

struct Held {
    PlatformShmBlock* handle = nullptr;
    void*             view   = nullptr;
};

Held hold(const char* name, uint32_t bytes)
{
    const PlatformShm* shm = platform_shm();
    int existed = 0;
    Held held;
    held.handle = shm->create_or_open(name, bytes, &existed);
    if (held.handle != nullptr) held.view = shm->map(held.handle, bytes);
    return held;
}

void release(Held& held)
{
    platform_shm()->unmap(held.view);
    platform_shm()->close(held.handle);
    held = Held{};
}

}  // namespace

int main(int argc, char** argv)
{
    int32_t steering = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--steering") == 0 && i + 1 < argc && parse_i32(argv[i + 1], steering)) {
            ++i;
        } else {
            std::fprintf(stderr, "usage: gps_standin [--steering V]\n");
            return 2;
        }
    }

    Held com = hold(kGpsComBlockName, kGpsComBlockBytes);
    Held pgr = hold(kGpsPgrBlockName, kGpsPgrBlockBytes);
    if (com.view == nullptr || pgr.view == nullptr) {
        std::printf("error: cannot create or map the GPS blocks\n");
        std::fflush(stdout);
        release(com);
        release(pgr);
        return 1;
    }
    auto& block = *static_cast<GpsComBlock*>(com.view);
    set(block, gps::steering_flag, steering);
    std::printf("ready\n");
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "quit") break;
        int32_t value = 0;
        if (line.rfind("steering ", 0) == 0 && parse_i32(line.c_str() + 9, value)) {
            set(block, gps::steering_flag, value);
            std::printf("ok\n");
        } else if (line == "status") {
            std::printf("steering_flag %d power_off_flag %d\n", static_cast<int>(get(block, gps::steering_flag)),
                        static_cast<int>(get(block, gps::power_off_flag)));
        } else {
            std::printf("error: unknown command \"%s\"\n", line.c_str());
        }
        std::fflush(stdout);
    }
    release(com);
    release(pgr);
    return 0;
}
