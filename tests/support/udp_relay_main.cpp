// The relay of the live tests as a program, for the benchmarks:
// vantrel-udp-relay IN_PORT OUT_PORT DELAY_MS SECONDS prints nothing, relays
// what comes to 127.0.0.1:IN_PORT to 127.0.0.1:OUT_PORT for SECONDS.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "udp_relay.h"

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: vantrel-udp-relay IN_PORT OUT_PORT DELAY_MS SECONDS\n");
        return 2;
    }
    avitest::UdpRelay relay(std::atoi(argv[2]), std::atoi(argv[3]), -1, 0, std::atoi(argv[1]));
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[4])));
    return 0;
}
