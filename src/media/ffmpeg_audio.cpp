// A file's best audio stream through FFmpeg's decoders, as mono samples.
extern "C" {
#include <libavutil/samplefmt.h>
}

#include <vector>

#include "media/ffmpeg_util.h"
#include "media/sources.h"

namespace {

// Packets refused in a row after which the sound counts as undecodable.
constexpr int kMaxRefused = 1000;

// Sample i of channel c of a decoded frame, of -1 ... 1.
double FrameSample(const AVFrame& f, AVSampleFormat format, int channels, int i, int c)
{
    // Planar formats keep each channel in its own buffer, found through extended_data because data
    // has room for only eight pointers. Packed formats interleave everything in buffer 0, so
    // sample 3 of channel 1 in stereo is at 3 * 2 + 1 = 7.
    const bool planar = av_sample_fmt_is_planar(format);
    const uint8_t* data = f.extended_data[planar ? c : 0];
    const int at = planar ? i : i * channels + c;
    switch (av_get_packed_sample_fmt(format)) {
    // Unsigned bytes have their silence at 128: 0 gives -1, 128 gives 0 and 255 about 0.992.
    case AV_SAMPLE_FMT_U8: return (data[at] - 128) / 128.0;
    case AV_SAMPLE_FMT_S16: return reinterpret_cast<const int16_t*>(data)[at] / 32768.0;
    case AV_SAMPLE_FMT_S32: return reinterpret_cast<const int32_t*>(data)[at] / 2147483648.0;
    case AV_SAMPLE_FMT_S64:
        return static_cast<double>(reinterpret_cast<const int64_t*>(data)[at]) / 9223372036854775808.0;
    // Floating-point formats already have 1.0 as full scale, so they are not divided.
    case AV_SAMPLE_FMT_FLT: return reinterpret_cast<const float*>(data)[at];
    case AV_SAMPLE_FMT_DBL: return reinterpret_cast<const double*>(data)[at];
    default: return 0;
    }
}

// One object serves one Run: m_begun and m_rate are set by the first usable frame and not reset.
// The sink gets begin once, before the first add.
class CAudioDecode {
public:
    CAudioDecode(const std::string& name, const MonoSink& sink) : m_name(name), m_sink(sink) {}
    bool Run(MediaError& error);

private:
    bool Fail(MediaError& error, MediaError::Code code, const std::string& text)
    {
        error = {code, text};
        return false;
    }
    // Takes every frame the decoder has ready.
    bool Drain(MediaError& error);

    // References to the caller's objects, which must outlive this one.
    const std::string& m_name;
    const MonoSink& m_sink;
    FormatPtr m_input;
    CodecPtr m_codec;
    // Owned by m_input.
    AVStream* m_stream = nullptr;
    FramePtr m_frame{av_frame_alloc()};
    // Reused for each frame, so the pointer given to the sink holds that frame's samples only
    // until the next one.
    std::vector<float> m_mono;
    bool m_begun = false;
    uint32_t m_rate = 0;
};

bool CAudioDecode::Run(MediaError& error)
{
    // Installs the process-wide log callback before FFmpeg is used. This decoder's opaque stays
    // null, so that callback records none of its errors in a damage log.
    StartLibraries();
    AVFormatContext* raw = nullptr;
    AVDictionary* options = nullptr;
    // A local file, and what it names stays unopened.
    int ret = av_dict_set(&options, "protocol_whitelist", "file", 0);
    if (ret >= 0) ret = avformat_open_input(&raw, m_name.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (ret < 0)
        return Fail(error, MediaError::Code::kCannotOpen, "can't open " + m_name + ": " + ErrorText(ret) + ".");
    // Ownership is taken only after success, as avformat_open_input frees the context itself when
    // it fails.
    m_input.reset(raw);
    if ((ret = avformat_find_stream_info(m_input.get(), nullptr)) < 0)
        return Fail(error, MediaError::Code::kCannotOpen, "can't read " + m_name + ": " + ErrorText(ret) + ".");
    const AVCodec* decoder = nullptr;
    const int index = av_find_best_stream(m_input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    // A file without sound gets its own code, kEnd, so that a caller can tell it from one that
    // failed to open or decode.
    if (index == AVERROR_STREAM_NOT_FOUND)
        return Fail(error, MediaError::Code::kEnd, m_name + " holds no audio stream.");
    if (index < 0 || !decoder)
        return Fail(error, MediaError::Code::kUnsupported, "the sound of " + m_name + " has no decoder here.");
    m_stream = m_input->streams[index];
    for (unsigned i = 0; i < m_input->nb_streams; ++i)
        if (static_cast<int>(i) != index) m_input->streams[i]->discard = AVDISCARD_ALL;
    m_codec.reset(avcodec_alloc_context3(decoder));
    if (!m_codec || !m_frame) return Fail(error, MediaError::Code::kTooLarge, "Not enough memory!");
    ret = avcodec_parameters_to_context(m_codec.get(), m_stream->codecpar);
    // The codec parameters carry no time base, so the decoder is told the unit of the packets'
    // timestamps before it opens.
    m_codec->pkt_timebase = m_stream->time_base;
    if (ret >= 0) ret = avcodec_open2(m_codec.get(), decoder, nullptr);
    if (ret < 0)
        return Fail(error, MediaError::Code::kUnsupported,
                    "the sound of " + m_name + " cannot be decoded: " + ErrorText(ret) + ".");
    const PacketPtr packet(av_packet_alloc());
    if (!packet) return Fail(error, MediaError::Code::kTooLarge, "Not enough memory!");
    int refused = 0;
    while ((ret = av_read_frame(m_input.get(), packet.get())) >= 0) {
        if (packet->stream_index == index) {
            int sent = avcodec_send_packet(m_codec.get(), packet.get());
            // EAGAIN means the decoder's output is full and the packet was not taken. Draining
            // makes room, then the same packet is sent again.
            if (sent == AVERROR(EAGAIN)) {
                if (!Drain(error)) return false;
                sent = avcodec_send_packet(m_codec.get(), packet.get());
            }
            // A packet the decoder refuses is lost sound, not the end of it, unless none is taken.
            refused = sent < 0 ? refused + 1 : 0;
            if (refused > kMaxRefused)
                return Fail(error, MediaError::Code::kDecode,
                            "the sound of " + m_name + " cannot be decoded: " + ErrorText(sent) + ".");
        }
        av_packet_unref(packet.get());
        if (!Drain(error)) return false;
    }
    // Samples decoded before the read error have already gone to the sink.
    if (ret != AVERROR_EOF)
        return Fail(error, MediaError::Code::kTruncated, "the sound of " + m_name + " cannot be read whole: " +
                                                             ErrorText(ret) + ".");
    // A null packet marks the end of input; the Drain after it collects the frames the decoder
    // still held back.
    if ((ret = avcodec_send_packet(m_codec.get(), nullptr)) < 0)
        return Fail(error, MediaError::Code::kDecode,
                    "the sound of " + m_name + " cannot be decoded: " + ErrorText(ret) + ".");
    if (!Drain(error)) return false;
    if (!m_begun) return Fail(error, MediaError::Code::kDecode, "the sound of " + m_name + " holds no samples.");
    return true;
}

bool CAudioDecode::Drain(MediaError& error)
{
    for (;;) {
        const int ret = avcodec_receive_frame(m_codec.get(), m_frame.get());
        // EAGAIN asks for another packet and EOF follows the final drain; neither is a failure.
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) return true;
        if (ret < 0) return true;  // a damaged frame: the next one goes on
        const AVFrame& f = *m_frame;
        const int channels = f.ch_layout.nb_channels;
        if (f.sample_rate <= 0 || channels <= 0) continue;
        if (!m_begun) {
            // Only the first usable frame sets the start time; later timestamps are not looked at.
            // With a time base of 1/48000, a pts of 96000 starts the sound at 2.0 seconds.
            const int64_t pts = f.best_effort_timestamp != AV_NOPTS_VALUE ? f.best_effort_timestamp
                                : m_stream->start_time != AV_NOPTS_VALUE ? m_stream->start_time
                                                                         : 0;
            m_rate = static_cast<uint32_t>(f.sample_rate);
            m_sink.begin(m_rate, static_cast<double>(pts) * av_q2d(m_stream->time_base));
            m_begun = true;
        }
        // Samples at another rate would not line up with the first ones.
        if (static_cast<uint32_t>(f.sample_rate) != m_rate) {
            error = {MediaError::Code::kUnsupported, "the sound of " + m_name + " changes its sample rate."};
            return false;
        }
        const auto format = static_cast<AVSampleFormat>(f.format);
        m_mono.resize(static_cast<size_t>(f.nb_samples));
        for (int i = 0; i < f.nb_samples; ++i) {
            double v = 0;
            // The mean of the channels keeps full scale at 1: 0.5 and -0.1 give 0.2. The channel
            // count is read from each frame, so it may change midway, unlike the rate.
            for (int c = 0; c < channels; ++c) v += FrameSample(f, format, channels, i, c);
            m_mono[static_cast<size_t>(i)] = static_cast<float>(v / channels);
        }
        m_sink.add(m_mono.data(), m_mono.size());
        av_frame_unref(m_frame.get());
    }
}

}  // namespace

bool ReadFfmpegAudio(const std::string& name, const MonoSink& sink, MediaError& error)
{
    // Clears what an earlier call may have left, so that error describes this run alone.
    error = {};
    CAudioDecode decode(name, sink);
    return decode.Run(error);
}
