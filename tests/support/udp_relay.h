#pragma once
// A chain's network on the loopback: every datagram that comes in on one
// port goes out to another after a set delay; a burst of them can be lost.
#include <atomic>
#include <cstdint>
#include <thread>

namespace avitest {

// A UDP port on the loopback that nothing listens on now.
int FreeUdpPort();

class UdpRelay {
public:
    // Forwards what comes to InPort() to 127.0.0.1:outPort, each datagram
    // delayMs later; datagrams dropFrom ... dropFrom + dropCount - 1 (counted
    // from 0) are lost. inPort: where it listens, 0 for any free port.
    UdpRelay(int outPort, int delayMs, int64_t dropFrom = -1, int64_t dropCount = 0, int inPort = 0);
    ~UdpRelay();
    UdpRelay(const UdpRelay&) = delete;
    UdpRelay& operator=(const UdpRelay&) = delete;

    int InPort() const { return m_inPort; }
    int64_t Dropped() const { return m_dropped.load(); }

private:
    void Run();

    int m_in = -1, m_out = -1, m_inPort = 0, m_outPort, m_delayMs;
    int64_t m_dropFrom, m_dropCount;
    std::atomic<bool> m_stop{false};
    std::atomic<int64_t> m_dropped{0};
    std::thread m_thread;
};

}  // namespace avitest
