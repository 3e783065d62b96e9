// vm-ftdi-function FFS_DIR: plays an FT232R adapter on the FunctionFS
// function mounted at FFS_DIR (see FtdiFunction). Prints the robot's end of
// the line, a pseudo-terminal, as "robot-end /dev/pts/N", then serves the
// host until SIGTERM or SIGINT, with one line per control request
// ("request 40 03 value 4138 index 0000 length 0": type, request, value,
// index, length, in hex).
#include "FtdiFunction.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

std::atomic<bool> g_stop {false};

void onSignal(int)
{
    g_stop = true;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: vm-ftdi-function FFS_DIR\n");
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    FtdiFunction function;
    std::string strError;
    if (!function.start(argv[1], strError)) {
        std::fprintf(stderr, "vm-ftdi-function: %s\n", strError.c_str());
        return 1;
    }
    std::printf("robot-end %s\n", function.slavePath().c_str());
    std::fflush(stdout);
    function.run(g_stop);
    return 0;
}
