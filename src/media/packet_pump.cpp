#include "media/packet_pump.h"

#include <chrono>

namespace {
// What the queue may hold: minutes of a broadcast stream, seconds of a raw
// capture. Beyond it packets are left out and counted, rather than the
// memory of the machine.
constexpr size_t kMaxQueueBytes = size_t{512} << 20;
}  // namespace

CPacketPump::CPacketPump(AVFormatContext* format, int stream, std::atomic<bool>& stop)
    : m_stop(stop), m_thread([this, format, stream] { Run(format, stream); })
{
}

CPacketPump::~CPacketPump()
{
    m_stop = true;
    m_thread.join();
    for (AVPacket* p : m_queue) av_packet_free(&p);
}

void CPacketPump::Run(AVFormatContext* format, int stream)
{
    for (;;) {
        AVPacket* packet = av_packet_alloc();
        const int ret = packet ? av_read_frame(format, packet) : AVERROR(ENOMEM);
        if (ret < 0 || m_stop) {
            av_packet_free(&packet);
            std::lock_guard<std::mutex> lock(m_mutex);
            m_nEnd = ret < 0 ? ret : AVERROR_EXIT;
            m_arrived.notify_one();
            return;
        }
        if (packet->stream_index != stream) {
            av_packet_free(&packet);
            continue;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_nBytes + static_cast<size_t>(packet->size) > kMaxQueueBytes) {
            ++m_nOverflowed;
            av_packet_free(&packet);
            continue;
        }
        m_nBytes += static_cast<size_t>(packet->size);
        m_queue.push_back(packet);
        m_arrived.notify_one();
    }
}

int CPacketPump::Next(AVPacket* packet, const std::function<bool()>& stopped)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (!m_queue.empty()) {
            AVPacket* next = m_queue.front();
            m_queue.pop_front();
            m_nBytes -= static_cast<size_t>(next->size);
            av_packet_move_ref(packet, next);
            av_packet_free(&next);
            return 0;
        }
        if (m_nEnd != 0) return m_nEnd;
        if (stopped && stopped()) return AVERROR_EXIT;
        // Looks again now and then, so that a stop is seen while nothing comes.
        m_arrived.wait_for(lock, std::chrono::milliseconds(50));
    }
}
