#include "media/ffmpeg_decode.h"

#include <iterator>

namespace {

// Decode errors in a row after which a stream counts as undecodable.
constexpr int kMaxErrorsInRow = 1000;

}  // namespace

void CDamageLog::Error(int64_t packet)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errors.insert(packet);
}

void CDamageLog::Key(int64_t packet, int64_t pts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_keys[packet] = pts;
    // What no picture still in the decoder can reach is let go, but for
    // the last error before it.
    constexpr int64_t kReach = 4096;
    while (m_keys.size() > 1 && m_keys.begin()->first < packet - kReach) m_keys.erase(m_keys.begin());
    while (m_errors.size() > 1 && *std::next(m_errors.begin()) < packet - kReach) m_errors.erase(m_errors.begin());
}

bool CDamageLog::Damaged(int64_t packet, int64_t pts)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    auto error = m_errors.upper_bound(packet);
    if (error == m_errors.begin()) return false;
    --error;
    for (auto key = m_keys.upper_bound(*error); key != m_keys.end() && key->first <= packet; ++key)
        if (m_errors.count(key->first) == 0 &&
            (key->second == AV_NOPTS_VALUE || pts == AV_NOPTS_VALUE || key->second <= pts))
            return false;
    return true;
}

void CDamageLog::Clear()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_errors.clear();
    m_keys.clear();
}

bool CFfmpegDecoder::Open(const Input& input, const std::string& name, MediaError& error)
{
    m_strName = name;
    m_nStream = input.stream->index;
    m_bLive = input.live;
    const AVCodecParameters* par = input.stream->codecpar;
    m_codec.reset();
    m_damage.Clear();
    m_codec.reset(avcodec_alloc_context3(input.decoder));
    m_packet.reset(av_packet_alloc());
    m_frame.reset(av_frame_alloc());
    m_bDraining = m_bPacketHeld = false;
    m_nErrorsInRow = 0;
    if (!m_codec || !m_packet || !m_frame) {
        error = {MediaError::Code::kTooLarge, "Not enough memory!"};
        return false;
    }
    int ret = avcodec_parameters_to_context(m_codec.get(), par);
    if (ret >= 0) {
        m_codec->pkt_timebase = input.stream->time_base;
        m_codec->thread_count = 0;  // as many as the machine has
        // Frame threads hold a picture back for each thread: a live input's
        // pictures must leave the decoder as soon as their data came.
        m_codec->thread_type = input.live ? FF_THREAD_SLICE : FF_THREAD_FRAME | FF_THREAD_SLICE;
        m_codec->opaque = &m_damage;
        ret = avcodec_open2(m_codec.get(), input.decoder, nullptr);
    }
    if (ret < 0) {
        error = {MediaError::Code::kUnsupported,
                 m_strName + ": the " + avcodec_get_name(par->codec_id) + " decoder cannot start: " + ErrorText(ret) +
                     "."};
        return false;
    }
    return true;
}

void CFfmpegDecoder::NumberPacket()
{
    m_codec->reordered_opaque = ++m_nPacket;
    // Data lost on the way (an MPEG-TS continuity error): the pictures that
    // refer to this one are damaged as if the decoder had failed on it.
    if (m_packet->flags & AV_PKT_FLAG_CORRUPT) {
        ++m_nCorrupt;
        m_damage.Error(m_nPacket);
    } else if (m_packet->flags & AV_PKT_FLAG_KEY) {
        m_damage.Key(m_nPacket, m_packet->pts);
    }
}

bool CFfmpegDecoder::FrameDamaged()
{
    const AVFrame& f = *m_frame;
    if (f.decode_error_flags != 0 || (f.flags & AV_FRAME_FLAG_CORRUPT) != 0) m_damage.Error(f.reordered_opaque);
    return m_damage.Damaged(f.reordered_opaque, f.pts != AV_NOPTS_VALUE ? f.pts : f.best_effort_timestamp);
}

CFfmpegDecoder::Step CFfmpegDecoder::Refused(int ret, MediaError& error)
{
    m_damage.Error(m_nPacket);
    if (++m_nErrorsInRow > kMaxErrorsInRow) {
        error = {MediaError::Code::kDecode, m_strName + " cannot be decoded: " + ErrorText(ret) + "."};
        return Step::kFailed;
    }
    return Step::kLost;
}

CFfmpegDecoder::Step CFfmpegDecoder::Decode(const Reader& read, MediaError& error)
{
    for (;;) {
        int ret = avcodec_receive_frame(m_codec.get(), m_frame.get());
        if (ret == 0) {
            m_nErrorsInRow = 0;
            return Step::kPicture;
        }
        if (ret == AVERROR_EOF) return Step::kEnd;
        // A picture the decoder gave up on: counted, and the run goes on.
        if (ret != AVERROR(EAGAIN)) return Refused(ret, error);
        if (m_bDraining) return Step::kEnd;
        const bool held = m_bPacketHeld;
        ret = held ? 0 : read(m_packet.get());
        m_bPacketHeld = false;
        if (ret == AVERROR(EAGAIN)) continue;
        if (ret < 0) {
            // The end of the input, or as far as it can be read: the decoder
            // still gives the pictures it holds.
            if (ret != AVERROR_EOF)
                error = {MediaError::Code::kTruncated,
                         m_strName + " cannot be read to its end: " + ErrorText(ret) + "."};
            m_bDraining = true;
            // A decoder that cannot even drain holds no more pictures.
            if (avcodec_send_packet(m_codec.get(), nullptr) < 0) return Step::kEnd;
            continue;
        }
        // A live stream joined between key pictures: what comes before the
        // first one cannot be decoded, and is no picture the chain damaged.
        const bool unjoined = m_bLive && !m_bJoined && !(m_packet->flags & AV_PKT_FLAG_KEY);
        if (m_packet->stream_index != m_nStream || unjoined) {
            av_packet_unref(m_packet.get());
            continue;
        }
        m_bJoined = true;
        if (!held) NumberPacket();
        // On the way to a picture, pictures nothing refers to are not needed
        // until close to it.
        if (m_nSkipBefore != AV_NOPTS_VALUE)
            m_codec->skip_frame = m_packet->pts != AV_NOPTS_VALUE && m_packet->pts < m_nSkipBefore ? AVDISCARD_NONREF
                                                                                                  : AVDISCARD_DEFAULT;
        ret = avcodec_send_packet(m_codec.get(), m_packet.get());
        if (ret == AVERROR(EAGAIN)) {
            // Pictures to take first; the packet goes in after them.
            m_bPacketHeld = true;
            continue;
        }
        av_packet_unref(m_packet.get());
        // A packet the decoder refuses counts as one picture it failed on.
        if (ret < 0) return Refused(ret, error);
    }
}

const AVPacket* CFfmpegDecoder::Land(AVFormatContext* format)
{
    avcodec_flush_buffers(m_codec.get());
    av_packet_unref(m_packet.get());
    m_bDraining = m_bPacketHeld = false;
    m_nErrorsInRow = 0;
    int ret = 0;
    while ((ret = av_read_frame(format, m_packet.get())) >= 0 && m_packet->stream_index != m_nStream)
        av_packet_unref(m_packet.get());
    if (ret < 0) return nullptr;
    NumberPacket();
    m_bPacketHeld = true;
    return m_packet.get();
}

void CFfmpegDecoder::SkipBefore(int64_t pts)
{
    m_nSkipBefore = pts;
    if (pts == AV_NOPTS_VALUE) m_codec->skip_frame = AVDISCARD_DEFAULT;
}
