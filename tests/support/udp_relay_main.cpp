// The relay of the live tests as a program, for the benchmarks:
// vantrel-udp-relay IN_PORT SECONDS OUT_PORT DELAY_MS [OUT_PORT DELAY_MS ...]
// prints nothing, and relays what comes to 127.0.0.1:IN_PORT to each
// 127.0.0.1:OUT_PORT after its delay, for SECONDS.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "udp_relay.h"

int main(int argc, char** argv)
{
    if (argc < 5 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: vantrel-udp-relay IN_PORT SECONDS OUT_PORT DELAY_MS [OUT_PORT DELAY_MS ...]\n");
        return 2;
    }
    std::vector<avitest::UdpRelay::Route> routes;
    for (int i = 3; i + 1 < argc; i += 2) routes.push_back({std::atoi(argv[i]), std::atoi(argv[i + 1])});
    avitest::UdpRelay relay(routes, -1, 0, std::atoi(argv[1]));
    std::this_thread::sleep_for(std::chrono::duration<double>(std::atof(argv[2])));
    return 0;
}
