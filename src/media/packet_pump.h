#pragma once
// The packets of one stream of a live input, read on a thread of their own:
// a socket or a capture device is drained at its own pace however long a
// picture takes to decode, and nothing is lost to a full kernel buffer while
// the reader is busy.
extern "C" {
#include <libavformat/avformat.h>
}

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CPacketPump {
public:
    // Reads stream `stream` of format until its end, an error or stop turns
    // true (format's interrupt callback must return stop, so that a read
    // blocked on a socket ends too).
    CPacketPump(AVFormatContext* format, int stream, std::atomic<bool>& stop);
    ~CPacketPump();
    CPacketPump(const CPacketPump&) = delete;
    CPacketPump& operator=(const CPacketPump&) = delete;

    // The next packet, moved into packet: 0, the read's end code
    // (AVERROR_EOF or an error) once all before it are given, or
    // AVERROR_EXIT when stopped() turned true before one came.
    int Next(AVPacket* packet, const std::function<bool()>& stopped);
    // Packets left out because the queue was full: the reader fell behind
    // by more than it may hold.
    int64_t Overflowed() const { return m_nOverflowed.load(); }

private:
    void Run(AVFormatContext* format, int stream);

    std::atomic<bool>& m_stop;
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::deque<AVPacket*> m_queue;
    size_t m_nBytes = 0;
    int m_nEnd = 0;  // the read's end code once it ended
    std::atomic<int64_t> m_nOverflowed{0};
    std::thread m_thread;
};
