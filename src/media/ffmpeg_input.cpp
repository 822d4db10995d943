// Inputs opened through FFmpeg's demuxers, and what the libraries need once
// per process.
extern "C" {
#include <libavutil/pixdesc.h>
}

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "media/ffmpeg_decode.h"
#include "media/ffmpeg_devices.h"
#include "media/ffmpeg_input.h"
#include "media/media_info.h"
#include "platform/messages.h"

namespace {

// Options for FFmpeg, which takes the ones it knows out and leaves the rest.
struct Dictionary {
    AVDictionary* entries = nullptr;
    Dictionary() = default;
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;
    ~Dictionary() { av_dict_free(&entries); }
};

// The last error FFmpeg logged on this thread outside a decoder: the
// detail an error code leaves out ("Picture size 30000x30000 is invalid").
thread_local std::string t_lastLibraryError;

// FFmpeg's log: nothing is printed (the layer reports its failures as
// values), but a decoder's errors mark the packet it was decoding. Error
// concealment reports at a lower level, and is often the only sign of a
// slice that ended early without an error.
void LogToDamage(void* object, int level, const char* format, va_list arguments)
{
    if (level <= AV_LOG_ERROR && format &&
        (!object || *static_cast<const AVClass**>(object) != avcodec_get_class())) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, arguments);
        t_lastLibraryError = text;
        return;
    }
    const bool concealed = level <= AV_LOG_INFO && format && std::strncmp(format, "concealing ", 11) == 0;
    if ((level > AV_LOG_ERROR && !concealed) || !object || *static_cast<const AVClass**>(object) != avcodec_get_class())
        return;
    const auto* codec = static_cast<const AVCodecContext*>(object);
    if (codec->opaque && codec->codec && av_codec_is_decoder(codec->codec))
        static_cast<CDamageLog*>(codec->opaque)->Error(codec->reordered_opaque);
}

// How long a live input may take to show its first packets.
constexpr auto kLiveOpenTime = std::chrono::seconds(10);

// Whether name is a URL of one of FFmpeg's network protocols ("udp://..."),
// not a file's name; gives the protocol.
bool IsUrl(const std::string& name, std::string& protocol)
{
    const size_t at = name.find("://");
    if (at == std::string::npos || at == 0) return false;
    protocol = name.substr(0, at);
    for (const char c : protocol)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return protocol != "file";
}

// A picture stream, not a cover picture attached to audio.
bool IsVideo(const AVStream& stream)
{
    return stream.codecpar->codec_type == AVMEDIA_TYPE_VIDEO && (stream.disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
}

}  // namespace

AVRational StreamRate(const AVStream& stream)
{
    const AVRational rate = stream.avg_frame_rate.num > 0 ? stream.avg_frame_rate : stream.r_frame_rate;
    return rate.num > 0 && rate.den > 0 ? rate : AVRational{0, 1};
}

std::string TooLargeText(const std::string& name, int w, int h)
{
    return Format("%s: picture size %d x %d not supported: width and height must be 1 to %d pixels.", name.c_str(),
                  w, h, kMaxSide);
}

std::string TakeLibraryError()
{
    std::string text;
    text.swap(t_lastLibraryError);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

std::string EndsEarlyText(const std::string& name, const AVFormatContext& format, const AVStream& stream,
                          int64_t pictures, int64_t first, int64_t last)
{
    // Writers that cannot go back to fill in their headers (into a pipe)
    // leave placeholders: a count of 2^30 or more, and a length from it.
    if (stream.nb_frames >= int64_t{1} << 30) return {};
    // An AVI's count takes in a last empty chunk that FFmpeg's writer adds
    // and its reader skips.
    const int64_t leeway = std::strcmp(format.iformat->name, "avi") == 0 ? 1 : 0;
    if (stream.nb_frames > 0 && pictures + leeway < stream.nb_frames)
        return Format("%s ends early: %lld of the %lld pictures its container declares came.", name.c_str(),
                      static_cast<long long>(pictures), static_cast<long long>(stream.nb_frames));
    // Without a count, the declared length: the stream's own as Matroska
    // writers tag it (FFmpeg fills AVStream.duration in from the file's when
    // missing, so that is no declaration), or the file's when the stream is
    // all it holds and the length is not a guess from the bit rate.
    double declared = -1;
    const AVDictionaryEntry* tag = av_dict_get(stream.metadata, "DURATION", nullptr, 0);
    unsigned hours = 0, minutes = 0;
    double seconds = 0;
    if (tag && std::sscanf(tag->value, "%u:%u:%lf", &hours, &minutes, &seconds) == 3)
        declared = hours * 3600.0 + minutes * 60.0 + seconds;
    else if (format.nb_streams == 1 && format.duration != AV_NOPTS_VALUE && format.duration > 0 &&
             format.duration_estimation_method != AVFMT_DURATION_FROM_BITRATE)
        declared = static_cast<double>(format.duration) / AV_TIME_BASE;
    const AVRational rate = StreamRate(stream);
    if (stream.nb_frames <= 0 && declared > 0 && rate.num > 0 && last != AV_NOPTS_VALUE) {
        const int64_t start = stream.start_time != AV_NOPTS_VALUE ? stream.start_time : first;
        const double period = av_q2d(av_inv_q(rate));
        const double came = static_cast<double>(last - start) * av_q2d(stream.time_base) + period;
        // Two pictures' leeway for rounding and the coder's delay.
        if (came + 2 * period < declared)
            return Format("%s ends early: its pictures end at %.3f s of the %.3f s its container declares.",
                          name.c_str(), came, declared);
    }
    return {};
}

bool OpenInput(const std::string& name, int wanted, Input& input, MediaError& error, const InputFormat* given)
{
    StartLibraries();
    const InputFormat* rawVideo = given && given->width > 0 ? given : nullptr;
    const std::string formatName = given && !given->format.empty() ? given->format : rawVideo ? "rawvideo" : "";
    const AVInputFormat* format = formatName.empty() ? nullptr : av_find_input_format(formatName.c_str());
    // A name libavformat does not know may be a device's.
    if (!formatName.empty() && !format) {
        if (!RegisterDevices(kDevicesLibrary, error)) return false;
        format = av_find_input_format(formatName.c_str());
    }
    if (!formatName.empty() && !format) {
        error = {MediaError::Code::kUnsupported, "FFmpeg knows no input format or device named " + formatName + "."};
        return false;
    }
    const bool device = format && format->priv_class && AV_IS_INPUT_DEVICE(format->priv_class->category);
    // An SDP file describes RTP streams to receive: a live input too.
    const bool sdp = formatName == "sdp" || (formatName.empty() && name.size() > 4 &&
                                            strcasecmp(name.c_str() + name.size() - 4, ".sdp") == 0);
    // A capture device comes as it is captured, like a network stream.
    std::string protocol;
    const bool named = device || IsUrl(name, protocol);
    input.live = named || sdp;
    // "file:" keeps a colon in a name from being taken for a protocol; a
    // device takes its own names ("/dev/video0", ":0.0").
    const std::string url = name == "-" ? "pipe:0" : named ? name : "file:" + name;
    Dictionary options;
    int ret = 0;
    if (rawVideo) {
        const std::string size = std::to_string(rawVideo->width) + "x" + std::to_string(rawVideo->height);
        ret = av_dict_set(&options.entries, "video_size", size.c_str(), 0);
        if (ret >= 0) ret = av_dict_set(&options.entries, "pixel_format", rawVideo->pixelFormat.c_str(), 0);
        if (ret >= 0 && !rawVideo->rate.empty())
            ret = av_dict_set(&options.entries, "framerate", rawVideo->rate.c_str(), 0);
        if (ret < 0) {
            error = {MediaError::Code::kCannotOpen, "can't open " + name + " as raw video: " + ErrorText(ret)};
            return false;
        }
    }
    // A live input's packets that the opening looks at are not held back for
    // the decoder: they would leave it late by the time the look took.
    if (input.live) ret = av_dict_set(&options.entries, "fflags", "nobuffer", 0);
    // Opening the streams an SDP file names is the job; FFmpeg asks for the
    // protocols it may use to be named.
    if (ret >= 0 && sdp) ret = av_dict_set(&options.entries, "protocol_whitelist", "file,udp,rtp,srtp,crypto", 0);
    if (ret < 0) {
        error = {MediaError::Code::kCannotOpen, "can't open " + name + ": " + ErrorText(ret)};
        return false;
    }
    AVFormatContext* raw = avformat_alloc_context();
    if (!raw) {
        error = {MediaError::Code::kCannotOpen, "can't open " + name + ": " + ErrorText(AVERROR(ENOMEM))};
        return false;
    }
    raw->interrupt_callback = {Interrupt::Asked, input.interrupt.get()};
    input.interrupt->deadline = std::chrono::steady_clock::now() + kLiveOpenTime;
    input.interrupt->opening = input.live;
    t_lastLibraryError.clear();
    ret = avformat_open_input(&raw, url.c_str(), format, &options.entries);  // frees raw on failure
    if (ret >= 0) input.format.reset(raw);
    if (ret == AVERROR_EXIT && input.live) {
        error = {MediaError::Code::kCannotOpen,
                 Format("can't open %s: nothing came from it within %d s.", name.c_str(),
                        static_cast<int>(kLiveOpenTime.count()))};
        return false;
    }
    if (ret >= 0 && rawVideo && options.entries) {
        error = {MediaError::Code::kCannotOpen, "can't open " + name + " as raw video: an option was not taken"};
        return false;
    }
    if (ret < 0) {
        unsigned w = 0, h = 0;
        if (std::sscanf(t_lastLibraryError.c_str(), "Picture size %ux%u is invalid", &w, &h) == 2)
            error = {MediaError::Code::kTooLarge,
                     TooLargeText(name, static_cast<int>(std::min(w, 0x7FFFFFFFu)),
                                  static_cast<int>(std::min(h, 0x7FFFFFFFu)))};
        else if (ret == AVERROR_INVALIDDATA)
            error = {MediaError::Code::kUnsupported,
                     name + " is in no format FFmpeg knows, or its headers are damaged."};
        else
            error = {MediaError::Code::kCannotOpen, "can't open " + name + ": " + ErrorText(ret)};
        return false;
    }
    ret = avformat_find_stream_info(raw, nullptr);
    input.interrupt->opening = false;
    if (ret < 0) {
        error = {MediaError::Code::kDecode, name + " cannot be read: " + ErrorText(ret) + "."};
        return false;
    }
    int best = -1;
    input.videoStreams = 0;
    for (unsigned i = 0; i < raw->nb_streams; ++i) {
        if (!IsVideo(*raw->streams[i])) continue;
        ++input.videoStreams;
        if (best < 0) best = static_cast<int>(i);
    }
    if (wanted >= 0) {
        if (wanted >= static_cast<int>(raw->nb_streams) || !IsVideo(*raw->streams[wanted])) {
            error = {MediaError::Code::kUnsupported, Format("%s holds no video stream %d.", name.c_str(), wanted)};
            return false;
        }
        ret = wanted;
        input.decoder = avcodec_find_decoder(raw->streams[ret]->codecpar->codec_id);
    } else {
        ret = av_find_best_stream(raw, AVMEDIA_TYPE_VIDEO, -1, -1, &input.decoder, 0);
        // FFmpeg's choice may be a cover picture; the first picture stream then.
        if (ret >= 0 && !IsVideo(*raw->streams[ret])) {
            ret = best;
            input.decoder = best >= 0 ? avcodec_find_decoder(raw->streams[best]->codecpar->codec_id) : nullptr;
        }
        if (best < 0) ret = AVERROR_STREAM_NOT_FOUND;
    }
    if (ret == AVERROR_STREAM_NOT_FOUND) {
        error = {MediaError::Code::kUnsupported, name + " holds no video stream."};
        return false;
    }
    if (ret < 0 || !input.decoder) {
        const AVStream* any = ret >= 0 ? raw->streams[ret] : nullptr;
        error = {MediaError::Code::kUnsupported,
                 name + ": no decoder for its video" +
                     (any ? std::string(" (") + avcodec_get_name(any->codecpar->codec_id) + ")" : std::string()) +
                     "."};
        return false;
    }
    input.stream = raw->streams[ret];
    for (unsigned i = 0; i < raw->nb_streams; ++i)
        if (raw->streams[i] != input.stream) raw->streams[i]->discard = AVDISCARD_ALL;
    return true;
}

void StartLibraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_callback(LogToDamage);
        avformat_network_init();
    });
}

std::string CodecName(const AVStream& stream) { return avcodec_get_name(stream.codecpar->codec_id); }

std::string PixelFormatName(const AVStream& stream)
{
    const char* name = av_get_pix_fmt_name(static_cast<AVPixelFormat>(stream.codecpar->format));
    return name ? name : "unknown";
}

bool DescribeMedia(const std::string& name, MediaInfo& info, MediaError& error, int stream,
                   const InputFormat* format)
{
    Input input;
    if (!OpenInput(name, stream, input, error, format)) return false;
    info.stream = input.stream->index;
    info.videoStreams = input.videoStreams;
    const AVCodecParameters* par = input.stream->codecpar;
    info.container = input.format->iformat->name;
    info.codec = CodecName(*input.stream);
    info.pixelFormat = PixelFormatName(*input.stream);
    info.width = par->width;
    info.height = par->height;
    info.frameRate = av_q2d(StreamRate(*input.stream));
    info.pictures = input.stream->nb_frames > 0 ? input.stream->nb_frames : -1;
    return true;
}
