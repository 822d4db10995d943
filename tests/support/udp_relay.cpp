/*
 * Passes datagrams from one loopback socket to several ports, each after its own delay, with a
 * chosen run of them left out. The constructor opens the sockets and starts a thread in Run, which
 * does all the receiving and sending and owns the held datagrams. The destructor ends that loop
 * through m_stop, so what is still held then is not sent.
 */
#include "udp_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <stdexcept>
#include <vector>

namespace avitest {

namespace {

sockaddr_in Loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A UDP socket bound to port on the loopback (0: any free one); its port.
int Bind(int port, int& bound)
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = Loopback(port);
    socklen_t size = sizeof address;
    // Port 0 lets the system choose, so the port is read back with getsockname.
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        throw std::runtime_error("cannot bind a UDP socket on the loopback");
    bound = ntohs(address.sin_port);
    return s;
}

}  // namespace

int FreeUdpPort()
{
    int port = 0;
    close(Bind(0, port));
    return port;
}

UdpRelay::UdpRelay(std::vector<Route> routes, int64_t dropFrom, int64_t dropCount, int inPort)
    : m_routes(std::move(routes)), m_dropFrom(dropFrom), m_dropCount(dropCount)
{
    m_in = Bind(inPort, m_inPort);
    // Room for seconds of a stream while it is held.
    const int room = 32 << 20;
    setsockopt(m_in, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
    m_out = socket(AF_INET, SOCK_DGRAM, 0);
    if (m_out < 0) throw std::runtime_error("cannot make a UDP socket");
    // Started last, since Run uses the sockets and routes at once.
    m_thread = std::thread([this] { Run(); });
}

UdpRelay::~UdpRelay()
{
    m_stop = true;
    // The join comes before the closes, since Run may still be using both sockets, or waiting up
    // to 20 ms in poll.
    m_thread.join();
    close(m_in);
    close(m_out);
}

void UdpRelay::Run()
{
    using Clock = std::chrono::steady_clock;
    struct Held {
        Clock::time_point due;
        sockaddr_in to;
        std::vector<char> data;
    };
    // Each route's datagrams in the order they are due.
    std::vector<std::deque<Held>> held(m_routes.size());
    int64_t received = 0;
    std::vector<char> buffer(65536);
    while (!m_stop) {
        // Wait for a datagram, or until the first one held is due.
        int wait = 20;
        for (const std::deque<Held>& route : held) {
            if (route.empty()) continue;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(route.front().due - Clock::now());
            // At most 20 ms, so that m_stop is noticed; a datagram overdue by 3 ms gives 0 rather
            // than -3, which poll would take as no time limit.
            wait = static_cast<int>(std::max<int64_t>(0, std::min<int64_t>(wait, left.count())));
        }
        pollfd in{m_in, POLLIN, 0};
        if (poll(&in, 1, wait) > 0 && (in.revents & POLLIN)) {
            const ssize_t n = recv(m_in, buffer.data(), buffer.size(), 0);
            if (n > 0) {
                const int64_t index = received++;
                // Lost datagrams are counted too: with dropFrom 10 and dropCount 3, numbers 10, 11
                // and 12 vanish and 13 passes.
                if (index < m_dropFrom || index >= m_dropFrom + m_dropCount)
                    for (size_t r = 0; r < m_routes.size(); ++r)
                        held[r].push_back({Clock::now() + std::chrono::milliseconds(m_routes[r].delayMs),
                                           Loopback(m_routes[r].port),
                                           std::vector<char>(buffer.begin(), buffer.begin() + n)});
            }
        }
        // A route's delay is constant, so its front is due first and the loop can stop at the
        // first one not yet due.
        for (std::deque<Held>& route : held)
            while (!route.empty() && route.front().due <= Clock::now()) {
                const Held& h = route.front();
                sendto(m_out, h.data.data(), h.data.size(), 0, reinterpret_cast<const sockaddr*>(&h.to), sizeof h.to);
                route.pop_front();
            }
    }
}

}  // namespace avitest
