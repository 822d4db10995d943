// Inputs decoded by FFmpeg's libraries: the best video stream, every picture
// in stream order (no rate conversion), handed on as 8-bit planes.
//
// Times count from the first picture (an MPEG-TS file starts at 0, not at its
// 1.4 s clock offset; H.264 in AVI not at its reorder delay), from each
// picture's best-effort time stamp in the stream's time base, so variable
// frame rates stay visible.
//
// The input's demuxer, its decoder, the conversion to 8-bit planes and the
// cache of random access each live in a file of their own; this one ties
// them together and keeps the index of the pictures' times for seeking.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "media/ffmpeg_decode.h"
#include "media/ffmpeg_input.h"
#include "media/packet_pump.h"
#include "media/picture_cache.h"
#include "media/picture_convert.h"
#include "media/sources.h"
#include "platform/clock.h"
#include "platform/messages.h"

namespace {

class CFfmpegPictureSource : public IPictureSource {
public:
    CFfmpegPictureSource(std::string name, int stream, const InputFormat* format)
        : m_strName(std::move(name)), m_nStream(stream),
          m_format(format ? std::optional<InputFormat>(*format) : std::nullopt)
    {
    }
    bool Open(MediaError& error);

    bool Next(MediaPicture& picture) override;
    bool Get(int64_t number, MediaPicture& picture) override;
    int64_t Count() const override { return m_nCount; }
    StreamChoice Chosen() const override { return {m_nStream, m_input.videoStreams}; }
    double Rate() const override { return av_q2d(StreamRate(*m_input.stream)); }
    double Origin() const override
    {
        return m_nStart != AV_NOPTS_VALUE ? static_cast<double>(m_nStart) * av_q2d(m_input.stream->time_base) : 0;
    }
    bool Live() const override { return m_input.live; }
    void StopWhen(std::function<bool()> stopped) override { m_stopped = std::move(stopped); }
    int64_t InputErrors() const override { return m_decoder.Corrupt() + (m_pump ? m_pump->Overflowed() : 0); }
    const MediaError& Error() const override { return m_error; }
    SourceTraits Traits() const override;
    bool NextLuma(int first, int last, MediaPicture& picture) override;
    bool MoreLuma(int first, int last, MediaPicture& picture) override;

private:
    // Decodes the next picture; whole: all planes, else luma lines first ... last.
    bool Advance(bool whole, int first, int last, MediaPicture& picture);
    // The next decoded frame in the decoder's Frame(), or a picture that
    // failed to decode (false in decoded); false at the end or on failure.
    bool Decode(bool& decoded);
    bool Fail(MediaError::Code code, const std::string& text)
    {
        m_error = {code, text};
        return false;
    }
    // Hands the decoder's frame on as 8-bit planes.
    bool Present(bool whole, int first, int last, MediaPicture& picture)
    {
        return m_convert.Present(m_decoder.Frame(), whole, first, last, picture, m_strName, m_error);
    }
    double Seconds(int64_t timestamp);
    // Random access: the presentation times of all pictures from one pass
    // over the packets; false when the input does not allow it (a pipe, a
    // packet without time, two pictures at one time).
    bool BuildIndex();
    // Decodes forward to picture `number`, found by its time, after a seek to
    // the key picture at or before it when `seek`; keeps the `kept` pictures
    // before it in the cache. False when the decode does not meet the
    // picture's time.
    bool DecodeTo(int64_t number, bool seek, int64_t kept, MediaPicture& picture);
    // Seeks so that decoding starts at key picture m_keys[index] or an
    // earlier one; false when no way lands there.
    bool SeekToKey(size_t index);
    // Decodes afresh from the start of the file.
    bool Restart();
    // The number of the picture with presentation time pts, or 0.
    int64_t NumberAt(int64_t pts) const;

    // The next packet of the input, from the pump for a live one.
    int ReadPacket(AVPacket* packet);
    // The decoder gave its last picture: the end, or an early one when the
    // container declares more pictures or a longer time than came. False.
    bool Ended();

    std::string m_strName;
    int m_nStream;  // the container's number of the stream read; -1 until chosen
    std::optional<InputFormat> m_format;  // how to take an input that cannot tell
    const InputFormat* GivenFormat() const { return m_format ? &*m_format : nullptr; }
    Input m_input;
    CFfmpegDecoder m_decoder;
    CPictureConverter m_convert;
    MediaError m_error;
    std::unique_ptr<CPacketPump> m_pump;  // reads a live input; stops before m_input closes
    std::function<bool()> m_stopped;
    // Stopped by its reader: the pictures the decoder still gives came out
    // only because of the stop, at no time that tells when they arrived.
    bool m_bStopped = false;
    int64_t m_nCount = -1;
    int64_t m_nCurrent = 0;       // the number last given
    int64_t m_nStart = AV_NOPTS_VALUE;  // time stamp of the first picture
    int64_t m_nLast = AV_NOPTS_VALUE;   // and of the last one

    int64_t m_nGiven = 0;         // the number last handed on (Get may answer from the cache)
    bool m_bIndexed = false;      // BuildIndex has run
    bool m_bSeekable = false;     // and found the times usable
    std::vector<int64_t> m_pts;   // presentation time of picture n at n - 1
    std::vector<int64_t> m_keys;  // numbers of the key pictures, ascending
    std::vector<int64_t> m_keyPos;  // and their places in the file, -1 when unknown
    CPictureCache m_cache;
    // How many pictures of this input the cache holds: before the first
    // stored, as many as of 4:2:0 at the stream's size.
    int64_t CachePictures() const
    {
        const AVCodecContext& codec = m_decoder.Codec();
        return m_cache.Pictures(size_t{3} * static_cast<size_t>(codec.width) * static_cast<size_t>(codec.height) / 2);
    }
};

bool CFfmpegPictureSource::Open(MediaError& error)
{
    if (!OpenInput(m_strName, m_nStream, m_input, error, GivenFormat())) return false;
    m_nStream = m_input.stream->index;
    const AVCodecParameters* par = m_input.stream->codecpar;
    if (par->width > kMaxSide || par->height > kMaxSide) {
        error = {MediaError::Code::kTooLarge, TooLargeText(m_strName, par->width, par->height)};
        return false;
    }
    if (!m_decoder.Open(m_input, m_strName, error)) return false;
    if (m_input.stream->nb_frames > 0) m_nCount = m_input.stream->nb_frames;
    if (m_input.live) m_pump = std::make_unique<CPacketPump>(m_input.format.get(), m_nStream, m_input.interrupt->stop);
    return true;
}

int CFfmpegPictureSource::ReadPacket(AVPacket* packet)
{
    // Stopped by its reader: the end of a live input, whose decoder then
    // gives the pictures it holds.
    if (m_pump && m_stopped && m_stopped()) {
        m_bStopped = true;
        return AVERROR_EOF;
    }
    const int ret = m_pump ? m_pump->Next(packet, m_stopped) : av_read_frame(m_input.format.get(), packet);
    if (ret == AVERROR_EXIT) {
        m_bStopped = true;
        return AVERROR_EOF;
    }
    return ret;
}

bool CFfmpegPictureSource::Ended()
{
    const AVStream& stream = *m_input.stream;
    const AVFormatContext& format = *m_input.format;
    // An MP4 whose index comes after its pictures gives none through a pipe:
    // the pictures went by before the index said where they are.
    if (m_nCurrent == 0 && format.pb && (format.pb->seekable & AVIO_SEEKABLE_NORMAL) == 0 &&
        std::strncmp(format.iformat->name, "mov,", 4) == 0)
        return Fail(MediaError::Code::kUnsupported,
                    m_strName + " is an MP4 whose index comes after its pictures, which cannot be read from a pipe: "
                                "give the file itself, or write it with -movflags +faststart.");
    const std::string early = EndsEarlyText(m_strName, format, stream, m_nCurrent, m_nStart, m_nLast);
    if (!early.empty()) return Fail(MediaError::Code::kTruncated, early);
    return Fail(MediaError::Code::kEnd, "");
}

bool CFfmpegPictureSource::Decode(bool& decoded)
{
    decoded = false;
    switch (m_decoder.Decode([this](AVPacket* packet) { return ReadPacket(packet); }, m_error)) {
    case CFfmpegDecoder::Step::kPicture: decoded = true; return true;
    case CFfmpegDecoder::Step::kLost: return true;
    case CFfmpegDecoder::Step::kEnd: return Ended();
    case CFfmpegDecoder::Step::kFailed: break;
    }
    return false;
}

double CFfmpegPictureSource::Seconds(int64_t timestamp)
{
    if (timestamp == AV_NOPTS_VALUE) {
        // Pictures drained from a reordering decoder in a container without
        // presentation times (H.264 in AVI) have none: one picture after the last.
        const AVRational rate = m_input.stream->avg_frame_rate;
        if (m_nLast == AV_NOPTS_VALUE || rate.num <= 0 || rate.den <= 0) return -1;
        timestamp = m_nLast + std::max<int64_t>(1, av_rescale_q(1, av_inv_q(rate), m_input.stream->time_base));
    }
    m_nLast = timestamp;
    if (m_nStart == AV_NOPTS_VALUE) m_nStart = timestamp;
    return static_cast<double>(timestamp - m_nStart) * av_q2d(m_input.stream->time_base);
}

bool CFfmpegPictureSource::Advance(bool whole, int first, int last, MediaPicture& picture)
{
    picture = MediaPicture{};
    // A decode that ended with a read error says so once the pictures held are out.
    MediaError pending = m_error.code == MediaError::Code::kTruncated ? m_error : MediaError{};
    av_frame_unref(&m_decoder.Frame());
    bool decoded = false;
    if (!Decode(decoded)) {
        if (m_error.code == MediaError::Code::kEnd && pending.code != MediaError::Code::kNone) m_error = pending;
        return false;
    }
    if (pending.code != MediaError::Code::kNone) m_error = pending;
    picture.number = m_nGiven = ++m_nCurrent;
    if (!decoded) {
        picture.damaged = true;
        return true;
    }
    picture.seconds = Seconds(m_decoder.Frame().best_effort_timestamp);
    if (m_input.live && !m_bStopped) picture.arrival = UtcMicroseconds();
    picture.damaged = m_decoder.FrameDamaged();
    return Present(whole, first, last, picture);
}

bool CFfmpegPictureSource::MoreLuma(int first, int last, MediaPicture& picture)
{
    if (picture.planes[0] && picture.number == m_nCurrent) m_convert.MoreLuma(m_decoder.Frame(), first, last);
    return true;
}

bool CFfmpegPictureSource::Next(MediaPicture& picture)
{
    // After an answer from the cache the decoder stands elsewhere.
    if (m_nGiven != m_nCurrent) {
        if (m_nCount >= 0 && m_nGiven >= m_nCount) return Fail(MediaError::Code::kEnd, "");
        return Get(m_nGiven + 1, picture);
    }
    return Advance(true, 0, -1, picture);
}

bool CFfmpegPictureSource::NextLuma(int first, int last, MediaPicture& picture)
{
    if (m_nGiven != m_nCurrent) return Next(picture);
    return Advance(false, first, last, picture);
}

bool CFfmpegPictureSource::BuildIndex()
{
    if (m_bIndexed) return m_bSeekable;
    m_bIndexed = true;
    if (m_strName == "-" || m_input.live) return false;
    Input scan;
    MediaError error;
    if (!OpenInput(m_strName, m_nStream, scan, error, GivenFormat())) return false;
    PacketPtr packet(av_packet_alloc());
    if (!packet) return false;
    struct Entry {
        int64_t pts;
        bool key;
        int64_t pos;  // in the file, -1 when unknown
        bool operator<(const Entry& other) const { return pts < other.pts; }
    };
    std::vector<Entry> pictures;
    int ret = 0;
    while ((ret = av_read_frame(scan.format.get(), packet.get())) >= 0) {
        // Packets the container marks for dropping (edit lists) never become pictures.
        const bool ours =
            packet->stream_index == scan.stream->index && (packet->flags & AV_PKT_FLAG_DISCARD) == 0;
        const Entry entry{packet->pts, (packet->flags & AV_PKT_FLAG_KEY) != 0, packet->pos};
        av_packet_unref(packet.get());
        if (!ours) continue;
        if (entry.pts == AV_NOPTS_VALUE) return false;
        pictures.push_back(entry);
    }
    if (ret != AVERROR_EOF || pictures.empty()) return false;
    std::sort(pictures.begin(), pictures.end());
    std::vector<int64_t> pts, keys, keyPos;
    for (size_t i = 0; i < pictures.size(); ++i) {
        if (i > 0 && pictures[i].pts == pictures[i - 1].pts) return false;
        pts.push_back(pictures[i].pts);
        if (pictures[i].key) {
            keys.push_back(static_cast<int64_t>(i) + 1);
            keyPos.push_back(pictures[i].pos);
        }
    }
    if (keys.empty()) return false;
    m_pts = std::move(pts);
    m_keys = std::move(keys);
    m_keyPos = std::move(keyPos);
    m_nCount = static_cast<int64_t>(m_pts.size());
    if (m_nStart == AV_NOPTS_VALUE) m_nStart = m_pts.front();
    m_bSeekable = true;
    return true;
}

int64_t CFfmpegPictureSource::NumberAt(int64_t pts) const
{
    const auto at = std::lower_bound(m_pts.begin(), m_pts.end(), pts);
    return at != m_pts.end() && *at == pts ? (at - m_pts.begin()) + 1 : 0;
}

bool CFfmpegPictureSource::SeekToKey(size_t index)
{
    AVFormatContext* format = m_input.format.get();
    const int64_t keyPts = m_pts[static_cast<size_t>(m_keys[index] - 1)];
    // Decoding may start at the first packet after the seek only when that is
    // a key picture no later than the one sought; it stays held for the decoder.
    const auto landed = [&] {
        m_error = {};
        const AVPacket* packet = m_decoder.Land(format);
        return packet && (packet->flags & AV_PKT_FLAG_KEY) != 0 && packet->pts != AV_NOPTS_VALUE &&
               packet->pts <= keyPts;
    };
    if (av_seek_frame(format, m_input.stream->index, keyPts, AVSEEK_FLAG_BACKWARD) >= 0 && landed()) return true;
    // Containers without an index of their own (MPEG-TS) land only near a
    // time; the key picture's place in the file is exact.
    const int64_t pos = m_keyPos[index];
    return pos >= 0 && (format->iformat->flags & AVFMT_NO_BYTE_SEEK) == 0 &&
           av_seek_frame(format, m_input.stream->index, pos, AVSEEK_FLAG_BYTE) >= 0 && landed();
}

bool CFfmpegPictureSource::DecodeTo(int64_t number, bool seek, int64_t kept, MediaPicture& picture)
{
    const auto after = std::upper_bound(m_keys.begin(), m_keys.end(), number);
    if (after == m_keys.begin()) return false;
    const int64_t key = *(after - 1);
    if (seek && !SeekToKey(static_cast<size_t>(after - 1 - m_keys.begin()))) return false;
    const int64_t wanted = m_pts[static_cast<size_t>(number - 1)];
    // The pictures kept for the cache are decoded whole.
    m_decoder.SkipBefore(m_pts[static_cast<size_t>(std::max<int64_t>(1, number - kept) - 1)]);
    struct Unskip {
        CFfmpegDecoder& decoder;
        ~Unskip() { decoder.SkipBefore(AV_NOPTS_VALUE); }
    } unskip{m_decoder};
    for (;;) {
        picture = MediaPicture{};
        AVFrame& frame = m_decoder.Frame();
        av_frame_unref(&frame);
        bool decoded = false;
        if (!Decode(decoded)) return false;
        if (!decoded) continue;
        const int64_t pts = frame.pts != AV_NOPTS_VALUE ? frame.pts : frame.best_effort_timestamp;
        // A picture after the wanted one: the seek landed too late.
        if (pts == AV_NOPTS_VALUE || pts > wanted) return false;
        const int64_t at = NumberAt(pts);
        if (at == 0) return false;
        picture.number = at;
        picture.seconds = Seconds(pts);
        picture.damaged = m_decoder.FrameDamaged();
        if (pts == wanted) {
            m_nCurrent = m_nGiven = number;
            return Present(true, 0, -1, picture);
        }
        // The pictures just before the wanted one are the likely next asks;
        // those before the key picture may lack what they refer to.
        if (number - at <= kept && at >= key) {
            if (!Present(true, 0, -1, picture)) return false;
            m_cache.Store(picture);
        }
    }
}

SourceTraits CFfmpegPictureSource::Traits() const
{
    // A demuxer of its own files (an image sequence) can always start again.
    const AVIOContext* io = m_input.format->pb;
    const bool seekable = !m_input.live && (io ? (io->seekable & AVIO_SEEKABLE_NORMAL) != 0
                                               : (m_input.format->iformat->flags & AVFMT_NOFILE) != 0);
    return {MediaReader::kFfmpeg, seekable, CodecName(*m_input.stream), PixelFormatName(*m_input.stream)};
}

bool CFfmpegPictureSource::Restart()
{
    if (m_strName == "-")
        return Fail(MediaError::Code::kUnsupported, "standard input cannot go back to an earlier picture.");
    // Its packets come from a thread that reads the input opened first.
    if (m_input.live)
        return Fail(MediaError::Code::kUnsupported, "a live input cannot go back to an earlier picture.");
    m_decoder.Close();
    Input input;
    MediaError error;
    if (!OpenInput(m_strName, m_nStream, input, error, GivenFormat())) return Fail(error.code, error.text);
    m_input = std::move(input);
    if (!m_decoder.Open(m_input, m_strName, error)) return Fail(error.code, error.text);
    m_nLast = AV_NOPTS_VALUE;
    if (!m_bSeekable) m_nStart = AV_NOPTS_VALUE;
    m_nCurrent = m_nGiven = 0;
    m_error = {};
    return true;
}

bool CFfmpegPictureSource::Get(int64_t number, MediaPicture& picture)
{
    if (number < 1 || (m_nCount >= 0 && number > m_nCount))
        return Fail(MediaError::Code::kUnsupported,
                    Format("picture %lld is not in %s.", static_cast<long long>(number), m_strName.c_str()));
    if (m_cache.Recall(number, picture)) {
        m_nGiven = number;
        return true;
    }
    const bool seekable = BuildIndex();
    if (seekable && number > m_nCount)
        return Fail(MediaError::Code::kUnsupported,
                    Format("picture %lld is not in %s.", static_cast<long long>(number), m_strName.c_str()));
    // Decode on from where the decoder stands when no key picture lies between.
    const auto after = std::upper_bound(m_keys.begin(), m_keys.end(), number);
    const bool decodeOn = number > m_nCurrent && (!seekable || (after != m_keys.begin() && *(after - 1) <= m_nCurrent));
    if (seekable) {
        // Of the pictures decoded on the way, the last ones are kept; when
        // stepping backwards all the cache holds, as the next asks lie there.
        const int64_t kept = std::max<int64_t>(0, number < m_nGiven ? CachePictures() - 1 : CachePictures() / 2);
        if (DecodeTo(number, !decodeOn, kept, picture)) {
            m_cache.Store(picture);
            return true;
        }
        // The seek missed: decode from the start, which cannot miss.
        if (!Restart()) return false;
    } else if (!decodeOn) {
        if (!Restart()) return false;
    }
    // Forward: decode up to it, converting only the pictures kept.
    while (m_nCurrent + 1 < number) {
        const bool keep = number - (m_nCurrent + 1) <= CachePictures() / 2;
        if (!Advance(keep, 0, -1, picture)) return false;
        if (keep) m_cache.Store(picture);
    }
    if (!Advance(true, 0, -1, picture)) return false;
    m_cache.Store(picture);
    return true;
}

}  // namespace

std::unique_ptr<IPictureSource> OpenFfmpegSource(const std::string& name, MediaError& error, int stream,
                                                 const InputFormat* format)
{
    auto source = std::make_unique<CFfmpegPictureSource>(name, stream, format);
    if (!source->Open(error)) return nullptr;
    return source;
}
