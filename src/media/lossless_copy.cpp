// decode -> strip -> lossless encode, for inputs the own readers cannot burn in
// place.
#include "media/lossless_copy.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "image/dib.h"
#include "media/ffmpeg_decode.h"
#include "media/ffmpeg_input.h"
#include "media/ffmpeg_util.h"
#include "platform/file.h"
#include "platform/loop_host.h"
#include "platform/messages.h"
#include "timecode/timecode.h"

namespace {

// For output contexts, which avformat_alloc_output_context2 makes and avformat_close_input must
// not be given. Freeing one frees its streams but leaves pb alone: that belongs to m_io.
struct MuxerFreer {
    void operator()(AVFormatContext* c) const { avformat_free_context(c); }
};
using MuxerPtr = std::unique_ptr<AVFormatContext, MuxerFreer>;
struct IoFreer {
    void operator()(AVIOContext* c) const
    {
        // The block is freed through the context, since avio may have replaced the one it was
        // given, and avio_context_free does not free it. So it goes first, while the context can
        // still be read.
        if (c) av_freep(&c->buffer);
        avio_context_free(&c);
    }
};
using IoPtr = std::unique_ptr<AVIOContext, IoFreer>;

// The muxer writes into the unnamed temporary through these.
int WriteOut(void* opaque, uint8_t* data, int size)
{
    // FFmpeg wants the number of bytes taken or a negative code. A failed Write becomes EIO here;
    // its reason stays in the writer's m_strError, from which Drain builds its message.
    return static_cast<CFileWriter*>(opaque)->Write(data, static_cast<size_t>(size)) ? size : AVERROR(EIO);
}

int64_t SeekOut(void* opaque, int64_t offset, int whence)
{
    auto* out = static_cast<CFileWriter*>(opaque);
    // AVSEEK_SIZE asks for the size of the file and must not move it. At 100 in a file of 5000
    // bytes this notes 100, goes to the end, returns to 100 and answers 5000; without the way back
    // the next write would land at the end.
    if (whence & AVSEEK_SIZE) {
        const int64_t at = out->Seek(0, SEEK_CUR), end = out->Seek(0, SEEK_END);
        return at < 0 || end < 0 || out->Seek(at, SEEK_SET) < 0 ? AVERROR(EIO) : end;
    }
    // AVSEEK_FORCE is a hint that FFmpeg may add to whence. It is masked out to leave a plain
    // SEEK_SET, SEEK_CUR or SEEK_END.
    const int64_t at = out->Seek(offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(EIO) : at;
}

// The packets of an encoder that asks for its memory (rawvideo: a picture
// each, all of a size) come from the pool in its opaque; others as FFmpeg
// makes them.
int PooledPacket(AVCodecContext* context, AVPacket* packet, int flags)
{
    AVBufferRef* buffer = av_buffer_pool_get(static_cast<AVBufferPool*>(context->opaque));
    // Start sizes the pool's blocks for exactly one picture plus padding. A packet of another
    // size, or a pool that cannot allocate, falls back to FFmpeg's own allocation, so the pool
    // only saves time and is not needed for a right result.
    if (!buffer || buffer->size != static_cast<size_t>(packet->size) + AV_INPUT_BUFFER_PADDING_SIZE) {
        av_buffer_unref(&buffer);
        return avcodec_default_get_encode_buffer(context, packet, flags);
    }
    // Blocks come back from earlier pictures and av_buffer_alloc does not clear them, while FFmpeg
    // expects the padding behind a packet's data to be zero.
    std::fill_n(buffer->data + packet->size, AV_INPUT_BUFFER_PADDING_SIZE, uint8_t{0});
    // The packet now owns the reference. When its last user lets go, the block returns to the pool
    // and is not freed.
    packet->buf = buffer;
    packet->data = buffer->data;
    return 0;
}

// Planar YUV or grey, 8 to 16 bits in little-endian words: what the strip is
// burned into.
bool Burnable(AVPixelFormat format)
{
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_BE | AV_PIX_FMT_FLAG_ALPHA | AV_PIX_FMT_FLAG_PAL |
                           AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_FLOAT)))
        return false;
    const int depth = d->comp[0].depth;
    // The step is the distance in bytes from one sample to the next: 1 at 8 bits, 2 above. Packed
    // YUYV fails with a step of 2 at 8 bits, and P010 fails because its 10 bits sit shifted up in
    // the word.
    if (depth < 8 || depth > 16 || d->comp[0].step != (depth > 8 ? 2 : 1) || d->comp[0].shift != 0) return false;
    if (d->nb_components == 1) return true;
    // Each chroma component needs a plane of its own. NV12 has both in plane 1 and is refused
    // here.
    return d->nb_components == 3 && (d->flags & AV_PIX_FMT_FLAG_PLANAR) && d->comp[1].plane == 1 &&
           d->comp[2].plane == 2;
}

// Full-range JPEG formats are the plain ones with another range tag.
AVPixelFormat Unjpeg(AVPixelFormat format)
{
    // Picture renames the frame's format this way before it is compared or looked up. Otherwise
    // yuvj420p would be missing from kY4mFormats and go through the scaler to yuv420p, although
    // the layout in memory is the same.
    switch (format) {
    case AV_PIX_FMT_YUVJ420P: return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P: return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P: return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P: return AV_PIX_FMT_YUV440P;
    default: return format;
    }
}

// Takes the place of the encoder's own pix_fmts for Y4M and ends in AV_PIX_FMT_NONE as those lists
// do, because the loops in TargetFormat stop there. It has no 4:4:0, so a source of that sampling
// gets no target and Start refuses it.
constexpr AVPixelFormat kY4mFormats[] = {AV_PIX_FMT_GRAY8,       AV_PIX_FMT_GRAY10LE,    AV_PIX_FMT_GRAY12LE,
                                         AV_PIX_FMT_GRAY16LE,    AV_PIX_FMT_YUV420P,     AV_PIX_FMT_YUV422P,
                                         AV_PIX_FMT_YUV444P,     AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_YUV422P10LE,
                                         AV_PIX_FMT_YUV444P10LE, AV_PIX_FMT_YUV420P12LE, AV_PIX_FMT_YUV422P12LE,
                                         AV_PIX_FMT_YUV444P12LE, AV_PIX_FMT_YUV420P16LE, AV_PIX_FMT_YUV422P16LE,
                                         AV_PIX_FMT_YUV444P16LE, AV_PIX_FMT_NONE};

// The layout the copy is stored in: the source's own when the target takes
// it, else the nearest that keeps its sampling and depth (RGB as 4:4:4).
AVPixelFormat TargetFormat(const std::string& kind, AVPixelFormat source, const AVCodec* encoder)
{
    // An AVI copy is 8-bit 4:2:0 whatever the source holds. Start sets up a scaler for a source of
    // another layout.
    if (kind == "avi") return AV_PIX_FMT_YUV420P;
    const AVPixelFormat* list = kind == "y4m" ? kY4mFormats : encoder->pix_fmts;
    if (!list) return AV_PIX_FMT_NONE;
    const auto listed = [&](AVPixelFormat f) {
        for (const AVPixelFormat* p = list; *p != AV_PIX_FMT_NONE; ++p)
            if (*p == f) return true;
        return false;
    };
    // The source's own layout needs no scaler, so the samples outside the strip reach the encoder
    // unchanged.
    if (Burnable(source) && listed(source)) return source;
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(source);
    if (!d) return AV_PIX_FMT_NONE;
    // Two components mean grey with alpha, which is treated as grey; its alpha is dropped. RGB is
    // tested first and does not count as grey here.
    const bool rgb = d->flags & AV_PIX_FMT_FLAG_RGB, grey = !rgb && d->nb_components <= 2;
    // The formats of fewer than 8 bits are raised to 8, the least that Burnable admits: 1-bit
    // black and white becomes gray8.
    const int depth = std::max(8, static_cast<int>(d->comp[0].depth));
    const int sx = rgb ? 0 : d->log2_chroma_w, sy = rgb ? 0 : d->log2_chroma_h;
    AVPixelFormat best = AV_PIX_FMT_NONE;
    // Above any depth that Burnable lets through (at most 16), so the first fitting format is
    // taken.
    int bestDepth = 99;
    for (const AVPixelFormat* p = list; *p != AV_PIX_FMT_NONE; ++p) {
        const AVPixFmtDescriptor* c = av_pix_fmt_desc_get(*p);
        // Burnable comes first because it is false for a format without a descriptor; the tests
        // after it may then read c. Sampling must match exactly, so chroma is neither thinned out
        // nor blown up.
        if (!Burnable(*p) || (c->nb_components == 1) != grey || c->log2_chroma_w != sx || c->log2_chroma_h != sy)
            continue;
        // The smallest depth that still holds the source wins. For 9-bit 4:2:0 into Y4M, yuv420p
        // is too shallow, yuv420p10le is taken with bestDepth 10, and the 12 and 16-bit formats no
        // longer beat it.
        if (c->comp[0].depth >= depth && c->comp[0].depth < bestDepth) {
            best = *p;
            bestDepth = c->comp[0].depth;
        }
    }
    return best;
}

// Does the whole copy in one call of Run. OpenInput and Count look at the source first; then
// packets go to the decoder, Receive hands its pictures to Picture, which burns and encodes them,
// and Drain moves the encoder's packets to the muxer. The output is set up by Start at the first
// decoded picture, whose real size and layout decide it. A failing step sets the error and returns
// false up to Run, which ends without Commit. An object serves for one Run.
class CLosslessCopy {
public:
    CLosslessCopy(const LosslessCopy& job, LosslessReport& report) : m_job(job), m_report(report) {}
    bool Run(const std::function<CLoopHost*(int)>& start);

private:
    bool Fail(const std::string& text)
    {
        // The first text is kept, so a caller higher up cannot cover the cause with a more general
        // message. Returning false lets callers write return Fail(...).
        if (m_report.error.empty()) m_report.error = text;
        return false;
    }
    bool Fail(const std::string& text, int code) { return Fail(text + ": " + ErrorText(code) + "."); }
    bool OpenInput();
    bool Count();
    bool Start(const AVFrame& first);
    bool Picture(AVFrame& decoded);
    bool Receive();
    bool Drain();
    bool AddAudio();
    bool WriteAudio(AVPacket& packet);

    // Both are references to the caller's objects, which must outlive this one.
    const LosslessCopy& m_job;
    LosslessReport& m_report;
    std::string m_strKind;
    FormatPtr m_input;
    int m_nStream = -1;
    // The decoder's logged errors, by packet: some decoders (FFV1) conceal
    // damage without flagging the frame. Outlives the decoder's threads.
    CDamageLog m_damage;
    // Counts the packets sent to the decoder, from 1. It is apart from m_nNumber, which counts
    // pictures that came out: a decoder with threads or reordering lags behind its packets.
    int64_t m_nPacket = 0;
    // m_encoder stays null until the first picture. Picture and Run take a non-null one as the
    // sign that Start has set up the output; a Start that fails halfway ends the run, so nobody
    // meets a half-made one.
    CodecPtr m_decoder, m_encoder;
    // The encoder's opaque points here without owning it. Packets may outlive the handle: FFmpeg
    // frees an uninitialised pool when its last block comes back.
    PoolPtr m_packets;
    // The picture the strip is burned into when the decoded one cannot take
    // it: converted, or still held by the decoder for those that refer to it.
    FramePtr m_decoded, m_work;
    PacketPtr m_packet, m_out;
    ScalerPtr m_scaler;
    // The layout of the decoded pictures after Unjpeg, and that of the pictures encoded. They are
    // equal when no scaler is needed.
    AVPixelFormat m_from = AV_PIX_FMT_NONE, m_to = AV_PIX_FMT_NONE;
    // The order of these three matters. Members are destroyed from the last to the first, so the
    // muxer goes before the m_io it points to, and m_io before the file whose writer its callbacks
    // use.
    CReplacement m_file;
    IoPtr m_io;
    MuxerPtr m_muxer;
    // Owned by the muxer, as m_outAudio is; neither may be freed here.
    AVStream* m_outStream = nullptr;
    int m_nAudio = -1;  // the input's audio stream carried, -1 none
    AVStream* m_outAudio = nullptr;
    std::vector<PacketPtr> m_held;  // audio read before the first picture set up the output
    std::unique_ptr<CTimeCode> m_strip;
    CTimeCode::Placement m_at{};
    CDib m_colours;
    // What the caller's start function returned, not owned here. It may be null; then the copy
    // runs without progress and cannot be interrupted.
    CLoopHost* m_host = nullptr;
    // m_nNumber counts the source's pictures from 1, m_nStrip only those burned. With the job's
    // first at 10, picture 10 carries strip number 1.
    int m_nNumber = 0, m_nStrip = 0;
};

bool CLosslessCopy::OpenInput()
{
    AVFormatContext* raw = nullptr;
    int ret = avformat_open_input(&raw, m_job.source.c_str(), nullptr, nullptr);
    if (ret < 0) return Fail("Can't open " + m_job.source, ret);
    // Owned only after success: when avformat_open_input fails it has already freed the context.
    m_input.reset(raw);
    // Reads ahead into the streams for what the container's header may not tell, such as the frame
    // rate. The packets read are kept and come again from av_read_frame, so Run still starts at
    // the first.
    ret = avformat_find_stream_info(m_input.get(), nullptr);
    if (ret < 0) return Fail("Can't read the streams of " + m_job.source, ret);
    m_nStream = av_find_best_stream(m_input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (m_nStream < 0) return Fail(m_job.source + " holds no video to burn into.");
    return true;
}

// The strip of the last picture differs, so the count comes first: one pass
// over the packets of the stream to burn, without decoding. The streams are
// probed again only when the stream of that number is not the one chosen:
// probing decodes pictures, and a second probe took 30 of the 70 ms before
// the first picture of a 1080p ProRes master.
bool CLosslessCopy::Count()
{
    const AVStream* chosen = m_input->streams[m_nStream];
    PacketPtr packet(av_packet_alloc());
    if (!packet) return Fail("Not enough memory!");
    // The first pass takes the streams as the header gives them. If the stream of that number is
    // missing or another, the second pass probes as OpenInput did; if that differs too, the source
    // is refused.
    for (const bool probe : {false, true}) {
        AVFormatContext* raw = nullptr;
        int ret = avformat_open_input(&raw, m_job.source.c_str(), nullptr, nullptr);
        if (ret < 0) return Fail("Can't open " + m_job.source, ret);
        // A context of its own leaves m_input at its start for Run. It is closed at the end of
        // each pass and on every return.
        FormatPtr input(raw);
        if (probe && (ret = avformat_find_stream_info(input.get(), nullptr)) < 0)
            return Fail("Can't read the streams of " + m_job.source, ret);
        int count = 0;
        int64_t first = AV_NOPTS_VALUE, last = AV_NOPTS_VALUE;
        // Throws away what was logged earlier, so that the text taken after the loop belongs to
        // this pass.
        TakeLibraryError();
        while ((ret = av_read_frame(input.get(), packet.get())) >= 0) {
            if (packet->stream_index == m_nStream) {
                ++count;
                if (packet->pts != AV_NOPTS_VALUE) {
                    // Packets come in decoding order, so the first and last read need not have the
                    // lowest and highest time. Times 0, 3, 1, 2 end with 2, but last must be 3.
                    first = first == AV_NOPTS_VALUE ? packet->pts : std::min(first, packet->pts);
                    last = last == AV_NOPTS_VALUE ? packet->pts : std::max(last, packet->pts);
                }
            }
            av_packet_unref(packet.get());
        }
        // av_read_frame ends the loop with any negative code. Only the end of the file means that
        // all packets were counted.
        if (ret != AVERROR_EOF) return Fail("Can't read " + m_job.source, ret);
        // A demuxer that skipped damaged data over to the next packet it
        // could find says so only in its log; the copy would lack what it skipped.
        const std::string skipped = TakeLibraryError();
        // A demuxer makes its streams in file order; this checks that the
        // number counted is the stream chosen.
        const AVStream* counted =
            m_nStream < static_cast<int>(input->nb_streams) ? input->streams[m_nStream] : nullptr;
        if (!counted || counted->id != chosen->id || counted->codecpar->codec_id != chosen->codecpar->codec_id) {
            if (probe) return Fail("Can't read the streams of " + m_job.source + " the same way twice.");
            continue;
        }
        // A cut source would give a copy that looks whole.
        const std::string early = EndsEarlyText(m_job.source, *input, *counted, count, first, last);
        // Tested before the damage, so a source that is both cut and damaged is reported as cut.
        if (!early.empty()) return Fail(early);
        if (!skipped.empty()) return Fail(m_job.source + " is damaged: " + skipped + ".");
        // Takes one packet as one picture. Picture and Run check this against what the decoder
        // gives, and refuse a source where the two differ.
        m_report.pictures = count;
        break;
    }
    if (m_report.pictures == 0) return Fail(m_job.source + " holds no pictures to burn into.");
    return true;
}

bool CLosslessCopy::Start(const AVFrame& first)
{
    const AVStream* in = m_input->streams[m_nStream];
    const bool ffv1 = m_strKind == "mkv";
    const AVCodec* encoder = avcodec_find_encoder(m_strKind == "avi"   ? AV_CODEC_ID_RAWVIDEO
                                                  : m_strKind == "y4m" ? AV_CODEC_ID_WRAPPED_AVFRAME
                                                                       : AV_CODEC_ID_FFV1);
    if (!encoder) return Fail("This FFmpeg has no encoder for a ." + m_strKind + " copy.");
    // Picture has already passed this format through Unjpeg.
    m_from = static_cast<AVPixelFormat>(first.format);
    m_to = TargetFormat(m_strKind, m_from, encoder);
    const char* fromName = av_get_pix_fmt_name(m_from);
    if (m_to == AV_PIX_FMT_NONE)
        return Fail(Format("A .%s copy cannot keep pictures of %s.", m_strKind.c_str(), fromName ? fromName : "?"));
    m_report.conversion =
        Format("converted from %s %s to %s %s", avcodec_get_name(in->codecpar->codec_id), fromName ? fromName : "?",
               ffv1                 ? "ffv1"
               : m_strKind == "avi" ? "IYUV"
                                    : "y4m",
               av_get_pix_fmt_name(m_to));
    const int w = first.width, h = first.height;
    // The own reader takes IYUV of whole chroma samples only.
    if (m_strKind == "avi" && (w % 2 || h % 2))
        return Fail(Format("An IYUV copy needs an even width and height, not %d x %d: choose .y4m or .mkv.", w, h));
    // FFmpeg's Y4M writer halves a chroma line's bytes, not its samples: at
    // an odd width above 8 bits its pictures come out half a sample short.
    const AVPixFmtDescriptor* to = av_pix_fmt_desc_get(m_to);
    if (m_strKind == "y4m" && w % 2 && to->comp[0].depth > 8 && to->nb_components >= 3 && to->log2_chroma_w > 0)
        return Fail(Format("A Y4M copy of %d x %d %s pictures cannot be written whole with this FFmpeg (an odd width "
                           "above 8 bits): choose .mkv.",
                           w, h, av_get_pix_fmt_name(m_to)));
    m_strip.reset(new (std::nothrow) CTimeCode(w));
    if (!m_strip) return Fail("Not enough memory!");
    // The strip must know the last number before the first is burned, which is why Count runs over
    // the file first.
    m_strip->m_nLastPicture = m_report.pictures;
    m_at = CTimeCode::Place(w, h, m_strip->m_nCellSize, m_job.position);
    // Refused here, before the target is created, so a strip that does not fit costs no file.
    if (m_at.x < 0 || m_at.y < 0 || m_at.y + m_strip->m_nHeight > h)
        return Fail(
            Format("The time code strip (%d x %d pixels) does not fit into "
                   "%d x %d pictures at %d %%!",
                   m_strip->m_nWidth, m_strip->m_nHeight, w, h, m_job.position));
    m_colours.m_nWidth = w;
    m_colours.m_nHeight = h;

    // The average rate is preferred, then the container's base rate; a stream that tells neither
    // counts as 25 pictures a second.
    AVRational rate = in->avg_frame_rate.num > 0 ? in->avg_frame_rate : in->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0) rate = {25, 1};
    m_encoder.reset(avcodec_alloc_context3(encoder));
    m_work.reset(av_frame_alloc());
    m_out.reset(av_packet_alloc());
    if (!m_encoder || !m_work || !m_out) return Fail("Not enough memory!");
    m_encoder->width = w;
    m_encoder->height = h;
    m_encoder->pix_fmt = m_to;
    // One tick is one picture, so Picture can use its number as the time. At 25 pictures a second
    // the base is 1/25, and picture 26, with pts 25, stands at 1 second. The source's own picture
    // times are not carried over.
    m_encoder->time_base = av_inv_q(rate);
    m_encoder->framerate = rate;
    m_encoder->sample_aspect_ratio = first.sample_aspect_ratio;
    m_encoder->field_order = m_decoder->field_order;
    const bool converted = m_to != m_from;
    const bool fromRgb = av_pix_fmt_desc_get(m_from)->flags & AV_PIX_FMT_FLAG_RGB;
    // swscale turns RGB into limited-range BT.601 unless told otherwise, so the copy is tagged as
    // that. The RGB frame's own tags would make players show wrong colours. Other sources keep
    // their tags.
    m_encoder->color_range = fromRgb ? AVCOL_RANGE_MPEG : first.color_range;
    m_encoder->colorspace = fromRgb ? AVCOL_SPC_SMPTE170M : first.colorspace;
    m_encoder->color_primaries = first.color_primaries;
    m_encoder->color_trc = first.color_trc;
    m_encoder->chroma_sample_location = first.chroma_location;

    const char* muxer = m_strKind == "avi" ? "avi" : m_strKind == "y4m" ? "yuv4mpegpipe" : "matroska";
    AVFormatContext* raw = nullptr;
    int ret = avformat_alloc_output_context2(&raw, nullptr, muxer, nullptr);
    if (ret < 0) return Fail("Can't make a ." + m_strKind + " file", ret);
    m_muxer.reset(raw);
    // Must be set before avcodec_open2: the encoder then puts its setup into extradata, which
    // avcodec_parameters_from_context passes to the stream and the muxer writes into the header.
    if (m_muxer->oformat->flags & AVFMT_GLOBALHEADER) m_encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // FFV1 as ffmpeg writes it on a machine of several cores: four slices
    // coded in parallel. Their count is fixed, so the file does not depend
    // on the cores of the machine that made it.
    if (ffv1) {
        m_encoder->slices = 4;
        m_encoder->thread_count = 0;
    }
    if (encoder->capabilities & AV_CODEC_CAP_DR1) {
        // With an alignment of 1 the rows lie without gaps, as rawvideo packs them: 1920 x 1080 in
        // yuv420p gives 3110400 bytes. PooledPacket compares each packet with this size plus the
        // padding.
        const int size = av_image_get_buffer_size(m_to, w, h, 1);
        if (size < 0) return Fail(Format("Can't keep %d x %d pictures.", w, h), size);
        m_packets.reset(av_buffer_pool_init(static_cast<size_t>(size) + AV_INPUT_BUFFER_PADDING_SIZE, av_buffer_alloc));
        if (!m_packets) return Fail("Not enough memory!");
        m_encoder->opaque = m_packets.get();
        m_encoder->get_encode_buffer = PooledPacket;
    }
    ret = avcodec_open2(m_encoder.get(), encoder, nullptr);
    if (ret < 0) return Fail(std::string("The ") + encoder->name + " encoder cannot start", ret);
    m_outStream = avformat_new_stream(m_muxer.get(), nullptr);
    if (!m_outStream) return Fail("Not enough memory!");
    // Only a wish: avformat_write_header may choose another base, as Matroska does with
    // milliseconds. So Drain converts to whatever the stream holds by then.
    m_outStream->time_base = m_encoder->time_base;
    m_outStream->avg_frame_rate = rate;
    ret = avcodec_parameters_from_context(m_outStream->codecpar, m_encoder.get());
    if (ret < 0) return Fail("Can't make a ." + m_strKind + " file", ret);
    // Set after avcodec_parameters_from_context, which would overwrite it.
    if (m_strKind == "avi") m_outStream->codecpar->codec_tag = MKTAG('I', '4', '2', '0');
    // Y4M above 8 bits is an extension every reader of those files knows.
    if (m_strKind == "y4m") m_muxer->strict_std_compliance = FF_COMPLIANCE_UNOFFICIAL;
    // All streams must exist before avformat_write_header, so the audio is decided here, before
    // the first audio packet can be written.
    if (!AddAudio()) return false;

    // The checks of layout, size, strip and encoder come before this, so a source refused by them
    // leaves no file behind.
    if (!m_file.Create(m_job.target))
        return Fail(Format("Can't open file %s for writing: %s!", m_job.target.c_str(), m_file.m_strError.c_str()));
    constexpr int kBuffer = 1 << 20;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBuffer));
    if (!buffer) return Fail("Not enough memory!");
    // The 1 opens it for writing. From here the context owns the buffer and IoFreer frees both; if
    // no context is made, the buffer is still ours and is freed below.
    m_io.reset(avio_alloc_context(buffer, kBuffer, 1, &m_file.Writer(), nullptr, WriteOut, SeekOut));
    if (!m_io) {
        av_free(buffer);
        return Fail("Not enough memory!");
    }
    m_muxer->pb = m_io.get();
    // No random ids or version tags: the same source gives the same file.
    m_muxer->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_BITEXACT;
    ret = avformat_write_header(m_muxer.get(), nullptr);
    if (ret < 0) return Fail("Can't write " + m_job.target, ret);

    m_work->format = m_to;
    m_work->width = w;
    m_work->height = h;
    // Needed without a conversion too: Picture copies into it when the decoder still holds on to
    // its own picture.
    ret = av_frame_get_buffer(m_work.get(), 0);
    if (ret < 0) return Fail("Not enough memory!");
    if (converted) {
        // Width and height stay the same, only the layout changes. Picture takes a non-null
        // m_scaler as the sign to convert.
        m_scaler.reset(
            sws_getContext(w, h, m_from, w, h, m_to, SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!m_scaler) return Fail(Format("Can't convert %s to %s.", fromName, av_get_pix_fmt_name(m_to)));
    }
    return true;
}

bool CLosslessCopy::Picture(AVFrame& decoded)
{
    decoded.format = Unjpeg(static_cast<AVPixelFormat>(decoded.format));
    if (!m_encoder && !Start(decoded)) return false;
    // The encoder, the scaler and the place of the strip were set up for the first picture, so a
    // later one that differs cannot be taken. Both formats compared have passed through Unjpeg.
    if (decoded.width != m_encoder->width || decoded.height != m_encoder->height || decoded.format != m_from)
        return Fail(Format("Picture %d of %s changes its size or layout; a copy keeps one.", m_nNumber + 1,
                           m_job.source.c_str()));
    // A picture beyond the count would carry a number past the strip's last, so it ends the copy.
    if (++m_nNumber > m_report.pictures)
        return Fail(Format("%s gave more pictures than its %d packets.", m_job.source.c_str(), m_report.pictures));
    AVFrame* picture = &decoded;
    int ret;
    // Audio read before the first picture waits here until Start has written the header. After the
    // first picture the list is empty, and it is already empty if AddAudio left the audio out.
    for (PacketPtr& held : m_held)
        if (!WriteAudio(*held)) return false;
    m_held.clear();
    // A frame that is not writable shares its memory, often with the decoder, which predicts later
    // pictures from it. A strip burned there would show up in those pictures as well.
    if (m_scaler || !av_frame_is_writable(&decoded)) {
        // The encoder has let go of the last picture by now: its memory serves again.
        ret = av_frame_make_writable(m_work.get());
        if (ret < 0) return Fail("Not enough memory!");
        if (m_scaler)
            sws_scale(m_scaler.get(), decoded.data, decoded.linesize, 0, decoded.height, m_work->data,
                      m_work->linesize);
        else if ((ret = av_frame_copy(m_work.get(), &decoded)) < 0)
            return Fail(Format("Picture %d of %s cannot be copied", m_nNumber, m_job.source.c_str()), ret);
        picture = m_work.get();
    }
    // A negative last means up to the end. Pictures outside first to last are still encoded, only
    // without a strip.
    const int last = m_job.last < 0 ? m_report.pictures : m_job.last;
    if (m_job.first <= m_nNumber && m_nNumber <= last) {
        const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(m_to);
        const bool grey = d->nb_components == 1;
        const CTimeCode::StoredRows rows{.luma = picture->data[0],
                                         .lumaStride = static_cast<size_t>(picture->linesize[0]),
                                         .yRow = 0,
                                         .cb = grey ? nullptr : picture->data[1],
                                         .cr = grey ? nullptr : picture->data[2],
                                         .chromaStride = static_cast<size_t>(picture->linesize[1]),
                                         .cRow = 0,
                                         .shiftX = d->log2_chroma_w,
                                         .shiftY = d->log2_chroma_h,
                                         .depth = d->comp[0].depth};
        m_strip->BurnInto(++m_nStrip, m_colours, rows, m_at.x, m_at.y);
    }
    picture->pts = m_nNumber - 1;
    // The type the decoder noted would otherwise go along as a request to the encoder.
    picture->pict_type = AV_PICTURE_TYPE_NONE;
    // sws_scale and av_frame_copy move only the samples, so what belongs to the single picture is
    // carried over by hand.
    if (picture == m_work.get()) {
        m_work->interlaced_frame = decoded.interlaced_frame;
        m_work->top_field_first = decoded.top_field_first;
        m_work->sample_aspect_ratio = decoded.sample_aspect_ratio;
    }
    // The encoder takes a reference of its own, so Receive may release the decoded frame
    // afterwards. Drain follows at once, so the encoder has room for the next picture.
    ret = avcodec_send_frame(m_encoder.get(), picture);
    if (ret < 0) return Fail("The encoder failed", ret);
    if (!Drain()) return false;
    if (m_host) {
        m_host->RefreshTitleAndViews();
        // Returning false here ends Run before Commit.
        if (m_host->m_bClosing) return Fail("Interrupted");
    }
    return true;
}

// The source's audio goes into the copy as it is when it is PCM (or FLAC
// for Matroska) and the container takes it; other audio is left out, and
// the summary says so. A Y4M copy holds video only.
bool CLosslessCopy::AddAudio()
{
    if (m_nAudio < 0) return true;
    const AVStream* in = m_input->streams[m_nAudio];
    const AVCodecDescriptor* d = avcodec_descriptor_get(in->codecpar->codec_id);
    // A codec without a descriptor gets an empty name, which counts as not lossless.
    const std::string_view name = d ? d->name : "";
    const bool lossless = name.starts_with("pcm_") || (m_strKind == "mkv" && name == "flac");
    // avformat_query_codec answers 1 for yes, 0 for no and a negative code when it cannot tell;
    // only a clear yes is taken. This text replaces the one Run may have set about other audio
    // streams.
    if (m_strKind == "y4m" || !lossless ||
        avformat_query_codec(m_muxer->oformat, in->codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
        m_report.left = m_strKind == "y4m" ? "audio (a Y4M copy holds video only)"
                                           : std::string(name) + " audio (only PCM" +
                                                 (m_strKind == "mkv" ? " or FLAC" : "") + " is carried)";
        // From now on Run passes over the audio packets like those of any other stream.
        m_nAudio = -1;
        m_held.clear();
        return true;
    }
    m_outAudio = avformat_new_stream(m_muxer.get(), nullptr);
    if (!m_outAudio) return Fail("Not enough memory!");
    const int ret = avcodec_parameters_copy(m_outAudio->codecpar, in->codecpar);
    if (ret < 0) return Fail("Can't take the audio of " + m_job.source, ret);
    // The tag belongs to the source's container and may mean nothing in the new one. With 0 the
    // muxer chooses its own.
    m_outAudio->codecpar->codec_tag = 0;
    m_outAudio->time_base = in->time_base;
    return true;
}

// An audio packet at its time from the start of the video, as the pictures are.
bool CLosslessCopy::WriteAudio(AVPacket& packet)
{
    if (!m_outAudio) return true;
    const AVStream* video = m_input->streams[m_nStream];
    const AVStream* audio = m_input->streams[m_nAudio];
    if (video->start_time != AV_NOPTS_VALUE) {
        // The copy's pictures start at 0, so the audio moves by the video's start. If that is 1
        // second and the audio's base 1/48000, start is 48000, and a packet at 50400 goes to 2400,
        // which is 0.05 seconds after the first picture.
        const int64_t start = av_rescale_q(video->start_time, video->time_base, audio->time_base);
        if (packet.pts != AV_NOPTS_VALUE) packet.pts -= start;
        if (packet.dts != AV_NOPTS_VALUE) packet.dts -= start;
    }
    av_packet_rescale_ts(&packet, audio->time_base, m_outAudio->time_base);
    packet.stream_index = m_outAudio->index;
    packet.pos = -1;
    // The muxer takes over the packet's data and leaves the packet blank, so callers may unref or
    // free it afterwards. It may hold the data back until the other stream has caught up in time.
    const int ret = av_interleaved_write_frame(m_muxer.get(), &packet);
    if (ret < 0) return Fail(Format("Can't write %s: %s!", m_job.target.c_str(), ErrorText(ret).c_str()));
    return true;
}

bool CLosslessCopy::Drain()
{
    for (;;) {
        int ret = avcodec_receive_packet(m_encoder.get(), m_out.get());
        // EAGAIN means that the encoder wants another picture first, AVERROR_EOF that it has given
        // everything after Run's flush. Both are a normal end here.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0) return Fail("The encoder failed", ret);
        // From ticks of one picture to the muxer's base: at 25 pictures a second, pts 3 becomes
        // 120 where the stream counts milliseconds.
        av_packet_rescale_ts(m_out.get(), m_encoder->time_base, m_outStream->time_base);
        m_out->stream_index = m_outStream->index;
        ret = av_interleaved_write_frame(m_muxer.get(), m_out.get());
        av_packet_unref(m_out.get());
        if (ret < 0)
            return Fail(Format("Can't write %s: %s!", m_job.target.c_str(), m_file.Writer().m_strError.c_str()));
    }
}

// Every picture the decoder has ready.
bool CLosslessCopy::Receive()
{
    for (;;) {
        const int ret = avcodec_receive_frame(m_decoder.get(), m_decoded.get());
        // One packet may give no picture or several, as decoders delay and reorder them. So this
        // reads until the decoder wants more input or, after the flush, has ended.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0)
            return Fail(Format("Picture %d of %s cannot be decoded", m_nNumber + 1, m_job.source.c_str()), ret);
        // Three signs of damage are asked, since a decoder may report by any of them alone.
        // reordered_opaque brings back the packet number set in Run, by which m_damage finds the
        // errors logged for this picture.
        if (m_decoded->decode_error_flags || (m_decoded->flags & AV_FRAME_FLAG_CORRUPT) ||
            m_damage.Damaged(m_decoded->reordered_opaque, AV_NOPTS_VALUE))
            return Fail(Format("Picture %d of %s is damaged; a copy would not hold it as it is.", m_nNumber + 1,
                               m_job.source.c_str()));
        const bool ok = Picture(*m_decoded);
        // Released before the result is looked at, so the decoder gets its memory back on failure
        // too.
        av_frame_unref(m_decoded.get());
        if (!ok) return false;
    }
}

bool CLosslessCopy::Run(const std::function<CLoopHost*(int)>& start)
{
    StartLibraries();
    m_strKind = LosslessKind(m_job.target);
    if (m_strKind.empty())
        return Fail("The copy's name must end in .avi (IYUV), .y4m or .mkv (FFV1): " + m_job.target);
    // Compared before anything is opened or created.
    if (SameFile(m_job.source, m_job.target))
        return Fail(
            Format("Can't write the copy over its own source %s! Choose "
                   "another file name.",
                   m_job.target.c_str()));
    if (!OpenInput() || !Count()) return false;
    // Said before anything is written, as for a burn in place.
    m_report.usage = m_job.first > m_report.pictures;
    if (m_report.usage)
        return Fail(Format("--first %d is past the last picture: %s holds %d pictures", m_job.first,
                           m_job.source.c_str(), m_report.pictures));
    // Prefers an audio stream that belongs with the chosen video. A negative result means none;
    // the copy then goes on without audio.
    m_nAudio = av_find_best_stream(m_input.get(), AVMEDIA_TYPE_AUDIO, -1, m_nStream, nullptr, 0);
    for (unsigned i = 0; i < m_input->nb_streams; ++i)
        if (m_input->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && static_cast<int>(i) != m_nAudio)
            m_report.left = "other audio streams";
    const AVCodecParameters* par = m_input->streams[m_nStream]->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) return Fail(Format("This FFmpeg cannot decode %s.", avcodec_get_name(par->codec_id)));
    m_decoder.reset(avcodec_alloc_context3(decoder));
    m_decoded.reset(av_frame_alloc());
    m_packet.reset(av_packet_alloc());
    if (!m_decoder || !m_decoded || !m_packet) return Fail("Not enough memory!");
    int ret = avcodec_parameters_to_context(m_decoder.get(), par);
    if (ret < 0) return Fail("Can't decode " + m_job.source, ret);
    m_decoder->thread_count = 0;
    // Set before avcodec_open2, which copies the context for the decoder's threads.
    m_decoder->opaque = &m_damage;
    ret = avcodec_open2(m_decoder.get(), decoder, nullptr);
    if (ret < 0) return Fail(std::string("The ") + decoder->name + " decoder cannot start", ret);
    // Called only once the source is counted and its decoder runs, so the caller learns the real
    // number of pictures and is not started for a source refused earlier.
    m_host = start ? start(m_report.pictures) : nullptr;

    while ((ret = av_read_frame(m_input.get(), m_packet.get())) >= 0) {
        if (m_packet->stream_index == m_nAudio && m_nAudio >= 0) {
            bool ok = true;
            if (m_encoder) {
                ok = WriteAudio(*m_packet);
            } else {
                // The clone holds its own reference to the data, because m_packet is emptied and
                // used for the next read. It has to wait: before the first picture there is no
                // muxer.
                m_held.emplace_back(av_packet_clone(m_packet.get()));
                ok = m_held.back() != nullptr || Fail("Not enough memory!");
            }
            av_packet_unref(m_packet.get());
            if (!ok) return false;
            continue;
        }
        if (m_packet->stream_index != m_nStream) {
            av_packet_unref(m_packet.get());
            continue;
        }
        // The packet's number reaches its frame and the decoder's log.
        m_decoder->reordered_opaque = ++m_nPacket;
        ret = avcodec_send_packet(m_decoder.get(), m_packet.get());
        av_packet_unref(m_packet.get());
        if (ret < 0)
            return Fail(Format("Picture %d of %s cannot be decoded", m_nNumber + 1, m_job.source.c_str()), ret);
        // Takes all ready pictures after every packet, so the decoder has room for the next one.
        if (!Receive()) return false;
    }
    if (ret != AVERROR_EOF) return Fail("Can't read " + m_job.source, ret);
    // A null packet marks the end: the decoder now gives the pictures it held back for reordering
    // or in its threads.
    ret = avcodec_send_packet(m_decoder.get(), nullptr);
    if (ret < 0) return Fail("The decoder failed", ret);
    if (!Receive()) return false;
    // Also makes sure that m_encoder exists below. Count refuses a source of 0 pictures, so equal
    // numbers mean that at least one picture went through Start.
    if (m_nNumber != m_report.pictures)
        return Fail(Format("%s gave %d pictures of its %d; the copy would lack some.", m_job.source.c_str(), m_nNumber,
                           m_report.pictures));
    // Flushes the encoder as the decoder was flushed; Drain then reads to AVERROR_EOF.
    ret = avcodec_send_frame(m_encoder.get(), nullptr);
    if (ret < 0) return Fail("The encoder failed", ret);
    if (!Drain()) return false;
    // Writes the packets still held for interleaving and finishes the file, for which a muxer may
    // go back and fill in sizes through SeekOut.
    ret = av_write_trailer(m_muxer.get());
    if (ret < 0) return Fail("Can't end " + m_job.target, ret);
    // The data passes two stages, avio's buffer of 1 MB and then the file writer, so they are
    // flushed in this order. avio_flush returns nothing; a failed write shows only in the
    // context's error.
    avio_flush(m_io.get());
    if (m_io->error < 0) return Fail("Can't write " + m_job.target, m_io->error);
    CFileWriter& out = m_file.Writer();
    if (!out.Flush()) return Fail(Format("Can't write %s: %s!", m_job.target.c_str(), out.m_strError.c_str()));
    // A stop asked for while the copy went to the device still keeps the old
    // target.
    if (m_host) {
        m_host->CheckClosing();
        if (m_host->m_bClosing) return Fail("Interrupted");
    }
    // The last step: a return before it leaves the target uncommitted.
    if (!m_file.Commit()) return Fail(Format("Can't write %s: %s!", m_job.target.c_str(), m_file.m_strError.c_str()));
    return true;
}

}  // namespace

bool BurnLosslessCopy(const LosslessCopy& job, LosslessReport& report,
                      const std::function<CLoopHost*(int pictures)>& start)
{
    // Must be cleared first: Fail keeps an error already there, so one from an earlier run would
    // hide the new one.
    report = {};
    CLosslessCopy copy(job, report);
    return copy.Run(start);
}
