/*
 * Encodes pictures with an FFmpeg encoder and writes the packets through a muxer to a URL,
 * standard output or a file. Open does the whole setup, from choosing encoder and muxer to writing
 * the header, and allocates the one frame that is reused for the pictures. Send fills that frame,
 * stamps it and gives it to the encoder; Drain then moves the finished packets to the muxer.
 * Finish flushes the encoder through the same Drain and writes the trailer. Send and Finish need
 * an Open that succeeded, and no picture can follow Finish.
 */
#include "media/playout.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstring>

#include "media/ffmpeg_util.h"
#include "platform/messages.h"

namespace {

// The I/O context is closed first, because freeing the format context does not close it; a muxer
// flagged AVFMT_NOFILE does its own I/O, and Open opens none for it. No trailer is written here:
// that takes Finish.
struct OutputCloser {
    void operator()(AVFormatContext* c) const
    {
        if (c && c->pb && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputCloser>;

// The part of url before "://", or "" for a plain path.
std::string Scheme(const std::string& url)
{
    const size_t at = url.find("://");
    return at == std::string::npos ? "" : url.substr(0, at);
}

// The muxer for a target: MPEG-TS on the network and on a pipe, the file's own by its extension.
const char* MuxerFor(const std::string& url)
{
    // RTP is tested before the general network case, as it needs a muxer of its own. A plain path
    // goes by its extension, "out.mkv" to matroska, and an extension FFmpeg does not know falls
    // back to MPEG-TS.
    const std::string scheme = Scheme(url);
    if (scheme == "rtp") return "rtp_mpegts";
    if (!scheme.empty() || url == "-") return "mpegts";
    const AVOutputFormat* guess = av_guess_format(nullptr, url.c_str(), nullptr);
    return guess ? guess->name : "mpegts";
}

class CPlayout : public IPlayout {
public:
    bool Open(const std::string& url, const std::string& codec, double rate, int width, int height,
              MediaError& error);
    bool Send(const MediaPicture& picture, MediaError& error) override;
    bool Finish(MediaError& error) override;
    std::string Container() const override { return m_output->oformat->name; }

private:
    // For failures with an FFmpeg error code, whose text is appended. Returns false, so that
    // callers can fail in one statement; the code is kCannotOpen even when encoding or sending
    // fails later.
    bool Fail(MediaError& error, const std::string& text, int code)
    {
        error = {MediaError::Code::kCannotOpen, text + ": " + ErrorText(code)};
        return false;
    }
    // Writes every packet the encoder has ready; drain: it holds no more input.
    bool Drain(MediaError& error);

    std::string m_strUrl;
    OutputPtr m_output;
    // Belongs to m_output and is freed with it.
    AVStream* m_stream = nullptr;
    CodecPtr m_codec;
    FramePtr m_frame;
    PacketPtr m_packet;
    // Made when a picture's layout differs from the encoder's, then kept for the next.
    ScalerPtr m_scaler;
    int64_t m_nNext = 0;  // the next picture's time stamp in the encoder's time base
};

bool CPlayout::Open(const std::string& url, const std::string& codec, double rate, int width, int height,
                    MediaError& error)
{
    StartLibraries();
    m_strUrl = url;
    // An encoder's own name wins; a codec name such as "h264" is then resolved to the encoder
    // FFmpeg prefers for it.
    const AVCodec* encoder = avcodec_find_encoder_by_name(codec.c_str());
    if (!encoder) {
        const AVCodecDescriptor* described = avcodec_descriptor_get_by_name(codec.c_str());
        encoder = described ? avcodec_find_encoder(described->id) : nullptr;
    }
    if (!encoder || encoder->type != AVMEDIA_TYPE_VIDEO) {
        error = {MediaError::Code::kUnsupported, "no video encoder named " + codec + "."};
        return false;
    }
    const char* muxer = MuxerFor(url);
    // The "file:" prefix keeps a path with a colon in it, such as "take:2.ts", from being read as
    // a protocol. "pipe:1" is standard output.
    const std::string target = url == "-" ? "pipe:1" : Scheme(url).empty() ? "file:" + url : url;
    AVFormatContext* raw = nullptr;
    int ret = avformat_alloc_output_context2(&raw, nullptr, muxer, target.c_str());
    if (ret < 0) return Fail(error, "can't play out to " + url, ret);
    m_output.reset(raw);
    // 0: refused; below 0: the muxer does not say, and writing the header will.
    if (avformat_query_codec(m_output->oformat, encoder->id, FF_COMPLIANCE_NORMAL) == 0) {
        error = {MediaError::Code::kUnsupported,
                 std::string(encoder->name) + " cannot go into " + m_output->oformat->name + " (" + url + ")."};
        return false;
    }

    m_codec.reset(avcodec_alloc_context3(encoder));
    m_frame.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_codec || !m_frame || !m_packet) return Fail(error, "can't play out to " + url, AVERROR(ENOMEM));
    // The time base is one picture long, so time stamps simply count pictures. A rate of 25 gives
    // 1/25, and 29.97003 gives 1001/30000; the rate must be above zero.
    const AVRational period = av_d2q(1 / rate, 1001000);
    m_codec->width = width;
    m_codec->height = height;
    m_codec->time_base = period;
    m_codec->framerate = av_inv_q(period);
    // Rounded to whole pictures: 29.97 gives 30. Rates below 0.5 would give 0, hence the lower
    // bound of 1.
    m_codec->gop_size = std::max(1, static_cast<int>(rate + 0.5));  // a key picture every second
    m_codec->max_b_frames = 0;                                       // nothing held back for reordering
    m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
    // 4:2:0 stays when the encoder lists it or lists nothing; otherwise its first format is taken
    // and Send converts to it.
    if (encoder->pix_fmts) {
        bool has420 = false;
        for (const AVPixelFormat* f = encoder->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) has420 = has420 || *f == AV_PIX_FMT_YUV420P;
        if (!has420) m_codec->pix_fmt = encoder->pix_fmts[0];
    }
    if (encoder->id == AV_CODEC_ID_MPEG2VIDEO) m_codec->bit_rate = 8000000;
    // Has to be set before the encoder opens: it then puts its headers into the extradata, which
    // the stream's parameters carry to the muxer.
    if (m_output->oformat->flags & AVFMT_GLOBALHEADER) m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    if (std::strcmp(encoder->name, "libx264") == 0) {
        av_dict_set(&options, "preset", "ultrafast", 0);
        av_dict_set(&options, "tune", "zerolatency", 0);
        av_dict_set(&options, "crf", "18", 0);
    }
    // FFmpeg leaves the options it did not use in the dictionary, so it is freed on success and
    // failure alike.
    ret = avcodec_open2(m_codec.get(), encoder, &options);
    av_dict_free(&options);
    if (ret < 0) return Fail(error, std::string("the ") + encoder->name + " encoder cannot start", ret);

    m_stream = avformat_new_stream(m_output.get(), nullptr);
    if (!m_stream) return Fail(error, "can't play out to " + url, AVERROR(ENOMEM));
    // Only a proposal: writing the header may replace it, with 1/90000 for MPEG-TS, which is why
    // Drain rescales.
    m_stream->time_base = period;
    ret = avcodec_parameters_from_context(m_stream->codecpar, m_codec.get());
    if (ret < 0) return Fail(error, "can't play out to " + url, ret);

    if (!(m_output->oformat->flags & AVFMT_NOFILE)) {
        // 1316 bytes are seven TS packets of 188, which fit in an Ethernet frame.
        AVDictionary* io = nullptr;
        // Whole TS packets per datagram, as every receiver expects.
        if (Scheme(url) == "udp") av_dict_set(&io, "pkt_size", "1316", 0);
        ret = avio_open2(&m_output->pb, target.c_str(), AVIO_FLAG_WRITE, nullptr, &io);
        av_dict_free(&io);
        if (ret < 0) return Fail(error, "can't open " + url, ret);
    }
    // Each picture leaves as soon as it is written: the pacing is the caller's.
    m_output->flags |= AVFMT_FLAG_FLUSH_PACKETS;
    m_output->max_delay = 0;
    AVDictionary* muxing = nullptr;
    // A video PES with its length can be handed on by a receiver as soon as
    // it is complete, not when the next one starts: a picture less of delay.
    if (std::strcmp(m_output->oformat->name, "mpegts") == 0 || std::strcmp(m_output->oformat->name, "rtp_mpegts") == 0)
        av_dict_set(&muxing, "omit_video_pes_length", "0", 0);
    ret = avformat_write_header(m_output.get(), &muxing);
    av_dict_free(&muxing);
    if (ret < 0) return Fail(error, "can't start the stream to " + url, ret);

    m_frame->format = m_codec->pix_fmt;
    m_frame->width = width;
    m_frame->height = height;
    ret = av_frame_get_buffer(m_frame.get(), 0);
    if (ret < 0) return Fail(error, "can't play out to " + url, ret);
    return true;
}

bool CPlayout::Send(const MediaPicture& picture, MediaError& error)
{
    // The encoder was opened for one size, and a picture read for its luma alone has null chroma
    // planes.
    if (!picture.planes[0] || !picture.planes[1] || !picture.planes[2] || picture.width != m_codec->width ||
        picture.height != m_codec->height) {
        error = {MediaError::Code::kUnsupported, "a picture of another size or without colour cannot be played out."};
        return false;
    }
    // The planes' layout from their sizes: 4:2:0, 4:2:2 or 4:4:4.
    const bool halfWide = picture.chromaWidth < picture.width, halfHigh = picture.chromaHeight < picture.height;
    // For 1920x1080, chroma of 960x540 means 4:2:0, 960x1080 means 4:2:2 and 1920x1080 means
    // 4:4:4.
    const AVPixelFormat from = halfWide && halfHigh ? AV_PIX_FMT_YUV420P
                               : halfWide           ? AV_PIX_FMT_YUV422P
                                                    : AV_PIX_FMT_YUV444P;
    // The encoder may still hold a reference to the last picture's buffers; the frame then gets
    // new ones, so that writing here does not change a picture already sent.
    int ret = av_frame_make_writable(m_frame.get());
    if (ret < 0) return Fail(error, "can't play out to " + m_strUrl, ret);
    const uint8_t* planes[4] = {picture.planes[0], picture.planes[1], picture.planes[2], nullptr};
    const int strides[4] = {static_cast<int>(picture.stride[0]), static_cast<int>(picture.stride[1]),
                            static_cast<int>(picture.stride[2]), 0};
    if (from == m_codec->pix_fmt) {
        av_image_copy(m_frame->data, m_frame->linesize, planes, strides, from, picture.width, picture.height);
    } else {
        m_scaler.reset(sws_getCachedContext(m_scaler.release(), picture.width, picture.height, from, picture.width,
                                            picture.height, m_codec->pix_fmt, SWS_BICUBIC, nullptr, nullptr,
                                            nullptr));
        if (!m_scaler) return Fail(error, "can't convert the pictures for " + m_strUrl, AVERROR(EINVAL));
        sws_scale(m_scaler.get(), planes, strides, 0, picture.height, m_frame->data, m_frame->linesize);
    }
    // A picture refused above has taken no number, so the time stamps stay without gaps.
    m_frame->pts = m_nNext++;
    ret = avcodec_send_frame(m_codec.get(), m_frame.get());
    if (ret < 0) return Fail(error, "the encoder failed", ret);
    // Emptying the encoder after each picture also keeps it ready for the next: it refuses input
    // while its output waits.
    return Drain(error);
}

bool CPlayout::Drain(MediaError& error)
{
    for (;;) {
        int ret = avcodec_receive_packet(m_codec.get(), m_packet.get());
        // Both are normal ends: EAGAIN after a Send, when the encoder wants another picture, and
        // EOF after Finish has flushed it.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0) return Fail(error, "the encoder failed", ret);
        // From picture counts to the muxer's units: at 25 pictures per second, time stamp 50
        // becomes 180000 in 1/90000 s.
        av_packet_rescale_ts(m_packet.get(), m_codec->time_base, m_stream->time_base);
        m_packet->stream_index = m_stream->index;
        // With a single stream there is nothing to interleave, so the packet is written directly.
        // av_write_frame leaves the packet to its caller, so it is released before the result is
        // looked at.
        ret = av_write_frame(m_output.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        if (ret < 0) return Fail(error, "can't send to " + m_strUrl, ret);
    }
}

bool CPlayout::Finish(MediaError& error)
{
    // A null frame tells the encoder that no more input comes; EOF means it was told before. The
    // trailer has to wait until Drain has written the last packets.
    int ret = avcodec_send_frame(m_codec.get(), nullptr);
    if (ret < 0 && ret != AVERROR_EOF) return Fail(error, "the encoder failed", ret);
    if (!Drain(error)) return false;
    ret = av_write_trailer(m_output.get());
    if (ret < 0) return Fail(error, "can't end the stream to " + m_strUrl, ret);
    return true;
}

}  // namespace

std::unique_ptr<IPlayout> OpenPlayout(const std::string& url, const std::string& codec, double rate, int width,
                                      int height, MediaError& error)
{
    auto playout = std::make_unique<CPlayout>();
    // On failure the half-opened object goes out of scope, its members release what Open had
    // acquired, and error holds the reason.
    if (!playout->Open(url, codec, rate, width, height, error)) return nullptr;
    return playout;
}
