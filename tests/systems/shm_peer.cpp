// A second holder of a named block, for the shared memory tests.
//
//   systems_shm_peer NAME BYTES
//
// Creates or opens the block NAME of BYTES bytes, maps all of it and answers
// "existed 0" or "existed 1" (or "error" and exit status 1).  Then reads
// commands from its standard input, one per line, answering each:
//   fill B         every byte set to B           -> "ok"
//   read OFFSET    the byte at OFFSET            -> its value
//   close-handle   the handle closed, view kept  -> "ok"
// At the end of its input it unmaps, closes and exits with status 0.
#include "platform/shm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: systems_shm_peer NAME BYTES\n");
        return 2;
    }
    const uint32_t bytes = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const PlatformShm* shm = platform_shm();
    int existed = -1;
    PlatformShmBlock* block = shm->create_or_open(argv[1], bytes, &existed);
    auto* view = block != nullptr ? static_cast<unsigned char*>(shm->map(block, bytes)) : nullptr;
    if (view == nullptr) {
        std::printf("error\n");
        return 1;
    }
    std::printf("existed %d\n", existed);
    std::fflush(stdout);

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.rfind("fill ", 0) == 0) {
            std::memset(view, std::atoi(line.c_str() + 5), bytes);
            std::printf("ok\n");
        } else if (line.rfind("read ", 0) == 0) {
            unsigned long at = std::strtoul(line.c_str() + 5, nullptr, 10);
            std::printf("%d\n", at < bytes ? view[at] : -1);
        } else if (line == "close-handle") {
            shm->close(block);
            block = nullptr;
            std::printf("ok\n");
        } else {
            std::printf("unknown\n");
        }
        std::fflush(stdout);
    }
    shm->unmap(view);
    shm->close(block);
    return 0;
}
