#pragma once
// A chain's network on the loopback: every datagram that comes in on one
// port goes out on each route after the route's delay; a burst of them can
// be lost on the way.
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace avitest {

// A UDP port on the loopback that nothing listens on now.
int FreeUdpPort();

class UdpRelay {
public:
    struct Route {
        int port;     // on 127.0.0.1
        int delayMs;  // how long each datagram is held
    };
    // Forwards what comes to InPort() along every route; datagrams
    // dropFrom ... dropFrom + dropCount - 1 (counted from 0) are lost.
    // inPort: where it listens, 0 for any free port.
    UdpRelay(std::vector<Route> routes, int64_t dropFrom = -1, int64_t dropCount = 0, int inPort = 0);
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    int InPort() const { return m_inPort; }

private:
    void Run();

    std::vector<Route> m_routes;
    int m_in = -1, m_out = -1, m_inPort = 0;
    int64_t m_dropFrom, m_dropCount;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

}  // namespace avitest
