#pragma once
// The decoder of an input's chosen stream: packets in, in decode order,
// frames out, each with whether a decode error reaches it. Private to media/.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "media/ffmpeg_input.h"

// Which pictures a decode error reaches, in the order packets go into the
// decoder. A decoder with frame threads loses the damage flags of its frames
// now and then, and conceals differently than with one thread; but it always
// logs its errors, from the thread that decodes the packet, whose context
// carries the packet's number in reordered_opaque. So a picture is damaged
// when an error came at or before its packet and no key packet decoded
// cleanly in between (and shows no later than it): the same pictures with
// one thread or many, and also those that only refer to a damaged one.
class CDamageLog {
public:
    // Called from the decoder's threads.
    void Error(int64_t packet);
    void Key(int64_t packet, int64_t pts);
    bool Damaged(int64_t packet, int64_t pts);
    void Clear();

private:
    std::mutex m_mutex;
    std::set<int64_t> m_errors;       // packets the decoder failed on
    std::map<int64_t, int64_t> m_keys;  // key packets and their times
};

class CFfmpegDecoder {
public:
    enum class Step {
        kPicture,  // a frame in Frame()
        kLost,     // a picture the decoder gave up on; the run goes on
        kEnd,      // the decoder gave its last picture
        kFailed,   // the stream cannot be decoded: the reason in error
    };
    // Reads the input's next packet: 0, or AVERROR_EOF or another error code.
    using Reader = std::function<int(AVPacket*)>;

    // Starts a decoder for the stream of input (name: for the messages).
    bool Open(const Input& input, const std::string& name, MediaError& error);
    // Stops it: its threads refer to the input.
    void Close() { m_codec.reset(); }
    // The next step. A read error before the end leaves kTruncated in error
    // and drains the decoder on.
    Step Decode(const Reader& read, MediaError& error);
    // After a seek: forgets what the decoder holds and holds the stream's
    // next packet of format for it; null when none came.
    const AVPacket* Land(AVFormatContext* format);
    // Until a packet at or after pts, pictures nothing refers to are skipped;
    // AV_NOPTS_VALUE: none are.
    void SkipBefore(int64_t pts);
    // Whether the frame in Frame() counts as damaged.
    bool FrameDamaged();

    AVFrame& Frame() const { return *m_frame; }
    const AVCodecContext& Codec() const { return *m_codec; }
    int64_t Corrupt() const { return m_nCorrupt; }

private:
    // Gives the packet in m_packet, read for the decoder, its number, which
    // reaches its frame and the decoder's log.
    void NumberPacket();
    Step Refused(int ret, MediaError& error);

    std::string m_strName;
    int m_nStream = -1;
    bool m_bLive = false;
    CDamageLog m_damage;  // outlives the decoder's threads, which write to it
    CodecPtr m_codec;
    PacketPtr m_packet;
    FramePtr m_frame;
    bool m_bDraining = false;
    bool m_bPacketHeld = false;  // m_packet waits for the decoder to take it
    bool m_bJoined = false;      // a key packet of the live input came
    int64_t m_nPacket = 0;       // packets of the stream read, in decode order
    int64_t m_nCorrupt = 0;      // packets of the stream the demuxer flagged corrupt
    int m_nErrorsInRow = 0;
    // While seeking: packets before this time may skip the pictures no other refers to.
    int64_t m_nSkipBefore = AV_NOPTS_VALUE;
};
